#include "platform/qt/qt_backend.hpp"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QWebEngineProfile>
#include <QVersionNumber>
#include <QWebEngineUrlScheme>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <glib.h>
#include <vector>

#include "platform/linux/heap.hpp"
#include "platform/linux/hotkey_route.hpp"
#include "platform/linux/network_monitor_gio.hpp"
#include "platform/linux/notifier_dbus.hpp"
#include "platform/linux/page_screen_share.hpp"
#include "platform/linux/screen_share_portal.hpp"
#include "platform/linux/single_instance.hpp"
#include "platform/linux/sni_tray.hpp"
#include "platform/linux/xdg_user_folders.hpp"
#include "platform/qt/qt_internal.hpp"
#include "platform/qt/qt_loop.hpp"
#include "platform/qt/qt_menu.hpp"
#include "platform/qt/qt_probe.hpp"

namespace quorva::platform::qt_engine {

// --- The event loop.

void QtLoop::post(Task task) {
  std::lock_guard lock(mutex_);
  if (ended_) return;
  queue_.push_back(std::move(task));
  if (source_) return;
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, &QtLoop::drain, this, nullptr);
  source_ = g_source_attach(source, nullptr);
  g_source_unref(source);
}

gboolean QtLoop::drain(gpointer self_ptr) {
  auto* self = static_cast<QtLoop*>(self_ptr);
  std::deque<Task> tasks;
  {
    std::lock_guard lock(self->mutex_);
    tasks.swap(self->queue_);
    self->source_ = 0;
  }
  for (auto& task : tasks) task();
  return G_SOURCE_REMOVE;
}

void QtLoop::drop_source() {
  std::lock_guard lock(mutex_);
  if (source_) g_source_remove(source_);
  source_ = 0;
}

void QtLoop::quit(int status) {
  // The first request's status is the one run() returns: nothing cancels or
  // changes an exit.
  int none = kNoStatus;
  if (!status_.compare_exchange_strong(none, status)) return;
  // Ends the loop from the main thread, once it runs.
  post([this] {
    if (running_) QCoreApplication::exit(status_);
  });
}

int QtLoop::run(std::function<void()> on_ready) {
  post(std::move(on_ready));
  int ended_by = 0;
  if (status_ == kNoStatus) {
    running_ = true;
    ended_by = QCoreApplication::exec();
    running_ = false;
  }
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
    queue_.clear();
  }
  drop_source();
  // A loop that Qt itself ended, with no quit asked for, ends with Qt's status.
  return status_ == kNoStatus ? ended_by : status_.load();
}

namespace {

// The window shell's own diagnostics are not shown: Qt's messages (but the
// fatal ones, which end the process) and GLib's.
void quiet_qt(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtFatalMsg) return;
  std::fputs(message.toLocal8Bit().constData(), stderr);
  std::fputc('\n', stderr);
}
GLogWriterOutput drop_log(GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }

// The engine's flags. Its own log stays quiet; flags the user set come after
// ours and win.
constexpr const char* kFlagsVariable = "QTWEBENGINE_CHROMIUM_FLAGS";
constexpr const char* kQuietFlags = "--log-level=3 --disable-logging";
// A fake camera and microphone, for tests. (The engine's fake permission
// prompt is not used: it would grant every page, past the shell's policy.)
constexpr const char* kFakeCaptureFlags = "--use-fake-device-for-media-stream";

void add_engine_flags(const char* flags, bool before_users) {
  const QByteArray set = qgetenv(kFlagsVariable);
  QByteArray all = before_users ? QByteArray(flags) + (set.isEmpty() ? "" : " " + set)
                                : set + (set.isEmpty() ? "" : " ") + QByteArray(flags);
  qputenv(kFlagsVariable, all);
}

// The engine reads its settings from the environment once, as its first
// object is made (with the first window): a launch that hands over to the
// running instance never starts it. The first window decides whether capture
// devices are fake.
void prepare_engine(const AppIdentity& identity, const WindowSpec& window_spec) {
  // The engine's sandbox cannot start as root; for any other user it stays on.
  if (geteuid() == 0) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    const std::string name = identity.name.empty() ? "QUORVA" : identity.name;
    std::fputs((name + ": running as root, so the web engine's sandbox is off\n").c_str(), stderr);
  }
  // The engine builds its page's accessibility tree only while Qt's
  // accessibility is on, which follows the session's screen reader
  // (follow_screen_readers); without this it never builds one on Linux.
  qputenv("QTWEBENGINE_ENABLE_LINUX_ACCESSIBILITY", "1");
  add_engine_flags(kQuietFlags, true);
  if (window_spec.mock_capture_devices) add_engine_flags(kFakeCaptureFlags, false);
}

// Whether the Qt WebEngine library loaded at run time is at least
// major.minor: it names its version as "6.8.2".
[[maybe_unused]] bool running_engine_at_least(int major, int minor) {
  return QVersionNumber::fromString(QLatin1String(qWebEngineVersion())) >= QVersionNumber(major, minor);
}

}  // namespace

