#pragma once
// The window shell as the product sees it: one object per process that owns the
// event loop, the task pool, the windows and the OS services.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/event_loop.hpp"
#include "platform/hotkeys.hpp"
#include "platform/monitor.hpp"
#include "platform/network_monitor.hpp"
#include "platform/notifier.hpp"
#include "platform/probe.hpp"
#include "platform/result.hpp"
#include "platform/user_folders.hpp"
#include "platform/menu.hpp"
#include "platform/tray.hpp"
#include "platform/web.hpp"
#include "platform/window.hpp"

namespace quorva::platform {

// How the desktop knows the application: `id` names its program, its windows'
// class instance, its desktop entry and its name on the session bus; `name` is
// what people read.
struct AppIdentity {
  std::string id;
  std::string name;
};

// What claiming the application's name on the session bus found.
enum class InstanceRole {
  Primary,    // this process holds the name; later launches hand over to it
  Secondary,  // another instance holds it and has been asked to activate
  Alone,      // no session bus: every launch runs on its own
};

// Which of a page's calls to the shell travel as fetch() requests to a scheme
// the pages call (SchemeOptions::page_calls); the others go as messages.
enum class SchemeCalls {
  // Every call: the engine hands such requests over with their bodies and
  // answers with the handler's status and headers.
  AllCalls,
  // Only calls that carry bytes. The engine serves the requests, but each one
  // costs several times a message; raw bytes are cheaper as a request body
  // than as a message's text.
  ByteCalls,
  // No call: the engine refuses a page's fetch() to such a scheme, or gives its
  // handler no request body. (Not "None": X11's headers define that name.)
  NoCalls,
};

// What the engine's web views can do, where engines differ. Decided by the
// engine the program runs on, not only by the one it was built against.
struct EngineTraits {
  SchemeCalls scheme_calls = SchemeCalls::AllCalls;
};

// What a later launch hands to the primary instance: the addresses (URIs) it
// was started with, none for a plain launch.
using InstanceHandover = std::function<void(std::vector<std::string> uris)>;

class Backend {
 public:
  virtual ~Backend() = default;

  virtual EventLoop& loop() = 0;
  virtual EngineTraits engine_traits() const { return {}; }
  virtual TaskPool& tasks() = 0;

  // Names the application for the desktop; called once, before init().
  virtual void set_identity(AppIdentity) {}
  // Creates the event loop and the application state (the display connection).
  virtual Result<void> init() = 0;
  // Claims the application's id on the session bus, after init(). As the primary
  // instance, `on_handover` runs on the main thread each time another launch
  // hands over to this one, with the URIs that launch gave. As a secondary, this
  // launch hands `uris` over (org.freedesktop.Application: Open with the URIs,
  // Activate when there are none). The URIs come from any process on the
  // session bus: the receiver checks them.
  virtual InstanceRole claim_instance(std::vector<std::string> /*uris*/, InstanceHandover /*on_handover*/) {
    return InstanceRole::Alone;
  }
  // Names a custom URL scheme before init(), with how pages may use it. Every
  // scheme registered later must have been declared: an engine may fix its
  // schemes before its application object exists.
  virtual Result<void> declare_scheme(const std::string& /*scheme*/, SchemeOptions /*options*/) { return {}; }
  // Registers a custom URL scheme's handler for every web view created afterwards.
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

  // The connected displays, in the system's order. Main thread.
  virtual std::vector<Monitor> monitors() const = 0;
  // Where the mouse pointer is. Main thread.
  virtual PointF cursor_position() const = 0;
  // The user's standard folders.
  virtual const UserFolders& user_folders() const = 0;
  // The desktop's notification server; its reports reach `sink` on the main
  // thread. Main thread.
  virtual Result<std::unique_ptr<Notifier>> make_notifier(NotifierSink sink) = 0;
  // Whether `relative_path` (for example "applications/x.desktop") exists in one
  // of the user's data folders (XDG_DATA_HOME, then XDG_DATA_DIRS). Any thread.
  virtual bool data_file_exists(const std::string& relative_path) const = 0;
  // Menus. The application menu is the menu bar of every window created
  // afterwards; activations of every menu's items go to the one sink.
  virtual Result<void> set_application_menu(MenuItem::Ptr menu) = 0;
  virtual void set_menu_event_sink(MenuEventSink sink) = 0;
  // The application menu last set, or null.
  virtual MenuItem::Ptr current_application_menu() const = 0;

  // What the shell draws, read back from the toolkit, for tests.
  virtual Probe& probe() = 0;

  // The system's network monitor; its changes reach `sink` on the main thread.
  // Main thread.
  virtual Result<std::unique_ptr<NetworkMonitor>> make_network_monitor(NetworkSink sink) = 0;

  // Puts a status icon in the desktop's notification area. A desktop that shows
  // no such icons yet is no error: the icon waits and appears when one does.
  virtual Result<std::unique_ptr<Tray>> create_tray(TraySpec tray_spec) = 0;
};

}  // namespace quorva::platform
