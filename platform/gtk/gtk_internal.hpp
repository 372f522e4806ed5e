#pragma once
// Pieces of the GTK backend shared between its source files.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/backend.hpp"
#include "platform/image.hpp"
#include "platform/linux/gobject_ptr.hpp"

namespace quorva::platform::gtk_engine {

// The web view's data that holds the address of the document its top-level
// frame shows, as that document announced itself (a string; unset until one
// has, and after its web content process ended). Permissions are decided on it.
inline constexpr const char* kDocumentAddressKey = "quorva-document-address";


// The engine builds on the toolkit-free session services.
using namespace linux_backend;

// The key under which a web view carries its label.
inline constexpr const char* kLabelKey = "quorva-label";
// The key under which a GTK window carries the shell's Window.
inline constexpr const char* kWindowKey = "quorva-window";

// Carries out a window action of a menu (editing, minimize, zoom, full screen,
// close) on the shell's window `window`; nothing for other windows.
void run_window_action(GtkWindow* window, PredefinedAction action);

// A pixbuf holding a copy of `pixels`; empty when they are fewer than the size needs.
GObjectPtr<GdkPixbuf> pixbuf_from_rgba(const RgbaPixels& pixels);
GObjectPtr<GdkPixbuf> pixbuf_from_rgba(const Image& image);
// Gives the window its icon at the sizes task bars and switchers pick from:
// the drawn copy of a size where `drawn` has one, else `pixels` scaled.
void set_window_icon(GtkWindow* window, const RgbaPixels& pixels, std::span<const RgbaPixels> drawn = {});
// A web view with the WindowSpec's settings, answering its requests with the
// WindowSpec's policy (gtk_webview_policies.cpp).
WebKitWebView* new_web_view(WebKitWebContext* context, WebKitUserContentManager* content,
                            const WindowSpec& window_spec);

// A web context keeping website data in `data_folder` under the user's data and
// cache folders, or in memory only when `ephemeral`; an empty name gives the
// engine's default context (gtk_web_context.cpp).
GObjectPtr<WebKitWebContext> make_web_context(const std::string& data_folder, bool ephemeral);

// Called once a window's GTK window is destroyed, after its Destroyed event:
// the owner lets the window go there. Nothing may use the window afterwards.
using WindowRelease = std::function<void(Window&)>;

// A window whose whole content is one web view. Every signal handler, idle
// source and key it registers is undone when it is released.
std::unique_ptr<Window> make_gtk_window(WebKitWebContext* context, WindowSpec window_spec, WindowEventSink sink,
                                        WindowRelease release);

// The shell's reason for a failed load of the web view; nothing for a load that
// was cancelled (gtk_load_error.cpp).
std::optional<LoadError> load_error_of(const GError* error);

// Registers a custom scheme on `context`; requests go to `handler` on the main thread.
void register_gtk_scheme(WebKitWebContext* context, EventLoop& loop, const std::string& scheme, SchemeOptions options,
                         SchemeHandler handler);

}  // namespace quorva::platform::gtk_engine
