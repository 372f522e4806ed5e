/*
 * Treats slash-separated paths purely as text. A path is cut into components, the list is edited,
 * and what remains is written back behind its leading root, so doubled slashes and "." parts
 * vanish on the way. append instead glues strings as they are; resolve applies it piece by piece
 * and normalizes once at the end. The decoder admits base directory numbers for the handlers.
 */
#include "bridge/commands/path_ops.hpp"

namespace quorva::bridge::commands::paths {
namespace {

// The non-empty components between slashes, without "." components.
std::vector<std::string_view> components(std::string_view path) {
  // The views point into the caller's text, which must outlive the list. "/a//./b/" gives "a" and
  // "b".
  std::vector<std::string_view> out;
  while (!path.empty()) {
    auto slash = path.find('/');
    auto part = path.substr(0, slash);
    if (!part.empty() && part != ".") out.push_back(part);
    // Without this break the loop would not end: npos + 1 wraps to 0, and remove_prefix(0) removes
    // nothing.
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

std::string joined(bool absolute, const std::vector<std::string_view>& parts) {
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

// The last component, when it names something.
std::optional<std::string_view> last_name(std::string_view path) {
  auto parts = components(path);
  if (parts.empty() || parts.back() == "..") return std::nullopt;
  return parts.back();
}

}  // namespace

bool is_absolute(std::string_view path) { return path.starts_with('/'); }

std::string normalize(std::string_view path) {
  const bool absolute = is_absolute(path);
  // A ".." kept here is not removed by a later one. In "a/../../b" the first ".." removes "a", the
  // second finds nothing and stays, giving "../b"; "/a/../../b" gives "/b".
  std::vector<std::string_view> kept;
  for (auto part : components(path)) {
    if (part != "..") {
      kept.push_back(part);
    } else if (!kept.empty() && kept.back() != "..") {
      kept.pop_back();
    } else if (!absolute) {
      kept.push_back(part);
    }
  }
  std::string out = joined(absolute, kept);
  if (out.empty() && !path.empty()) out = ".";
  // The last test keeps the root "/" from becoming "//".
  if ((path.ends_with('/') || path.ends_with('\\')) && !out.ends_with('/')) out += '/';
  return out;
}

// Unlike in resolve, an absolute piece does not replace the earlier ones: "a" and "/b" make
// "a//b", normalized to "a/b".
std::string join(const std::vector<std::string>& pieces) {
  std::string out;
  for (const auto& piece : pieces) {
    if (piece.empty()) continue;
    if (!out.empty()) out += '/';
    out += piece;
  }
  return normalize(out);
}

std::string resolve(std::string_view cwd, const std::vector<std::string>& pieces) {
  std::string out(cwd);
  for (const auto& piece : pieces) out = append(out, piece);
  return normalize(out);
}

// "/a/b/" gives "/a", "/a" gives "/" and "a" gives "."; a path without components, such as "/" or
// "", fails.
Result<std::string> dirname(std::string_view path) {
  auto parts = components(path);
  if (parts.empty()) return fail(std::string(kNoParent));
  parts.pop_back();
  if (parts.empty()) return std::string(is_absolute(path) ? "/" : ".");
  return joined(is_absolute(path), parts);
}

// Only the text after the last dot counts: "a.tar.gz" gives "gz", while "a." fails because nothing
// follows its dot.
Result<std::string> extname(std::string_view path) {
  auto name = last_name(path);
  if (!name) return fail(std::string(kNoExtension));
  auto dot = name->rfind('.');
  // A leading dot starts a hidden name, not an extension.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name->size()) return fail(std::string(kNoExtension));
  return std::string(name->substr(dot + 1));
}

Result<std::string> basename(std::string_view path, std::optional<std::string_view> ext) {
  auto name = last_name(path);
  if (!name) return fail(std::string(kNoBasename));
  // The match is literal, dot included: for "a.txt", ".txt" leaves "a" but "txt" leaves "a.".
  if (ext && !ext->empty() && name->ends_with(*ext)) name->remove_suffix(ext->size());
  return std::string(*name);
}

std::string append(std::string_view folder, std::string_view path) {
  if (is_absolute(path)) return std::string(path);
  if (path.empty()) return std::string(folder);
  if (folder.empty() || folder.ends_with('/')) return std::string(folder) + std::string(path);
  return std::string(folder) + "/" + std::string(path);
}

std::string append_inside(std::string_view folder, std::string_view path) {
  std::string out(folder);
  auto add = [&out](std::string_view part) { out = append(out, part); };
  // With folder "/res", "/etc/../x" gives "/res/_root_/etc/_up_/x". Components hold no slash, so
  // append cannot take one for an absolute path and drop the folder.
  if (is_absolute(path)) add("_root_");
  for (auto part : components(path)) add(part == ".." ? std::string_view("_up_") : part);
  return out;
}

}  // namespace quorva::bridge::commands::paths

namespace quorva::bridge::protocol {

Result<commands::paths::BaseDirectory> JsonDecoder<commands::paths::BaseDirectory>::decode(
    const nlohmann::json& value) {
  using commands::paths::kLastBaseDirectory;
  if (!value.is_number_integer()) return fail(invalid_type(value, "a base directory number"));
  // Each number is read in its own signedness, as a huge unsigned value read as signed could wrap.
  // Past this check the value fits an int.
  const bool in_range = value.is_number_unsigned() ? value.get<std::uint64_t>() >= 1 &&
                                                         value.get<std::uint64_t>() <= kLastBaseDirectory
                                                   : value.get<std::int64_t>() >= 1 &&
                                                         value.get<std::int64_t>() <= kLastBaseDirectory;
  if (!in_range) {
    std::string expected;
    for (int n = 1; n <= kLastBaseDirectory; ++n) expected += (n > 1 ? ", " : "") + std::to_string(n);
    return fail("invalid value: " + value.dump() + ", expected one of: " + expected);
  }
  return commands::paths::BaseDirectory{value.get<int>()};
}

}  // namespace quorva::bridge::protocol
