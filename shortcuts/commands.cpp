/*
 * Connects the page's shortcut commands to the ShortcutService of the calling application. Each
 * handler finds the service, reads its arguments and, where they hold shortcut text, parses it
 * before calling the service. The first failure on that path becomes the command's answer.
 * Registration also opens a channel, on which later presses and releases reach the page as JSON.
 */
#include "shortcuts/commands.hpp"

#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/bridge.hpp"
#include "shortcuts/accelerator.hpp"

namespace quorva::shortcuts {
namespace {

using bridge::commands::Call;
using nlohmann::json;

// Unwraps a Result into `name`, or returns its error from the handler.
#define QUORVA_SHORTCUTS_TRY(name, expr)                             \
  auto name##_result = (expr);                                       \
  if (!name##_result) return std::unexpected(name##_result.error()); \
  auto& name = *name##_result

// Looks the service up anew for each call and hands out a plain pointer that the handlers do not
// own.
Result<ShortcutService*> service_of(const Call& call) {
  auto* service = call.app().service<ShortcutService>();
  if (!service) return fail(std::string(kNotRunning));
  return service;
}

// Parses every Accelerator in order; the first failure is the answer.
Result<std::vector<KeyCombination>> parse_all(const std::vector<std::string>& accelerators) {
  std::vector<KeyCombination> combinations;
  combinations.reserve(accelerators.size());
  for (const auto& text : accelerators) {
    auto parsed = parse_accelerator(text);
    // Nothing has reached the service yet, so one bad text in a list leaves the registrations as
    // they were.
    if (!parsed) return std::unexpected(parsed.error());
    combinations.push_back(*parsed);
  }
  return combinations;
}

Result<json> register_shortcuts(const Call& call) {
  // The macro declares `service_result` and makes `service` a reference into it. It expands to
  // several statements, so it needs a block of its own and cannot be the body of a bare if.
  QUORVA_SHORTCUTS_TRY(service, service_of(call));
  QUORVA_SHORTCUTS_TRY(accelerators, call.args().required<std::vector<std::string>>("shortcuts"));
  QUORVA_SHORTCUTS_TRY(channel, call.channel("handler"));
  QUORVA_SHORTCUTS_TRY(combinations, parse_all(accelerators));
  // One handler for all of them: it holds the Channel, which ends when the last
  // of these shortcuts leaves the registry.
  auto handler = std::make_shared<const ShortcutHandler>(
      [channel](app::App&, const KeyCombination& combination, const ShortcutEvent& event) {
        // The page gets the canonical text, not what it typed: "Cmd+K" comes back as "super+KeyK".
        channel.send(bridge::protocol::JsonText{shortcut_event_json(combination, event)});
      });
  // The service stops at the first combination it cannot grab; the ones before it stay registered
  // although the command answers with an error.
  if (auto ok = service->register_shortcuts(combinations, std::move(handler)); !ok) return std::unexpected(ok.error());
  return nullptr;
}

// Matching is by id, so "CmdOrCtrl+K" removes what "Super+KeyK" registered. A combination that is
// not registered is no error.
Result<json> unregister_shortcuts(const Call& call) {
  QUORVA_SHORTCUTS_TRY(service, service_of(call));
  QUORVA_SHORTCUTS_TRY(accelerators, call.args().required<std::vector<std::string>>("shortcuts"));
  QUORVA_SHORTCUTS_TRY(combinations, parse_all(accelerators));
  if (auto ok = service->unregister_shortcuts(combinations); !ok) return std::unexpected(ok.error());
  return nullptr;
}

Result<json> is_registered(const Call& call) {
  QUORVA_SHORTCUTS_TRY(service, service_of(call));
  QUORVA_SHORTCUTS_TRY(accelerator, call.args().required<std::string>("shortcut"));
  QUORVA_SHORTCUTS_TRY(combination, parse_accelerator(accelerator));
  return service->is_registered(combination);
}

// Clears the registry of the whole service, including shortcuts registered by other callers.
Result<json> unregister_all(const Call& call) {
  QUORVA_SHORTCUTS_TRY(service, service_of(call));
  if (auto ok = service->unregister_all(); !ok) return std::unexpected(ok.error());
  return nullptr;
}

#undef QUORVA_SHORTCUTS_TRY

}  // namespace

std::string shortcut_event_json(const KeyCombination& combination, const ShortcutEvent& event) {
  // Joined by hand because a default nlohmann::json object sorts its members by name, which would
  // put "id" first. The dump() call adds the quotes and any escaping.
  return "{\"shortcut\":" + json(canonical_text(combination)).dump() + ",\"id\":" + std::to_string(event.id) +
         ",\"state\":" + (event.state == ShortcutState::Pressed ? "\"Pressed\"" : "\"Released\"") + "}";
}

bridge::commands::Family shortcut_family() {
  using bridge::commands::answer_with;
  using bridge::commands::Runs;
  bridge::commands::Family family{std::string(kServiceName), {}};
  family.operations["register"] = answer_with(register_shortcuts, Runs::OnDelivery);
  family.operations["unregister"] = answer_with(unregister_shortcuts, Runs::OnDelivery);
  family.operations["is_registered"] = answer_with(is_registered, Runs::OnDelivery);
  family.operations["unregister_all"] = answer_with(unregister_all, Runs::OnDelivery);
  return family;
}

Result<void> add_shortcut_family(app::App& app) {
  auto* table = bridge::family_table(app);
  // Having no table counts as success, so the service's init also succeeds in an application
  // without a Page Bridge.
  if (!table) return {};
  return table->add(shortcut_family());
}

}  // namespace quorva::shortcuts
