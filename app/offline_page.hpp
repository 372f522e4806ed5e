#pragma once
// The shell's own page for a Main Window that cannot reach the service, and its
// recovery: when the top-level load fails at the network level the window
// shows the page (the icon, "QUORVA can't reach the service", the address, the
// reason, "Try again") and tries the address again by itself: when the system
// reports a network, after a growing wait while it does not, and at once on
// Summon. "Try again" on the page loads the address itself. A TLS failure is
// never bypassed: the page says the connection is not secure and only the
// user (Summon, "Try again") or a change of network tries it again.
//
// The page holds no Command rights: the engine shows it as a document of an
// opaque origin ("about:blank"; see platform::Window::show_error_page), which
// the Access List never grants, and it is no address of the app protocol or of
// any origin, so no page can navigate to it. Its own content security policy
// also forbids it every fetch.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "app/app.hpp"

namespace quorva::app {

// The wait before automatic retry number `attempt` (0 for the first): 2 s,
// doubled each time, at most 60 s.
std::chrono::milliseconds retry_delay(unsigned attempt);

// The page for a failed load of `address` (escaped into it).
std::string render_offline_page(const std::string& address, platform::LoadError error);

// The reason shown for an error, in plain words.
std::string_view offline_reason(platform::LoadError error);

class OfflinePage final : public Service {
 public:
  struct Failure {
    std::string address;
    platform::LoadError error;
  };

  std::string_view name() const override { return "offline page"; }
  // From the first failure it shows, the page listens to the system's network
  // monitor; without one it still retries on its own schedule.
  Result<void> init(App& app) override;
  void on_exit(App& app) override;

  // The Main Window's load events.
  void on_window_event(platform::Window& window, platform::WindowEvent& event);
  // Loads the failed address again at once, unless a load is under way. Main thread.
  void retry_now();

  // The failure the Main Window shows now, if any.
  const std::optional<Failure>& failure() const { return failure_; }

 private:
  void retry();
  void watch_network();
  void network_changed(bool available);

  App* app_ = nullptr;
  std::unique_ptr<platform::NetworkMonitor> network_;
  std::optional<Failure> failure_;
  bool loading_ = false;
  unsigned attempt_ = 0;
  std::unique_ptr<platform::Timer> timer_;
};

// Registers the page's service and its handler of the Main Window's events.
void install_offline_page(App& app);

}  // namespace quorva::app
