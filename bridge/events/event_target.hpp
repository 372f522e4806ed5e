#pragma once
// Event Targets (which listeners an emit is for, and which emits a listener
// wants) and the rule that matches the two.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/protocol/json.hpp"
#include "platform/result.hpp"

namespace quorva::bridge::events {

enum class TargetKind : std::uint8_t { Any, AnyLabel, App, Window, Webview, WebviewWindow };

struct EventTarget {
  TargetKind kind = TargetKind::Any;
  std::string label;  // AnyLabel, Window, Webview and WebviewWindow only

  static EventTarget any() { return {}; }
  static EventTarget app() { return {TargetKind::App, {}}; }
  static EventTarget any_label(std::string l) { return {TargetKind::AnyLabel, std::move(l)}; }
  static EventTarget window(std::string l) { return {TargetKind::Window, std::move(l)}; }
  static EventTarget webview(std::string l) { return {TargetKind::Webview, std::move(l)}; }
  static EventTarget webview_window(std::string l) { return {TargetKind::WebviewWindow, std::move(l)}; }

  friend bool operator==(const EventTarget&, const EventTarget&) = default;
};

// "Any", "AnyLabel", ...
std::string_view kind_name(TargetKind kind);
bool kind_has_label(TargetKind kind);

// {"kind": ..., "label": ...}; "label" only for the kinds that carry one.
nlohmann::json to_json(const EventTarget& target);

// Whom an emit is for.
struct EmitFilter {
  enum class Mode : std::uint8_t {
    Everyone,  // a plain emit: every listener of the name
    Target,    // an emit aimed at an Event Target
    Window,    // an emit to a window: its Window and WebviewWindow listeners
  };
  Mode mode = Mode::Everyone;
  EventTarget target;  // Target: the target; Window: the window's label in `label`

  static EmitFilter everyone() { return {}; }
  static EmitFilter to(EventTarget t) { return {Mode::Target, std::move(t)}; }
  static EmitFilter to_window(std::string label) { return {Mode::Window, EventTarget::window(std::move(label))}; }
};

// Whether a listener registered with `listener` receives an emit for `filter`.
// Listeners with target "Any" receive everything.
bool passes(const EventTarget& listener, const EmitFilter& filter);

}  // namespace quorva::bridge::events

namespace quorva::bridge::protocol {

// Decoder messages: "invalid type: <found>, expected an Event Target object",
// "missing field `kind`", "missing field `label`", "unknown variant `<kind>`,
// expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`",
// and the string type message for "kind" or "label".
template <>
struct JsonDecoder<events::EventTarget> {
  static Result<events::EventTarget> decode(const nlohmann::json& value);
};

}  // namespace quorva::bridge::protocol
