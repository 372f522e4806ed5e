#pragma once
// Pieces of the GTK backend shared between its source files.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "platform/backend.hpp"
#include "platform/linux/gobject_ptr.hpp"

namespace quorva::platform::linux_backend {

// The key under which a web view carries its label.
inline constexpr const char* kLabelKey = "quorva-label";
// The key under which a GTK window carries the shell's Window.
inline constexpr const char* kWindowKey = "quorva-window";

// Carries out a window action of a menu (editing, minimize, zoom, full screen,
// close) on the shell's window `window`; nothing for other windows.
void run_window_action(GtkWindow* window, PredefinedAction action);

std::unique_ptr<Window> make_gtk_window(WebKitWebContext* context, WindowSpec window_spec, WindowEventSink sink);

// Registers a custom scheme on `context`; requests go to `handler` on the main thread.
void register_gtk_scheme(WebKitWebContext* context, EventLoop& loop, const std::string& scheme, SchemeOptions options,
                         SchemeHandler handler);

}  // namespace quorva::platform::linux_backend
