/*
 * Translates window events of the platform into named events with JSON payloads and sends them to
 * pages. An event is first mapped to a name, a payload and a delivery, and the delivery then
 * selects which emit call is used. Kinds without a counterpart map to nothing and end there.
 * Creation events are built separately from a label and go to all listeners.
 */
#include "bridge/events/builtin_events.hpp"

#include <cmath>
#include <cstdint>

namespace quorva::bridge::events {
namespace {

using platform::WindowEventKind;
using Delivery = BuiltinEvent::Delivery;

// Halves round away from zero: 10.5 at scale 1 gives 11, and -10.5 gives -11.
std::int64_t physical(double logical, double scale) { return std::llround(logical * scale); }

nlohmann::json size_json(const platform::Size& size, double scale) {
  // This JSON type sorts members by name, so "height" is written before "width".
  return {{"width", physical(size.width, scale)}, {"height", physical(size.height, scale)}};
}
nlohmann::json position_json(const platform::Position& position, double scale) {
  return {{"x", physical(position.x, scale)}, {"y", physical(position.y, scale)}};
}

}  // namespace

std::optional<BuiltinEvent> builtin_event(const platform::WindowEvent& e, double scale) {
  switch (e.kind) {
    case WindowEventKind::Resized:
      return BuiltinEvent{kResized, size_json(e.size, scale), Delivery::ToWindow};
    case WindowEventKind::Moved:
      return BuiltinEvent{kMoved, position_json(e.position, scale), Delivery::ToWindow};
    case WindowEventKind::CloseRequested:
      return BuiltinEvent{kCloseRequested, nullptr, Delivery::ToWindow};
    case WindowEventKind::Destroyed:
      return BuiltinEvent{kDestroyed, nullptr, Delivery::ToWindow};
    case WindowEventKind::Focused:
      return BuiltinEvent{kFocus, nullptr, Delivery::ToWindow};
    case WindowEventKind::Blurred:
      return BuiltinEvent{kBlur, nullptr, Delivery::ToWindow};
    case WindowEventKind::ScaleFactorChanged:
      // Size and reported factor both come from the event, so they agree with each other whatever
      // `scale` holds.
      return BuiltinEvent{kScaleChange,
                          {{"scaleFactor", e.scale_factor}, {"size", size_json(e.size, e.scale_factor)}},
                          Delivery::ToWindow};
    case WindowEventKind::ThemeChanged:
      return BuiltinEvent{kThemeChanged, e.dark ? "dark" : "light", Delivery::ToWindow};
    case WindowEventKind::DragEnter:
      return BuiltinEvent{kDragEnter, {{"paths", e.paths}, {"position", position_json(e.position, scale)}},
                          Delivery::ToAnyLabel};
    case WindowEventKind::DragOver:
      // Unlike enter and drop, this payload carries no paths, just the position.
      return BuiltinEvent{kDragOver, {{"position", position_json(e.position, scale)}}, Delivery::ToAnyLabel};
    case WindowEventKind::DragDrop:
      return BuiltinEvent{kDragDrop, {{"paths", e.paths}, {"position", position_json(e.position, scale)}},
                          Delivery::ToAnyLabel};
    case WindowEventKind::DragLeave:
      return BuiltinEvent{kDragLeave, nullptr, Delivery::ToAnyLabel};
    // Listed by name instead of under a default label, so a compiler that checks switches can
    // point out a newly added kind.
    case WindowEventKind::PageLoadStarted:
    case WindowEventKind::PageCommitted:
    case WindowEventKind::PageLoadFinished:
    case WindowEventKind::PageLoadFailed:
    case WindowEventKind::WebProcessTerminated:
      break;
  }
  return std::nullopt;
}

BuiltinEvent window_created(const std::string& label) {
  return BuiltinEvent{kWindowCreated, {{"label", label}}, Delivery::ToAll};
}
BuiltinEvent webview_created(const std::string& label) {
  return BuiltinEvent{kWebviewCreated, {{"label", label}}, Delivery::ToAll};
}

void emit_builtin(Events& events, const std::string& window_label, const BuiltinEvent& event) {
  // The results of the emit calls are discarded, so a failed delivery is not reported to the
  // caller.
  switch (event.delivery) {
    case Delivery::ToWindow:
      (void)events.emit_to_window(window_label, event.name, event.payload);
      break;
    case Delivery::ToAnyLabel:
      // Each window holds one web view carrying the window's own label.
      (void)events.emit_to(EventTarget::any_label(window_label), event.name, event.payload);
      break;
    case Delivery::ToAll:
      (void)events.emit(event.name, event.payload);
      break;
  }
}

void handle_window_event(Events& events, platform::Window& window, platform::WindowEvent& event) {
  // The window's scale and label are read even for Destroyed, so the window object must still be
  // usable when that event is handled.
  auto builtin = builtin_event(event, window.scale_factor());
  if (!builtin) return;
  // The flag is written to the caller's event, and only when a listener for the close request
  // exists for this window. Without one it keeps its value, and the event is still emitted.
  if (event.kind == WindowEventKind::CloseRequested &&
      events.registry().has_window_listener(kCloseRequested, window.label()))
    event.prevent_close = true;
  emit_builtin(events, window.label(), *builtin);
}

}  // namespace quorva::bridge::events
