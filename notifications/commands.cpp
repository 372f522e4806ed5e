/*
 * Connects pages to desktop notifications by registering a command family and a page script with
 * the application's bridge. A notify call has its options decoded into a record, with the repeated
 * members and a random id passed along; the record and the configured identity then become a
 * delivery request for the notification service. The permission operations give fixed answers and
 * use neither the record nor the service.
 */
#include "notifications/commands.hpp"

#include <random>
#include <string_view>
#include <vector>

#include "bridge/bridge.hpp"
#include "bridge/protocol/names.hpp"
#include "bridge/scripts/page_scripts.hpp"
#include "notifications/delivery.hpp"
#include "notifications/record.hpp"
#include "notifications/service.hpp"

extern "C" const unsigned char quorva_js_notification_shim[];
extern "C" const unsigned char quorva_js_notification_shim_end[];

namespace quorva::notifications {
namespace {

using bridge::commands::Call;
using nlohmann::json;

constexpr std::string_view kOptions = "options";

// The repeated members inside `options`, relative to it.
std::vector<std::string> duplicates_in_options(const Call& call) {
  // Pointers are cut to start at the options value: "/options/title" becomes "/title". "/options"
  // itself and "/optionsX/a" fail the length or slash test and are left out.
  const std::string prefix = "/" + std::string(kOptions);
  std::vector<std::string> inside;
  for (const auto& pointer : call.invocation().duplicate_members)
    if (pointer.size() > prefix.size() && pointer.starts_with(prefix) && pointer[prefix.size()] == '/')
      inside.push_back(pointer.substr(prefix.size()));
  return inside;
}

// Each thread has its own generator, seeded on first use, so concurrent tasks share no state. The
// cast keeps all 32 bits, so an id may be negative.
std::int32_t fresh_id() {
  thread_local std::mt19937 random{std::random_device{}()};
  return static_cast<std::int32_t>(random());
}

Result<json> notify(const Call& call) {
  const auto duplicates = duplicates_in_options(call);
  auto record = call.args().required_with(
      kOptions, [&](const json& value) { return decode_notification_record(value, duplicates, fresh_id()); });
  if (!record) return std::unexpected(record.error());
  // Looked up after decoding, so malformed options are reported even when no service is running.
  auto* service = call.app().service<NotificationService>();
  if (!service) return fail(std::string(kNotRunning));
  service->deliver(delivery_request(*record, call.app().config().identity));
  return nullptr;
}

Result<json> request_permission(const Call&) { return "granted"; }
Result<json> is_permission_granted(const Call&) { return true; }

}  // namespace

bridge::commands::Family notification_family() {
  using bridge::commands::answer_with;
  using bridge::commands::Runs;
  bridge::commands::Family family{std::string(kFamilyName), {}};
  family.operations["notify"] = answer_with(notify, Runs::AsTask);
  family.operations["request_permission"] = answer_with(request_permission, Runs::AsTask);
  family.operations["is_permission_granted"] = answer_with(is_permission_granted, Runs::AsTask);
  return family;
}

std::string notification_shim_script() {
  // The length comes from the distance between the two symbols, so the embedded bytes need no
  // terminator.
  std::string_view source(reinterpret_cast<const char*>(quorva_js_notification_shim),
                          static_cast<std::size_t>(quorva_js_notification_shim_end - quorva_js_notification_shim));
  return bridge::scripts::render(source, {{"BRIDGE", std::string(bridge::protocol::kBridgeGlobal)}});
}

Result<void> add_notification_family(app::App& app) {
  auto* table = bridge::family_table(app);
  if (!table) return {};
  // A refused family returns here, before its script is added.
  if (auto ok = table->add(notification_family()); !ok) return ok;
  table->add_script(std::string(kFamilyName), notification_shim_script(), bridge::commands::ScriptProvider::Service);
  return {};
}

}  // namespace quorva::notifications
