#include "platform/gtk/gtk_backend.hpp"

#include <gdk/gdkwayland.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "platform/gtk/gtk_internal.hpp"
#include "platform/linux/glib_loop.hpp"
#include "platform/linux/hotkey_route.hpp"
#include "platform/linux/network_monitor_gio.hpp"
#include "platform/linux/single_instance.hpp"
#include "platform/gtk/gtk_monitors.hpp"
#include "platform/gtk/gtk_probe.hpp"
#include "platform/linux/xdg_user_folders.hpp"
#include "platform/linux/notifier_dbus.hpp"
#include "platform/gtk/gtk_menu.hpp"
#include "platform/linux/sni_tray.hpp"

namespace quorva::platform::gtk_engine {
namespace {

// The window shell's own diagnostics are not shown.
GLogWriterOutput drop_log(GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }

}  // namespace

struct GtkBackend::State {
  GlibLoop loop;
  ThreadPool pool;
  bool initialised = false;
  AppIdentity identity;
  std::unique_ptr<SessionInstance> instance;
  // The windows not yet destroyed.
  std::vector<std::unique_ptr<Window>> windows;
  XdgUserFolders folders;
  // Web contexts by where they keep website data, each made when a window first
  // needs it; every registered scheme is served on each.
  struct Scheme {
    std::string name;
    SchemeOptions options;
    SchemeHandler handler;
  };
  std::vector<Scheme> schemes;
  std::map<std::pair<std::string, bool>, GObjectPtr<WebKitWebContext>> contexts;
  WebKitWebContext* context_for(const WindowSpec& window_spec) {
    auto& context = contexts[{window_spec.website_data_folder, window_spec.incognito}];
    if (!context) {
      context = make_web_context(window_spec.website_data_folder, window_spec.incognito);
      for (const auto& s : schemes) register_gtk_scheme(context.get(), loop, s.name, s.options, s.handler);
    }
    return context.get();
  }
  MenuItem::Ptr application_menu;
  GtkProbe probe;
};

GtkBackend::GtkBackend() : state_(std::make_unique<State>()) {}

GtkBackend::~GtkBackend() {
  // Windows go before the pool and the loop they may post to.
  state_->windows.clear();
  state_->instance.reset();
  menu_context() = {};
}

EventLoop& GtkBackend::loop() { return state_->loop; }
TaskPool& GtkBackend::tasks() { return state_->pool; }

void GtkBackend::set_identity(AppIdentity identity) {
  // The program name is the windows' class instance (WM_CLASS) and what desktop
  // entries match on; the class is the name people read.
  if (!identity.id.empty()) g_set_prgname(identity.id.c_str());
  if (!identity.name.empty()) g_set_application_name(identity.name.c_str());
  state_->identity = std::move(identity);
}

InstanceRole GtkBackend::claim_instance(std::vector<std::string> uris, InstanceHandover on_handover) {
  auto claim = claim_session_instance(state_->identity.id, uris, std::move(on_handover));
  state_->instance = std::move(claim.held);
  return claim.role;
}

namespace {
const gchar* accessible_application_name(AtkObject*) { return g_get_application_name(); }
}  // namespace

Result<void> GtkBackend::init() {
  if (state_->initialised) return {};
  g_log_set_writer_func(drop_log, nullptr, nullptr);
  // The window class is the name people read; it is given as the display is
  // opened, so that every window of the display carries it.
  std::string program = g_get_prgname() ? g_get_prgname() : "";
  std::string class_option = "--class=" + state_->identity.name;
  std::vector<char*> args = {program.data()};
  if (!state_->identity.name.empty()) args.push_back(class_option.data());
  args.push_back(nullptr);
  int argc = static_cast<int>(args.size()) - 1;
  char** argv = args.data();
  if (!gtk_init_check(&argc, &argv)) return fail("cannot open the display");
  // Screen readers name the application by its accessible root, which GTK
  // names after the program (the id above, which window classes and desktop
  // entries match) whatever it is told: the root answers with the
  // application's name instead, the name people read, as the other engine does.
  if (AtkObject* root = atk_get_root()) ATK_OBJECT_GET_CLASS(root)->get_name = &accessible_application_name;
  state_->initialised = true;
  return {};
}

Result<void> GtkBackend::register_scheme(const std::string& scheme, SchemeOptions options, SchemeHandler handler) {
  if (!state_->initialised) return fail("the window shell is not initialised");
  for (auto& [key, context] : state_->contexts)
    register_gtk_scheme(context.get(), state_->loop, scheme, options, handler);
  state_->schemes.push_back({scheme, options, std::move(handler)});
  return {};
}

int GtkBackend::run(std::function<void()> on_ready) { return state_->loop.run(std::move(on_ready)); }

Result<Window*> GtkBackend::create_window(WindowSpec window_spec, WindowEventSink sink) {
  if (!state_->initialised) return fail("the window shell is not initialised");
  WebKitWebContext* context = state_->context_for(window_spec);
  // A window is released as soon as GTK destroys it.
  auto release = [state = state_.get()](Window& gone) {
    std::erase_if(state->windows, [&gone](const std::unique_ptr<Window>& w) { return w.get() == &gone; });
  };
  auto window = make_gtk_window(context, std::move(window_spec), std::move(sink), std::move(release));
  if (!window) return fail("the window could not be created");
  if (state_->application_menu) window->set_menu_bar(state_->application_menu);
  state_->windows.push_back(std::move(window));
  return state_->windows.back().get();
}

}  // namespace quorva::platform::gtk_engine

