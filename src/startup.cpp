#include "src/startup.hpp"

#include <cstdio>
#include <exception>
#include <optional>

#include "app/launch.hpp"
#include "app/main_window.hpp"
#include "app/menu_bar.hpp"
#include "app/offline_page.hpp"
#include "app/webview_policies.hpp"
#include "bridge/acl/access_data.hpp"
#include "bridge/bridge.hpp"
#include "bridge/protocol/names.hpp"
#include "bridge/protocol/transport.hpp"
#include "bridge/commands/resource_families.hpp"
#include "notifications/service.hpp"
#include "shortcuts/service.hpp"
#include "src/setup.hpp"

namespace quorva {
namespace {

void write_stderr_line(const std::string& line) {
  std::fputs(line.c_str(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// The configuration worker's body: builds everything the shell knows. An error
// or an exception ends the worker abnormally.
Result<std::shared_ptr<const app::Config>> build_built_in_configuration(app::ConfigInputs inputs) {
  auto config = app::build_config(std::move(inputs));
  if (!config) return std::unexpected(config.error());
  // The access data (Permission Manifests, Access List and Access Checker) is
  // built here, after the package information and before the whole is assembled.
  auto access = bridge::acl::build_access_data();
  if (!access) return std::unexpected(access.error());
  config->access = std::move(*access);
  return std::make_shared<const app::Config>(std::move(*config));
}

}  // namespace

// Start-up runs in a fixed order: the application; its services (notifications,
// then global shortcuts); the Setup Step; the window-event handler; the
// configuration, built on a worker thread of its own and joined; then the run,
// which installs the menu and the Command families, initialises the services
// and enters the event loop, whose first task is the setup phase.
int start(platform::Backend& backend, StartupInputs inputs) {
  auto diagnostics = inputs.diagnostics ? inputs.diagnostics : app::Diagnostics(write_stderr_line);
  auto trace = [&](std::string_view step) {
    if (inputs.hooks.trace) inputs.hooks.trace(step);
  };

  // The application, with the window shell's defaults.
  trace("create application");
  app::App application(backend, diagnostics);
  if (inputs.hooks.on_app) inputs.hooks.on_app(application);

  // The bridge's scheme is served once the configuration is known; the window
  // shell learns its name now.
  application.declare_scheme(std::string(bridge::protocol::kIpcScheme), bridge::protocol::ipc_scheme_options());

  // The notification service.
  trace("register service notification");
  application.register_service(notifications::make_service());

  // The global-shortcut service, with the Summon Shortcut Handler as its
  // application-level handler. The Summon Shortcut is registered by the Setup Step.
  trace("register service global-shortcut");
  application.register_service(shortcuts::make_service(summon_shortcut_handler));

  // The Setup Step.
  trace("set setup step");
  application.set_setup(setup_step);

  // The Window-Event Handler, applied to every window.
  trace("add window-event handler");
  application.add_window_event_handler(app::handle_window_event);
  // The web views' settings and their answers to the page's requests.
  app::install_webview_policies(application);
  // The Main Window's own page when the service cannot be reached.
  app::install_offline_page(application);

  // The configuration worker.
  trace("start configuration worker");
  std::optional<Result<std::shared_ptr<const app::Config>>> built;
  std::string abnormal;
  auto worker_body = [&] {
    try {
      if (inputs.hooks.in_config_worker) inputs.hooks.in_config_worker();
      built = build_built_in_configuration(std::move(inputs.config));
    } catch (const std::exception& e) {
      abnormal = e.what();
    } catch (...) {
      abnormal = "unknown failure";
    }
  };
  auto spawn = inputs.hooks.spawn_thread ? inputs.hooks.spawn_thread : platform::spawn_named_thread;
  auto worker = spawn(std::string(kConfigWorkerName), kConfigWorkerStackBytes, worker_body);
  if (!worker) {
    diagnostics("unable to create thread with 8MiB stack: " + worker.error().message);
    return 101;
  }

  // Join it; an abnormal end stops start-up before anything runs.
  (*worker)->join();
  trace("join configuration worker");
  if (built && !*built) abnormal = built->error().message;
  if (!built || !*built) {
    diagnostics("the generated context failed during creation: " + abnormal);
    return 101;
  }

  // The command line: join links open in the Main Window (in the running
  // instance, when there is one); anything else is named and left out.
  auto launch = app::read_launch_arguments(inputs.arguments, ***built, diagnostics);

  // Run: menu, Command families, services, then the event loop and the setup phase.
  trace("run");
  app::RunPlan plan;
  plan.hand_over = std::move(launch.links);
  plan.first_page = std::move(launch.first_page);
  plan.on_handover = [diagnostics](app::App& app, std::vector<std::string> uris) {
    app::open_handed_over(app, uris, diagnostics);
  };
  plan.install_menu = [&](app::App& app) -> Result<void> {
    trace("install default menu");
    return app.backend().set_application_menu(app::build_default_menu_bar(app.config()));
  };
  plan.register_families = [&](app::App&) -> Result<void> {
    trace("register command families");
    bridge::BridgeOptions options;
    options.scheme_calls = inputs.hooks.scheme_calls;
    auto bridge = bridge::Bridge::install(application, std::move(options));
    if (!bridge) return std::unexpected(bridge.error());
    if (auto ok = bridge::commands::add_resource_families(application); !ok) return ok;
    return {};
  };
  return application.run(std::move(**built), std::move(plan));
}

}  // namespace quorva
