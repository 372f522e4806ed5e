#pragma once
// The application object: the configuration, the windows by label, the services
// and the hooks that the shell's modules add to start-up and to every window.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/config.hpp"
#include "platform/backend.hpp"
#include "platform/result.hpp"

namespace quorva::app {

class App;

// A service registered at start-up. init() runs in "run" before the event loop;
// on_exit() when the loop has ended.
class Service {
 public:
  virtual ~Service() = default;
  virtual std::string_view name() const = 0;
  virtual Result<void> init(App& app) = 0;
  virtual void on_exit(App&) {}
};

using SetupStep = std::function<Result<void>(App&)>;
using WindowEventHandler = std::function<void(App&, platform::Window&, platform::WindowEvent&)>;
// Adds to the WindowSpec of every web view before it is created (scripts, handlers).
using WebViewHook = std::function<void(App&, platform::WindowSpec&)>;
using RunHook = std::function<Result<void>(App&)>;
// Receives the one line a fatal failure writes to standard error.
using Diagnostics = std::function<void(const std::string& line)>;

// What the primary instance does when a later launch hands over, with the
// URIs that launch was given (none for a plain launch). Main thread.
using HandoverHandler = std::function<void(App&, std::vector<std::string> uris)>;

// What "run" does before entering the event loop, in this order.
struct RunPlan {
  RunHook install_menu;       // the default application menu
  RunHook register_families;  // the built-in Command families
  // What this launch hands to an instance that already runs (its join links).
  std::vector<std::string> hand_over;
  // The Main Window's first address in place of the start address.
  std::optional<std::string> first_page;
  // A later launch handed over; null: Summon.
  HandoverHandler on_handover;
};

class App {
 public:
  App(platform::Backend& backend, Diagnostics diagnostics);
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  // Assembly, before run().
  void register_service(std::unique_ptr<Service> service);
  void set_setup(SetupStep step);
  void add_window_event_handler(WindowEventHandler handler);
  void add_webview_hook(WebViewHook hook);
  // Names a custom scheme whose handler is registered later, once the
  // configuration is known; run() hands every name to the window shell before
  // it starts (an engine may need its schemes before it exists). The app
  // protocol is always declared.
  void declare_scheme(std::string scheme, platform::SchemeOptions options);
  // Keeps a tray icon until the application ends (its exit handling releases it).
  void add_tray(std::unique_ptr<platform::Tray> tray);

  // Runs the application with the configuration and returns the exit status:
  // 101 after writing the fatal line when anything before the loop or the setup
  // phase fails, else the status given to exit().
  int run(std::shared_ptr<const Config> config, RunPlan plan);

  // Ends the event loop with `status`. Any thread.
  void exit(int status);

  platform::Backend& backend() { return backend_; }
  platform::EventLoop& loop() { return backend_.loop(); }
  const Config& config() const { return *config_; }
  std::shared_ptr<const Config> config_ptr() const { return config_; }

  // The window labelled `label`, or null. Any thread; the window itself is used
  // on the main thread only.
  platform::Window* window(std::string_view label) const;
  std::vector<std::string> window_labels() const;

  // Runs `op` on the window labelled `label` on the main thread: at once when
  // called there, else queued in order. Nothing happens when there is no such window.
  void with_window(std::string label, std::function<void(platform::Window&)> op);

  // Creates a window and its web view from a Window Record.
  Result<platform::Window*> create_window(const WindowRecord& record);

  template <class T>
  T* service() const {
    for (const auto& s : services_)
      if (auto* found = dynamic_cast<T*>(s.get())) return found;
    return nullptr;
  }

 private:
  void setup_phase();
  void dispatch_window_event(platform::Window& window, platform::WindowEvent& event);

  platform::Backend& backend_;
  Diagnostics diagnostics_;
  std::shared_ptr<const Config> config_;
  std::vector<std::unique_ptr<Service>> services_;
  std::vector<std::pair<std::string, platform::SchemeOptions>> declared_schemes_;
  SetupStep setup_;
  std::vector<WindowEventHandler> window_event_handlers_;
  std::vector<WebViewHook> webview_hooks_;
  mutable std::mutex windows_mutex_;
  std::map<std::string, platform::Window*, std::less<>> windows_;
  std::vector<std::unique_ptr<platform::Tray>> trays_;
  std::optional<std::string> first_page_;  // for the Main Window, once
};

// Maps a Window Record to what the window shell creates.
platform::WindowSpec window_spec_from_record(const WindowRecord& record);

}  // namespace quorva::app
