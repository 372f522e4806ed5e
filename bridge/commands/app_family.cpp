/*
 * Answers questions about the application from its configuration and from a marker compiled into
 * the program. app_family builds the operation table; at_once wraps a function of the Config so
 * that it replies on the delivering thread. The bundle type takes a longer path:
 * bundle_type_marker copies the marker bytes out, and bundle_type_from_marker turns them into a
 * known kind or nothing, which the page receives as null.
 */
#include "bridge/commands/app_family.hpp"

#include <array>
#include <cstddef>

#include "app/app.hpp"
#include "bridge/acl/command_name.hpp"

namespace quorva::bridge::commands {
namespace {

using nlohmann::json;

// The prefix and room for a kind of up to 40 bytes; the rest is NUL.
constexpr std::size_t kMarkerSize = 64;
// Kept in the program's data as written here, where an installer can find it.
#define QUORVA_BUNDLE_TYPE_MARKER "__QUORVA_BUNDLE_TYPE__=unset"
[[gnu::used]] const char kMarker[kMarkerSize] = QUORVA_BUNDLE_TYPE_MARKER;
// The marker is spelled out as one literal, so this check keeps it in step with the prefix and
// unset value that the parser uses.
static_assert(std::string_view(QUORVA_BUNDLE_TYPE_MARKER).starts_with(kBundleTypePrefix) &&
              std::string_view(QUORVA_BUNDLE_TYPE_MARKER).ends_with(kBundleTypeUnset));
#undef QUORVA_BUNDLE_TYPE_MARKER

constexpr std::array<std::string_view, 3> kKinds{"deb", "rpm", "appimage"};

}  // namespace

std::string_view shell_version() { return QUORVA_SHELL_VERSION; }

std::string bundle_type_marker() {
  // Read through a volatile view: the compiler may not assume the bytes it wrote.
  const volatile char* bytes = kMarker;
  std::string out(kMarkerSize, '\0');
  for (std::size_t i = 0; i < kMarkerSize; ++i) out[i] = bytes[i];
  return out;
}

std::optional<std::string> bundle_type_from_marker(std::string_view marker) {
  if (!marker.starts_with(kBundleTypePrefix)) return std::nullopt;
  std::string_view kind = marker.substr(kBundleTypePrefix.size());
  // Cuts the padding: "deb" followed by NUL bytes gives "deb". Without a NUL, find returns npos
  // and the whole rest is kept.
  kind = kind.substr(0, kind.find('\0'));
  for (auto known : kKinds)
    if (kind == known) return std::string(known);
  return std::nullopt;
}

Family app_family(std::vector<std::pair<std::string, Operation>> extra) {
  Family family{std::string(kAppFamily), {}};
  // The stored handler owns value; family is captured by reference only for use before the return.
  auto at_once = [&](std::string_view name, std::function<json(const app::Config&)> value) {
    family.operations[std::string(name)] = answer_with(
        [value = std::move(value)](const Call& call) -> Result<json> { return value(call.app().config()); });
  };
  at_once("version", [](const app::Config& c) { return json(c.identity.version); });
  at_once("name", [](const app::Config& c) { return json(c.identity.product_name); });
  at_once("identifier", [](const app::Config& c) { return json(c.identity.identifier); });
  at_once("bundle_type", [](const app::Config&) {
    auto kind = bundle_type_from_marker(bundle_type_marker());
    return kind ? json(*kind) : json(nullptr);
  });
  at_once("supports_multiple_windows", [](const app::Config&) { return json(true); });
  at_once(acl::kShellVersionOperation, [](const app::Config&) { return json(std::string(shell_version())); });
  // Assigned last, so an extra operation replaces a built-in one of the same name.
  for (auto& [name, operation] : extra) family.operations[name] = std::move(operation);
  return family;
}

}  // namespace quorva::bridge::commands