struct QtBackend::State {
  QtLoop loop;
  ThreadPool pool;
  bool initialised = false;
  AppIdentity identity;
  // QApplication keeps references to its arguments for its whole life.
  std::vector<std::string> args;
  std::vector<char*> argv;
  int argc = 0;
  std::unique_ptr<QApplication> app;
  std::unique_ptr<SessionInstance> instance;
  std::vector<std::string> declared;
  std::vector<std::string> schemes;  // registered
  std::unique_ptr<Profiles> profiles;
  // The windows not yet closed for good.
  std::vector<std::unique_ptr<Window>> windows;
  XdgUserFolders folders;
  MenuItem::Ptr application_menu;
  QtProbe probe;
  std::unique_ptr<A11yStatusWatch> screen_readers;
  // Where the desktop picks what is shared: the sharer every window's pages
  // share through, made with the first window that allows media streams.
  std::unique_ptr<ScreenSharer> sharer;
  std::optional<ScreenShareRoute> shares;
};

QtBackend::QtBackend() : state_(std::make_unique<State>()) {}

QtBackend::~QtBackend() {
  // Windows (with their pages) go before the profiles, the profiles before the
  // application, and all of them before the pool and the loop they may post to.
  state_->windows.clear();
  state_->shares.reset();
  state_->sharer.reset();
  state_->profiles.reset();
  state_->screen_readers.reset();
  state_->instance.reset();
  menu_context() = {};
  state_->app.reset();
}

EventLoop& QtBackend::loop() { return state_->loop; }
TaskPool& QtBackend::tasks() { return state_->pool; }
EngineTraits QtBackend::engine_traits() const {
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
  // From 6.7 a custom scheme's handler reads the request body and sets the
  // response's headers, and fetch() reaches a scheme that allows it; the
  // engine loaded at run time must be that new too. Only byte-carrying calls
  // take the scheme: a request costs the engine several times a message.
  if (running_engine_at_least(6, 7)) return EngineTraits{.scheme_calls = SchemeCalls::ByteCalls};
#endif
  // Before 6.7 a custom scheme's handler gets no request body and answers with
  // no headers, and fetch() cannot reach a custom scheme.
  return EngineTraits{.scheme_calls = SchemeCalls::NoCalls};
}

void QtBackend::set_identity(AppIdentity identity) {
  // The session services name the program as GLib knows it.
  if (!identity.id.empty()) g_set_prgname(identity.id.c_str());
  if (!identity.name.empty()) g_set_application_name(identity.name.c_str());
  state_->identity = std::move(identity);
}

InstanceRole QtBackend::claim_instance(std::vector<std::string> uris, InstanceHandover on_handover) {
  auto claim = claim_session_instance(state_->identity.id, std::move(uris), std::move(on_handover));
  state_->instance = std::move(claim.held);
  return claim.role;
}

Result<void> QtBackend::declare_scheme(const std::string& scheme, SchemeOptions options) {
  if (state_->initialised) return fail("the scheme " + scheme + " is declared after the window shell started");
  // The engine fixes its schemes before its application object exists.
  QWebEngineUrlScheme declared(QByteArray::fromStdString(scheme));
  declared.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  declared.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
  QWebEngineUrlScheme::Flags flags;
  if (options.secure) flags |= QWebEngineUrlScheme::SecureScheme;
  if (options.cors_enabled) flags |= QWebEngineUrlScheme::CorsEnabled;
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
  // Only a scheme that pages call is open to fetch(): the others (the Asset
  // Table's) behave as on every release.
  if (options.page_calls) flags |= QWebEngineUrlScheme::FetchApiAllowed;
#endif
  declared.setFlags(flags);
  QWebEngineUrlScheme::registerScheme(declared);
  state_->declared.push_back(scheme);
  return {};
}

Result<void> QtBackend::init() {
  if (state_->initialised) return {};
  g_log_set_writer_func(drop_log, nullptr, nullptr);
  qInstallMessageHandler(quiet_qt);
  // The engine runs its browser side in this process.
  map_large_blocks();
  // Qt opens the display as the application object is made, and ends the
  // process when it cannot: the shell checks first, as the other engine fails.
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!(platform && *platform) && !(x11 && *x11) && !(wayland && *wayland)) return fail("cannot open the display");

  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // The program name is the windows' class instance (WM_CLASS) and what desktop
  // entries match on; the class is the name people read.
  state_->args = {state_->identity.id.empty() ? std::string("quorva") : state_->identity.id};
  for (auto& arg : state_->args) state_->argv.push_back(arg.data());
  state_->argv.push_back(nullptr);
  state_->argc = static_cast<int>(state_->args.size());
  state_->app = std::make_unique<QApplication>(state_->argc, state_->argv.data());
  // The session services run on GLib's default main context, which Qt runs
  // only through its GLib event dispatcher.
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  if (!dispatcher || !QByteArray(dispatcher->metaObject()->className()).contains("Glib")) {
    state_->app.reset();
    return fail("Qt does not run the GLib main loop (its GLib event dispatcher is off, for example by "
                "QT_NO_GLIB), which the shell's desktop services need");
  }
  if (!state_->identity.name.empty()) QCoreApplication::setApplicationName(QString::fromStdString(state_->identity.name));
  // The Wayland app id.
  if (!state_->identity.id.empty()) QGuiApplication::setDesktopFileName(QString::fromStdString(state_->identity.id));
  // Windows are hidden, not closed, and the product decides when to end.
  QGuiApplication::setQuitOnLastWindowClosed(false);
  state_->profiles = std::make_unique<Profiles>(state_->loop);
  state_->screen_readers = follow_screen_readers();
  state_->initialised = true;
  return {};
}

