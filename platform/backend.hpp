#pragma once
// The window shell as the product sees it: one object per process that owns the
// event loop, the task pool, the windows and the OS services.
#include <functional>
#include <memory>
#include <string>

#include "platform/event_loop.hpp"
#include "platform/hotkeys.hpp"
#include "platform/menu.hpp"
#include "platform/result.hpp"
#include "platform/tray.hpp"
#include "platform/web.hpp"
#include "platform/window.hpp"

namespace quorva::platform {

class Backend {
 public:
  virtual ~Backend() = default;

  virtual EventLoop& loop() = 0;
  virtual TaskPool& tasks() = 0;

  // Creates the event loop and the application state (the display connection).
  virtual Result<void> init() = 0;
  // Registers a custom URL scheme for every web view created afterwards.
  virtual Result<void> register_scheme(const std::string& scheme, SchemeOptions options, SchemeHandler handler) = 0;
  // Runs the event loop on the calling (main) thread. `on_ready` runs once, inside
  // the loop, when the application has finished launching. Returns the status
  // given to EventLoop::quit.
  virtual int run(std::function<void()> on_ready) = 0;

  // Creates a window with its web view, which starts loading window_spec.url at once.
  // Window events go to `sink`. The backend owns the window until the process ends.
  virtual Result<Window*> create_window(WindowSpec window_spec, WindowEventSink sink) = 0;

  // The OS hot-key service; events reach `sink` on the main thread.
  virtual Result<std::unique_ptr<HotKeyGrabber>> make_hotkey_grabber(HotKeySink sink) = 0;

  // Menus. The application menu is the menu bar of every window created
  // afterwards; activations of every menu's items go to the one sink.
  virtual Result<void> set_application_menu(MenuItem::Ptr menu) = 0;
  virtual void set_menu_event_sink(MenuEventSink sink) = 0;

  // Puts a status icon in the desktop's notification area. A desktop that shows
  // no such icons yet is no error: the icon waits and appears when one does.
  virtual Result<std::unique_ptr<Tray>> create_tray(TraySpec tray_spec) = 0;
};

}  // namespace quorva::platform
