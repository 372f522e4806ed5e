/*
 * Takes the application from launch to exit status. The registration calls only store services,
 * hooks, schemes and trays; run() then declares the schemes, initialises the backend, settles
 * which instance carries on, runs the plan's hooks and the services' init, and enters the loop
 * with setup_phase() as its callback. That phase creates the configured windows and then runs the
 * setup step. Each window starts as a spec built from its record, passes through the web view
 * hooks and reports its events to dispatch_window_event(). The map from labels to windows is
 * guarded by a mutex, because lookups may come from other threads.
 */
#include "app/app.hpp"

#include <cmath>
#include <utility>

#include "app/asset_protocol.hpp"
#include "app/main_window.hpp"

namespace quorva::app {

App::App(platform::Backend& backend, Diagnostics diagnostics)
    : backend_(backend), diagnostics_(std::move(diagnostics)) {}

App::~App() = default;

void App::register_service(std::unique_ptr<Service> service) { services_.push_back(std::move(service)); }
void App::set_setup(SetupStep step) { setup_ = std::move(step); }
void App::add_window_event_handler(WindowEventHandler handler) {
  window_event_handlers_.push_back(std::move(handler));
}
void App::add_webview_hook(WebViewHook hook) { webview_hooks_.push_back(std::move(hook)); }
void App::declare_scheme(std::string scheme, platform::SchemeOptions options) {
  declared_schemes_.emplace_back(std::move(scheme), options);
}
void App::add_tray(std::unique_ptr<platform::Tray> tray) { trays_.push_back(std::move(tray)); }

int App::run(std::shared_ptr<const Config> config, RunPlan plan) {
  // config() dereferences this pointer without a check, so neither it nor create_window() may be
  // called before this assignment.
  config_ = std::move(config);
  first_page_ = std::move(plan.first_page);
  backend_.set_identity({config_->identity.identifier, config_->identity.product_name});
  bool handed_over = false;
  // Gathers the steps that can fail, so that one place below turns the first error into the
  // diagnostic line and status 101.
  auto before_loop = [&]() -> Result<void> {
    if (auto ok = backend_.declare_scheme(std::string(kAppProtocolScheme), platform::SchemeOptions{}); !ok) return ok;
    for (const auto& [scheme, options] : declared_schemes_)
      if (auto ok = backend_.declare_scheme(scheme, options); !ok) return ok;
    if (auto ok = backend_.init(); !ok) return ok;
    // A launch while another instance runs hands over to it: that one summons
    // its Main Window and this one ends.
    auto on_handover = [this, handler = plan.on_handover](std::vector<std::string> uris) {
      if (handler) handler(*this, std::move(uris));
      else summon(*this);
    };
    if (backend_.claim_instance(plan.hand_over, std::move(on_handover)) == platform::InstanceRole::Secondary) {
      // Being secondary is not an error, so the lambda returns success and this flag tells run()
      // to stop with status 0. The services have not been initialised at this point, which is why
      // that path does not call on_exit().
      handed_over = true;
      return {};
    }
    if (auto ok = register_asset_protocol(*this); !ok) return ok;
    // Both plan hooks are optional; calling an empty std::function would throw, hence the test.
    if (plan.install_menu)
      if (auto ok = plan.install_menu(*this); !ok) return ok;
    if (plan.register_families)
      if (auto ok = plan.register_families(*this); !ok) return ok;
    // Services start in registration order, and the first failure ends start-up with the service's
    // name put before its message.
    for (auto& service : services_)
      if (auto ok = service->init(*this); !ok)
        return fail(std::string(service->name()) + " failed to initialise: " + ok.error().message);
    return {};
  };
  if (auto ok = before_loop(); !ok) {
    diagnostics_("error while running QUORVA: " + ok.error().message);
    return 101;
  }
  if (handed_over) return 0;
  int status = backend_.run([this] { setup_phase(); });
  for (auto& service : services_) service->on_exit(*this);
  // The shell's native objects: the trays leave the desktop, menus report no more.
  trays_.clear();
  backend_.set_menu_event_sink({});
  return status;
}

void App::setup_phase() {
  auto setup = [&]() -> Result<void> {
    for (const auto& record : config_->windows) {
      if (!record.create) continue;
      // The first window that cannot be created ends the phase, so the setup step runs only when
      // each requested window exists.
      if (auto w = create_window(record); !w) return std::unexpected(w.error());
    }
    if (setup_) return setup_(*this);
    return {};
  };
  // This runs inside the event loop, where no status can be returned to run(), so a failure is
  // reported here and the loop is asked to quit with 101.
  if (auto ok = setup(); !ok) {
    diagnostics_("Failed to setup app: " + ok.error().message);
    backend_.loop().quit(101);
  }
}

void App::exit(int status) { backend_.loop().quit(status); }

platform::Window* App::window(std::string_view label) const {
  // The lock covers the lookup only. It does not keep the returned window alive.
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

std::vector<std::string> App::window_labels() const {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::string> labels;
  for (const auto& [label, w] : windows_) labels.push_back(label);
  return labels;
}

void App::with_window(std::string label, std::function<void(platform::Window&)> op) {
  // The lambda owns the label and the operation, so both outlive this call when it is posted. The
  // lookup happens when the lambda runs, so a window destroyed while the operation was queued is
  // skipped.
  auto run_op = [this, label = std::move(label), op = std::move(op)] {
    if (auto* w = window(label)) op(*w);
  };
  if (loop().is_main_thread()) run_op();
  else loop().post(std::move(run_op));
}

Result<platform::Window*> App::create_window(const WindowRecord& record) {
  // The lookup releases the mutex again before the hooks and the backend run. Holding it until the
  // insertion would deadlock a hook that calls window(), because std::mutex is not recursive.
  if (window(record.label)) return fail("a window labelled \"" + record.label + "\" already exists");
  auto window_spec = window_spec_from_record(record);
  // The exchange empties first_page_, so a Main Window created again later loads the address in
  // its record.
  if (record.label == kMainWindowLabel && first_page_) window_spec.url = *std::exchange(first_page_, std::nullopt);
  const Icon& icon = config_->default_window_icon;
  window_spec.icon = {static_cast<int>(icon.width), static_cast<int>(icon.height), icon.rgba};
  for (const auto& drawn : icon.drawn)
    window_spec.icon_sizes.push_back({static_cast<int>(drawn.size), static_cast<int>(drawn.size), drawn.rgba});
  // Hooks run in registration order after the address and icon are set, so they see those values
  // and can replace them.
  for (auto& hook : webview_hooks_) hook(*this, window_spec);
  // The callback captures this App by pointer, so the App must outlive the windows that report to
  // it.
  auto created = backend_.create_window(std::move(window_spec), [this](platform::Window& w, platform::WindowEvent& e) {
    dispatch_window_event(w, e);
  });
  if (!created) return created;
  std::lock_guard lock(windows_mutex_);
  windows_.emplace(record.label, *created);
  return created;
}

void App::dispatch_window_event(platform::Window& window, platform::WindowEvent& event) {
  // Handlers run before the label is removed, so a handler for Destroyed can still find the window
  // by its label. A handler must not add another one here, since growing the vector would
  // invalidate this loop.
  for (auto& handler : window_event_handlers_) handler(*this, window, event);
  // A destroyed window is found by its label no more.
  if (event.kind == platform::WindowEventKind::Destroyed) {
    std::lock_guard lock(windows_mutex_);
    // The pointer is compared as well as the label, so an entry that already belongs to another
    // window with the same label stays.
    if (auto it = windows_.find(window.label()); it != windows_.end() && it->second == &window) windows_.erase(it);
  }
}

platform::WindowSpec window_spec_from_record(const WindowRecord& r) {
  // Rounds to the nearest pixel with halves away from zero: 899.5 becomes 900 and -0.5 becomes -1.
  auto px = [](double v) { return static_cast<int>(std::lround(v)); };
  // An unset value stays unset rather than becoming 0, which would be a real position or limit.
  auto opt_px = [&](const std::optional<double>& v) { return v ? std::optional<int>(px(*v)) : std::nullopt; };
  platform::WindowSpec window_spec;
  window_spec.label = r.label;
  window_spec.title = r.title.value_or("QUORVA");
  window_spec.url = window_load_address(r.url);
  window_spec.width = px(r.width);
  window_spec.height = px(r.height);
  window_spec.min_width = opt_px(r.min_width);
  window_spec.min_height = opt_px(r.min_height);
  window_spec.max_width = opt_px(r.max_width);
  window_spec.max_height = opt_px(r.max_height);
  window_spec.x = opt_px(r.x);
  window_spec.y = opt_px(r.y);
  window_spec.center = r.center;
  window_spec.resizable = r.resizable;
  window_spec.decorations = r.decorations;
  window_spec.visible = r.visible;
  window_spec.focus = r.focus;
  window_spec.maximized = r.maximized;
  window_spec.fullscreen = r.fullscreen;
  window_spec.always_on_top = r.always_on_top;
  window_spec.skip_taskbar = r.skip_taskbar;
  window_spec.zoom_hotkeys = r.zoom_hotkeys_enabled;
  window_spec.drag_drop = r.drag_drop_enabled;
  window_spec.user_agent = r.user_agent;
  window_spec.maximizable = r.maximizable;
  window_spec.minimizable = r.minimizable;
  window_spec.closable = r.closable;
  // The record says whether scripts are disabled and the spec whether they are enabled, so the
  // flag is inverted.
  window_spec.javascript = !r.javascript_disabled;
  window_spec.incognito = r.incognito;
  return window_spec;
}

}  // namespace quorva::app