Result<void> QtBackend::register_scheme(const std::string& scheme, SchemeOptions options, SchemeHandler handler) {
  if (!state_->initialised) return fail("the window shell is not initialised");
  if (std::find(state_->declared.begin(), state_->declared.end(), scheme) == state_->declared.end())
    return fail("the scheme " + scheme + " was not declared before the window shell started");
  state_->profiles->add_scheme(ServedScheme{scheme, options.page_calls}, std::move(handler));
  state_->schemes.push_back(scheme);
  return {};
}

int QtBackend::run(std::function<void()> on_ready) { return state_->loop.run(std::move(on_ready)); }

Result<Window*> QtBackend::create_window(WindowSpec window_spec, WindowEventSink sink) {
  if (!state_->initialised) return fail("the window shell is not initialised");
  if (state_->profiles->none_made()) prepare_engine(state_->identity, window_spec);
  QWebEngineProfile* profile = state_->profiles->for_window(window_spec);
  // A window is released as soon as it is closed for good.
  auto release = [state = state_.get()](Window& gone) {
    std::erase_if(state->windows, [&gone](const std::unique_ptr<Window>& w) { return w.get() == &gone; });
  };
  if (window_spec.media_streams && !state_->sharer && linux_backend::desktop_picks_screen_shares()) {
    // The desktop's grants are kept per origin in the application's data folder.
    const std::string folder = state_->identity.id.empty() ? std::string("quorva") : state_->identity.id;
    state_->sharer = linux_backend::make_portal_screen_sharer(
        state_->loop,
        linux_backend::RestoreTokenStore(std::string(g_get_user_data_dir()) + "/" + folder + "/screen-share-tokens"));
    state_->shares.emplace(ScreenShareRoute{state_->loop, *state_->sharer});
  }
  auto window = make_qt_window(profile, state_->schemes, std::move(window_spec), std::move(sink), std::move(release),
                               state_->shares ? &*state_->shares : nullptr, state_->application_menu);
  if (!window) return fail("the window could not be created");
  state_->windows.push_back(std::move(window));
  return state_->windows.back().get();
}

Result<std::unique_ptr<HotKeyGrabber>> QtBackend::make_hotkey_grabber(HotKeySink sink) {
  const bool wayland = QGuiApplication::platformName() == QLatin1String("wayland");
  return make_session_hotkey_grabber(state_->loop, std::move(sink), wayland);
}

std::vector<Monitor> QtBackend::monitors() const { return qt_monitors(); }
PointF QtBackend::cursor_position() const { return qt_cursor_position(); }
const UserFolders& QtBackend::user_folders() const { return state_->folders; }
Result<std::unique_ptr<Notifier>> QtBackend::make_notifier(NotifierSink sink) {
  return make_dbus_notifier(std::move(sink));
}
Result<std::unique_ptr<NetworkMonitor>> QtBackend::make_network_monitor(NetworkSink sink) {
  return make_gio_network_monitor(std::move(sink));
}

bool QtBackend::data_file_exists(const std::string& relative_path) const {
  return user_data_file_exists(relative_path);
}

Result<void> QtBackend::set_application_menu(MenuItem::Ptr menu) {
  if (!state_->initialised) return fail("the window shell is not initialised");
  if (menu && menu->kind() != MenuItemKind::Menu) return fail("the application menu must be a menu");
  // Menus end the loop through it (Quit).
  menu_context().quit = [this](int status) { state_->loop.quit(status); };
  menu_context().run_action = [](const MenuItem& item) { run_menu_action(item, nullptr); };
  state_->application_menu = std::move(menu);
  return {};
}

void QtBackend::set_menu_event_sink(MenuEventSink sink) { menu_context().activated = std::move(sink); }
MenuItem::Ptr QtBackend::current_application_menu() const { return state_->application_menu; }
Probe& QtBackend::probe() { return state_->probe; }

Result<std::unique_ptr<Tray>> QtBackend::create_tray(TraySpec tray_spec) {
  if (!state_->initialised) return fail("the window shell is not initialised");
  return make_sni_tray(std::move(tray_spec));
}

}  // namespace quorva::platform::qt_engine