namespace quorva::platform::gtk_engine {

Result<std::unique_ptr<HotKeyGrabber>> GtkBackend::make_hotkey_grabber(HotKeySink sink) {
  const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
  GdkDisplay* display = gdk_display_get_default();
  const bool wayland = wayland_display && *wayland_display && display && GDK_IS_WAYLAND_DISPLAY(display);
  return make_session_hotkey_grabber(state_->loop, std::move(sink), wayland);
}

}  // namespace quorva::platform::gtk_engine

namespace quorva::platform::gtk_engine {

std::vector<Monitor> GtkBackend::monitors() const { return gdk_monitors(); }
PointF GtkBackend::cursor_position() const { return gdk_cursor_position(); }
const UserFolders& GtkBackend::user_folders() const { return state_->folders; }
Result<std::unique_ptr<Notifier>> GtkBackend::make_notifier(NotifierSink sink) {
  return make_dbus_notifier(std::move(sink));
}

bool GtkBackend::data_file_exists(const std::string& relative_path) const {
  return user_data_file_exists(relative_path);
}

Result<std::unique_ptr<NetworkMonitor>> GtkBackend::make_network_monitor(NetworkSink sink) {
  return make_gio_network_monitor(std::move(sink));
}

}  // namespace quorva::platform::gtk_engine

namespace quorva::platform::gtk_engine {

Result<void> GtkBackend::set_application_menu(MenuItem::Ptr menu) {
  if (!state_->initialised) return fail("the window shell is not initialised");
  if (menu && menu->kind() != MenuItemKind::Menu) return fail("the application menu must be a menu");
  // Menus end the loop through it (Quit).
  menu_context().quit = [this](int status) { state_->loop.quit(status); };
  menu_context().run_action = [](const MenuItem& item) { run_menu_action(item, nullptr); };
  state_->application_menu = std::move(menu);
  return {};
}

void GtkBackend::set_menu_event_sink(MenuEventSink sink) { menu_context().activated = std::move(sink); }
MenuItem::Ptr GtkBackend::current_application_menu() const { return state_->application_menu; }
Probe& GtkBackend::probe() { return state_->probe; }

Result<std::unique_ptr<Tray>> GtkBackend::create_tray(TraySpec tray_spec) {
  if (!state_->initialised) return fail("the window shell is not initialised");
  return make_sni_tray(std::move(tray_spec));
}

}  // namespace quorva::platform::gtk_engine
