#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/menu.hpp"
#include "platform/web.hpp"
#include "platform/webview_policy.hpp"

namespace quorva::platform {

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};
struct Position {
  int x = 0;
  int y = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

// Raw RGBA pixels, 8 bits a channel, rows of width * 4 bytes, rows top to bottom.
struct RgbaPixels {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;

  // Whether there are pixels, and as many as the size needs.
  bool whole() const {
    return width > 0 && height > 0 &&
           rgba.size() >= static_cast<std::size_t>(width) * 4 * static_cast<std::size_t>(height);
  }
};

// What a window and its web view look like when created. Sizes are logical pixels.
struct WindowSpec {
  std::string label;
  std::string title;
  std::string url;  // loaded at once
  int width = 800;
  int height = 600;
  std::optional<int> min_width, min_height, max_width, max_height;
  std::optional<int> x, y;
  bool center = false;
  bool resizable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool maximized = false;
  bool fullscreen = false;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool zoom_hotkeys = false;
  bool drag_drop = true;
  // What the window manager offers on the frame.
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::optional<std::string> user_agent;
  // The window's icon for task bars and window switchers; none when empty.
  RgbaPixels icon;
  // The same icon already drawn at some of the sizes the desktop asks for
  // (square); the backend scales `icon` for every other size.
  std::vector<RgbaPixels> icon_sizes;
  // The web view's settings; the defaults are the engine's own.
  bool javascript = true;
  bool tab_to_links = true;        // Tab also moves focus to links
  bool swipe_navigation = false;   // back and forward swipe gestures
  bool media_streams = false;      // camera, microphone and WebRTC peer connections
  bool autoplay = false;           // media may play, with sound, without a user gesture
  bool picture_in_picture = false;
  bool mock_capture_devices = false;  // a fake camera and microphone (tests)
  // Website data (cookies, local storage, IndexedDB, caches) lives in a folder of
  // this name under the user's data and cache folders; empty: the engine's default
  // store. An incognito web view keeps it in memory only.
  std::string website_data_folder;
  bool incognito = false;
  // Answers the web view's requests; null leaves them to the engine.
  WebRequestPolicy web_requests;
  // Scripts injected into the top frame of every page at document start, in order.
  std::vector<std::string> document_start_scripts;
  // Script-message handlers by name.
  std::vector<std::pair<std::string, MessageHandler>> message_handlers;
};

enum class WindowEventKind {
  CloseRequested,
  Destroyed,
  Resized,
  Moved,
  Focused,
  Blurred,
  ScaleFactorChanged,
  ThemeChanged,
  DragEnter,
  DragOver,
  DragDrop,
  DragLeave,
  PageLoadStarted,
  // A new document of the top-level frame exists: the navigation committed, or
  // the web view made a document in place of the one shown. Messages of an
  // earlier document are never delivered after it.
  PageCommitted,
  PageLoadFinished,
  PageLoadFailed,
  WebProcessTerminated,
};

// Why the top-level frame's load failed, in the shell's own words: the engine
// maps its errors to these.
enum class LoadError {
  NameResolution,  // the host name could not be resolved
  Refused,         // the connection was refused
  Reset,           // the connection was reset or closed before the answer
  Timeout,         // connecting or waiting for the answer took too long
  Offline,         // no network: the network or host is unreachable
  Tls,             // the TLS handshake failed or the certificate is not trusted
  Network,         // any other failure of the connection
  Other,           // not a network failure (an unknown scheme, an engine policy)
};

// What an engine reports and does for a failed load, so that the shell can
// show its own page in place of the engine's error text:
//
// - PageLoadFailed, with `url` the address that failed and `load_error` the
//   reason, for the top-level frame only, when a load that the web view started
//   (a navigation, load_url(), reload()) fails before any document of it is
//   shown. Never for a subframe or a subresource, never for a response the
//   server sent (an HTTP error status is a loaded page), and never for a load
//   that was cancelled: stopped, replaced by another load, or ended by the
//   shell's own answer (a download, an unshowable response). It takes the place
//   of PageLoadFinished for that load.
// - A TLS failure (handshake, untrusted or invalid certificate) is never
//   bypassed: no exception is granted, the load fails with LoadError::Tls.
// - Window::show_error_page() may be called from inside the PageLoadFailed
//   event or at any time later; when it is called inside the event, the engine
//   shows nothing of its own for that failure. When the product shows nothing,
//   the engine may show its own error page.
// Every PageLoadStarted ends in one PageLoadFinished or one PageLoadFailed,
// unless another load replaces it.

struct WindowEvent {
  WindowEvent() = default;
  explicit WindowEvent(WindowEventKind k) : kind(k) {}

