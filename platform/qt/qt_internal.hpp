#pragma once
// Pieces of the Qt backend shared between its source files.
#include <QWebEngineLoadingInfo>

#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.hpp"
#include "platform/linux/a11y_status.hpp"
#include "platform/linux/glib_loop.hpp"
#include "platform/screen_share.hpp"

class QWidget;
class QIcon;
class QWebEngineProfile;

namespace quorva::platform::qt_engine {

// The engine builds on the toolkit-free session services.
using namespace linux_backend;

// The dynamic property under which a shell window's top-level widget carries
// its Window: QVariant::fromValue(static_cast<void*>(Window*)).
inline constexpr const char* kWindowProperty = "quorvaWindow";

// The shell's Window drawn by `top_level`; null for any other widget.
Window* shell_window_of(QWidget* top_level);
// The top-level widgets of the shell's windows that still exist, oldest first.
std::vector<QWidget*> shell_windows();

// An icon holding `pixels` at the sizes task bars and switchers pick from: the
// drawn copy of a size where `drawn` has one, else `pixels` scaled (qt_icon.cpp).
QIcon icon_from_rgba(const RgbaPixels& pixels, std::span<const RgbaPixels> drawn = {});

// The displays and the pointer, in Qt's device-independent pixels: the same
// logical units as window geometry (qt_monitors.cpp).
std::vector<Monitor> qt_monitors();

// A failed load's reason in the shell's words; nothing for a cancelled load
// (qt_load_error.cpp).
std::optional<LoadError> load_error_of(QWebEngineLoadingInfo::ErrorDomain domain, int code);
PointF qt_cursor_position();

// Keeps Qt's accessibility bridge, and with it the web engine's page tree, in
// step with the session's screen reader for as long as it lives: on when one
// runs (also one started after the shell), off otherwise (qt_a11y.cpp).
// Nothing without a session bus. Main thread, after the application object.
std::unique_ptr<A11yStatusWatch> follow_screen_readers();

// A custom scheme the shell serves. A scheme that pages call (SchemeOptions::
// page_calls) gets the request bodies, and its answers carry the handler's
// headers and body whatever the status, where the engine allows it; the
// others are served as plain resources.
struct ServedScheme {
  std::string name;
  bool called = false;
};

// Website data profiles by where they keep their data, each made when a window
// first needs it, with every registered scheme served on it (qt_profile.cpp).
class Profiles {
 public:
  explicit Profiles(EventLoop& loop);
  ~Profiles();
  Profiles(const Profiles&) = delete;
  Profiles& operator=(const Profiles&) = delete;

  // Serves `scheme` on every profile, made now or later.
  void add_scheme(ServedScheme scheme, SchemeHandler handler);
  // The profile for the window's website data: a named, disk-backed profile
  // keeping its data in `website_data_folder` under the user's data and cache
  // folders; off the record when incognito; Qt's default profile when no
  // folder is named.
  QWebEngineProfile* for_window(const WindowSpec& window_spec);
  // Whether no profile exists yet (so that no web engine object does either).
  bool none_made() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The request header by which a web view's requests to the shell's own
// schemes name the web view (set by the page's request interceptor, read and
// removed by the scheme handler).
inline constexpr const char* kWebViewHeader = "X-Quorva-WebView";

// Called once a window is closed for good, after its Destroyed event: the
// owner lets the window go there. Nothing may use the window afterwards.
using WindowRelease = std::function<void(Window&)>;

// Where the desktop picks what is shared (a Wayland session), the route by which
// a window's pages share the screen: the shell's own getDisplayMedia() through
// the desktop's picker. Both outlive every window.
struct ScreenShareRoute {
  EventLoop& loop;
  ScreenSharer& sharer;
};

// Creates a shell window with its web view on `profile`; `schemes` are the
// custom schemes whose requests carry the web view's label (qt_window.cpp).
// Without `shares`, a page's screen capture is the engine's own.
// Every connection, queued call and message route into the window ends when it
// is released; its widgets may outlive it until Qt deletes them.
// `menu_bar` (may be null) is in place before the window is first shown, so
// that the web view is laid out once, at its final size.
std::unique_ptr<Window> make_qt_window(QWebEngineProfile* profile, const std::vector<std::string>& schemes,
                                       WindowSpec window_spec, WindowEventSink sink, WindowRelease release,
                                       const ScreenShareRoute* shares, MenuItem::Ptr menu_bar);

}  // namespace quorva::platform::qt_engine
