#pragma once
// The events the shell emits by itself about its windows and web views, and the
// handling of a close request.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/events/events.hpp"
#include "platform/window.hpp"

namespace quorva::bridge::events {

// Every built-in event name starts with this prefix.
inline constexpr std::string_view kBuiltinPrefix = "quorva://";

inline constexpr std::string_view kResized = "quorva://resize";
inline constexpr std::string_view kMoved = "quorva://move";
inline constexpr std::string_view kCloseRequested = "quorva://close-requested";
inline constexpr std::string_view kDestroyed = "quorva://destroyed";
inline constexpr std::string_view kFocus = "quorva://focus";
inline constexpr std::string_view kBlur = "quorva://blur";
inline constexpr std::string_view kScaleChange = "quorva://scale-change";
inline constexpr std::string_view kThemeChanged = "quorva://theme-changed";
inline constexpr std::string_view kDragEnter = "quorva://drag-enter";
inline constexpr std::string_view kDragOver = "quorva://drag-over";
inline constexpr std::string_view kDragDrop = "quorva://drag-drop";
inline constexpr std::string_view kDragLeave = "quorva://drag-leave";
inline constexpr std::string_view kWindowCreated = "quorva://window-created";
inline constexpr std::string_view kWebviewCreated = "quorva://webview-created";

struct BuiltinEvent {
  enum class Delivery {
    ToWindow,    // emit to the window
    ToAnyLabel,  // emit to the target "AnyLabel" with the window's label
    ToAll,       // plain emit
  };
  std::string_view name;
  nlohmann::json payload;
  Delivery delivery = Delivery::ToWindow;
};

// The built-in event for a window event, with sizes and positions in physical
// pixels (`scale_factor` times the window's logical ones); none for the kinds
// that have no event.
std::optional<BuiltinEvent> builtin_event(const platform::WindowEvent& event, double scale_factor);

// {"label": label}, emitted to all.
BuiltinEvent window_created(const std::string& label);
BuiltinEvent webview_created(const std::string& label);

// Emits it for the window `window_label`; delivery errors are ignored.
void emit_builtin(Events& events, const std::string& window_label, const BuiltinEvent& event);

// The bridge's part of a window event, on the main thread: a close request is
// refused when some page listens for close-requested with a "Window" or
// "WebviewWindow" target of this window; then the built-in event is emitted.
void handle_window_event(Events& events, platform::Window& window, platform::WindowEvent& event);

}  // namespace quorva::bridge::events