  WindowEventKind kind{};
  Size size;          // Resized, ScaleFactorChanged (new inner size)
  Position position;  // Moved, Drag*
  double scale_factor = 1.0;
  bool dark = false;                // ThemeChanged
  std::vector<std::string> paths;   // DragEnter, DragDrop
  std::string url;                  // PageLoad*, PageCommitted
  LoadError load_error = LoadError::Other;  // PageLoadFailed
  // CloseRequested: a handler sets this to keep the window.
  bool prevent_close = false;
};

// The web view's own editing commands, acting on the focused element.
enum class EditingCommand { Undo, Redo, Cut, Copy, Paste, SelectAll };

// The window's effective appearance.
enum class Theme { Light, Dark };

// A native window holding one web view; both share the label. Every member is
// called on the main thread.
class Window {
 public:
  virtual ~Window() = default;
  virtual const std::string& label() const = 0;

  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void minimize() = 0;
  // Restores a minimized window; nothing otherwise.
  virtual void unminimize() = 0;
  // Only when visible and not minimized: raises the window and gives it focus.
  virtual void set_focus() = 0;
  virtual void maximize() = 0;
  virtual void unmaximize() = 0;
  virtual void set_fullscreen(bool fullscreen) = 0;

  virtual bool is_visible() const = 0;
  virtual bool is_minimized() const = 0;
  virtual bool is_maximized() const = 0;
  virtual bool is_fullscreen() const = 0;
  virtual bool is_focused() const = 0;
  virtual std::string title() const = 0;
  virtual Size inner_size() const = 0;
  virtual Position outer_position() const = 0;
  virtual double scale_factor() const = 0;

  // The web view.
  virtual std::string url() const = 0;
  virtual void load_url(const std::string& url) = 0;
  virtual void reload() = 0;
  // Evaluates a script in the page's top frame; scripts run in the order sent.
  // The script runs only in the document the window shows as it is handed
  // over: if the web view has moved to another document by the time it gets
  // there, it does nothing.
  virtual void evaluate_script(const std::string& script) = 0;
  // Runs an editing command on the page's focused element.
  virtual void run_editing_command(EditingCommand command) = 0;
  // Shows the shell's own page `html` (a whole document, its style and script
  // inline, no subresources) in place of the page whose load of `failing_url`
  // failed. The engine loads it as a document of an opaque origin with the
  // address "about:blank": never of failing_url's origin nor of any scheme the
  // shell serves, so that it holds no Command rights, asks nothing as a trusted
  // origin, and url() reports "about:blank" while it shows. Its own load reports
  // no PageLoad* event. The page leaves by navigating (its "Try again" link
  // goes to failing_url) or by load_url().
  virtual void show_error_page(const std::string& html, const std::string& failing_url) = 0;

  // Geometry, in logical units like inner_size() and outer_position(): the
  // content area's top-left corner on the screen, and the size with the frame.
  virtual Position inner_position() const = 0;
  virtual Size outer_size() const = 0;
  virtual bool is_decorated() const = 0;
  virtual bool is_resizable() const = 0;
  virtual bool is_maximizable() const = 0;
  virtual bool is_minimizable() const = 0;
  virtual bool is_closable() const = 0;
  virtual bool is_enabled() const = 0;
  virtual bool is_always_on_top() const = 0;
  // The appearance the window is drawn with (the same source as ThemeChanged).
  virtual Theme theme() const = 0;
  // The web view's top-left corner inside the window, and its size.
  virtual Position webview_position() const = 0;
  virtual Size webview_size() const = 0;
  // Shows `menu` as the window's menu bar, above the web view; null removes it.
  virtual void set_menu_bar(MenuItem::Ptr menu) = 0;
  // The menu shown as the menu bar, or null.
  virtual MenuItem::Ptr menu_bar() const = 0;
  // Shows `menu` as a context menu over the window: at `at` (logical
  // coordinates of the window's content area) or, without it, at the pointer.
  virtual void popup_menu(MenuItem::Ptr menu, std::optional<Position> at) = 0;
};

using WindowEventSink = std::function<void(Window&, WindowEvent&)>;

}  // namespace quorva::platform
