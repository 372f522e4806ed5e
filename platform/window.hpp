#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/menu.hpp"
#include "platform/web.hpp"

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
  std::optional<std::string> user_agent;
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
  PageLoadFinished,
  WebProcessTerminated,
};

struct WindowEvent {
  WindowEvent() = default;
  explicit WindowEvent(WindowEventKind k) : kind(k) {}

  WindowEventKind kind{};
  Size size;          // Resized, ScaleFactorChanged (new inner size)
  Position position;  // Moved, Drag*
  double scale_factor = 1.0;
  bool dark = false;                // ThemeChanged
  std::vector<std::string> paths;   // DragEnter, DragDrop
  std::string url;                  // PageLoad*
  // CloseRequested: a handler sets this to keep the window.
  bool prevent_close = false;
};

// The web view's own editing commands, acting on the focused element.
enum class EditingCommand { Undo, Redo, Cut, Copy, Paste, SelectAll };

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
  virtual void evaluate_script(const std::string& script) = 0;
  // Runs an editing command on the page's focused element.
  virtual void run_editing_command(EditingCommand command) = 0;

  // Shows `menu` as the window's menu bar, above the web view; null removes it.
  virtual void set_menu_bar(MenuItem::Ptr menu) = 0;
};

using WindowEventSink = std::function<void(Window&, WindowEvent&)>;

}  // namespace quorva::platform
