/*
 * Gets a screen share by taking the desktop portal through a fixed chain of asynchronous D-Bus
 * calls: read its properties, create a session, choose the source types, start the picker, then
 * fetch the PipeWire descriptor. step_ records where the chain stands, and each good answer starts
 * the next call. The three middle steps answer twice, with a method reply and with a Response
 * signal, and it is the signal that moves the chain on. Failures end in finish(), which closes the
 * portal session before the caller is told. Callbacks hold a bare pointer to the session, so
 * close() has to disarm them.
 */
#include "platform/linux/screencast_portal.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <algorithm>
#include <utility>

#include "platform/linux/glib_handles.hpp"
#include "platform/linux/gobject_ptr.hpp"

namespace quorva::platform::linux_backend {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kScreenCastInterface = "org.freedesktop.portal.ScreenCast";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";
// The cursor drawn into the frames (AvailableCursorModes bit).
constexpr std::uint32_t kCursorEmbedded = 2;
// Keep the grant until it is revoked (SelectSources "persist_mode").
constexpr std::uint32_t kPersistUntilRevoked = 2;
// Restore tokens and persist_mode came with this version.
constexpr std::uint32_t kRestoreVersion = 4;

using VariantPtr = GlibPtr<GVariant, g_variant_unref>;

ScreenCastError error(ScreenCastFailure kind, std::string message) { return {kind, std::move(message)}; }

// The steps of a share, in order.
enum class Step { Probe, CreateSession, SelectSources, Start, OpenRemote, Live, Over };

// The result is both the method name request() sends on the bus and the name put into error
// messages, so the strings must stay exact. Probe falls to the default.
const char* method_of(Step step) {
  switch (step) {
    case Step::CreateSession: return "CreateSession";
    case Step::SelectSources: return "SelectSources";
    case Step::Start: return "Start";
    case Step::OpenRemote: return "OpenPipeWireRemote";
    default: return "GetAll";
  }
}

// The caller owns this object and may destroy it from inside `done` or `closed`. Whatever leads to
// those callbacks must therefore touch no member afterwards, which is why the handlers leave with
// `return finish(...)`.
class PortalScreenCast final : public ScreenCastSession {
 public:
  PortalScreenCast(ScreenCastOptions options, std::function<void(ScreenCastResult)> done,
                   std::function<void()> closed)
      : options_(std::move(options)),
        done_(std::move(done)),
        closed_(std::move(closed)),
        cancellable_(GObjectPtr<GCancellable>::adopt(g_cancellable_new())) {
    GErrorPtr failure;
    // The only bus operation here that blocks; the rest answer through the main loop.
    bus_ = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, failure.out()));
    if (!bus_) {
      // The caller does not hold the session yet while the constructor runs, so `done` is put off
      // to an idle callback.
      fail_later(error(ScreenCastFailure::NoPortal, "screen sharing needs the session bus, and it could not be reached"));
      return;
    }
    std::string unique = g_dbus_connection_get_unique_name(bus_.get());
    // The portal builds Request paths from the caller's unique name without the colon and with
    // dots as underscores: ":1.42" becomes "1_42".
    sender_ = unique.substr(unique.starts_with(':') ? 1 : 0);
    std::ranges::replace(sender_, '.', '_');
    probe();
  }

  ~PortalScreenCast() override { close(); }

  void close() override {
    // The destructor comes here too, so a second close must do nothing.
    if (step_ == Step::Over) return;
    step_ = Step::Over;
    // Pending calls still get their callbacks, but with G_IO_ERROR_CANCELLED. Those callbacks
    // return on that error before they follow their pointer to this object, which may be gone by
    // then.
    g_cancellable_cancel(cancellable_.get());
    unlisten_request();
    timer_.remove();
    later_.remove();
    if (closed_signal_) g_dbus_connection_signal_unsubscribe(bus_.get(), std::exchange(closed_signal_, 0));
    // Both are sent at once; their answers are not waited for.
    if (!request_path_.empty()) send_close(request_path_, kRequestInterface);
    if (!session_path_.empty()) send_close(session_path_, kSessionInterface);
    request_path_.clear();
    session_path_.clear();
  }

  bool live() const override { return step_ == Step::Live; }

 private:
  // Passes no cancellable, since close() has already cancelled the shared one and the message
  // would be dropped with it. The callback gets no pointer to this object, which may not live
  // until the answer. A portal that is not running is not started just to be told to close.
  void send_close(const std::string& path, const char* interface) {
    if (!bus_ || !g_variant_is_object_path(path.c_str())) return;
    // The pending call holds the connection until the portal has answered: the
    // process's last reference may be this session's, and a connection that
    // ends drops what it has not sent yet.
    g_dbus_connection_call(
        bus_.get(), kPortalName, path.c_str(), interface, "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
        static_cast<int>(options_.call_timeout.count()), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
          VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr));
        },
        nullptr);
  }

  // Ends the share with `why`: the portal session is closed first, then `done`
  // is told. Nothing of this object is used after `done` runs.
  void finish(ScreenCastError why) {
    // Taken out first: `done` may destroy this object, and a function must not be destroyed while
    // it runs. It also leaves done_ empty, so it cannot run twice.
    auto done = std::move(done_);
    close();
    if (done) done(std::unexpected(std::move(why)));
  }

  void fail_later(ScreenCastError why) {
    pending_failure_ = std::move(why);
    later_ = SourceId(g_idle_add(
        [](gpointer self) -> gboolean {
          auto* me = static_cast<PortalScreenCast*>(self);
          // The source ends with this callback, so later_ is told before finish() reaches
          // later_.remove() in close().
          me->later_.done();
          me->finish(std::move(me->pending_failure_));
          return G_SOURCE_REMOVE;
        },
        this));
  }

  // A D-Bus error as the system shows it: a missing portal is told apart.
  ScreenCastError from_gerror(const GError* e, const char* method) {
    // `e` may be null: g_error_matches then gives false and the last return supplies its own
    // reason.
    if (g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
        g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
        g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
        g_error_matches(e, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT))
      return error(ScreenCastFailure::NoPortal, "the desktop portal offers no screen sharing");
    // GDBus reports this when the timeout given to the call runs out; the limit on waiting for a
    // Response is the timer in request().
    if (g_error_matches(e, G_IO_ERROR, G_IO_ERROR_TIMED_OUT))
      return error(ScreenCastFailure::Timeout, std::string("the desktop portal did not answer ") + method + " in time");
    return error(ScreenCastFailure::Failed,
                 std::string("the desktop portal's ") + method + " failed: " + (e ? e->message : "no reason given"));
  }

  // The interface's properties: its version, the source types and cursor modes it offers.
  void probe() {
    step_ = Step::Probe;
    // The reply type given here is checked by GDBus, so on_properties() can take child 0 of any
    // reply it gets.
    g_dbus_connection_call(
        bus_.get(), kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "GetAll",
        g_variant_new("(s)", kScreenCastInterface), G_VARIANT_TYPE("(a{sv})"), G_DBUS_CALL_FLAGS_NONE,
        static_cast<int>(options_.call_timeout.count()), cancellable_.get(),
        [](GObject* source, GAsyncResult* result, gpointer self) {
          GErrorPtr e;
          VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, e.out()));
          if (g_error_matches(e.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
          static_cast<PortalScreenCast*>(self)->on_properties(reply.get(), e.get());
        },
        this);
  }

  void on_properties(GVariant* reply, const GError* e) {
    if (!reply) return finish(from_gerror(e, "GetAll"));
    VariantPtr properties(g_variant_get_child_value(reply, 0));
    // A version that is absent, not a u or zero counts as a portal without ScreenCast.
    if (!g_variant_lookup(properties.get(), "version", "u", &version_) || version_ == 0)
      return finish(error(ScreenCastFailure::NoPortal, "the desktop portal offers no screen sharing"));
    // Stays at both kinds when the portal does not list its types, as a failed lookup leaves the
    // variable alone. An offer of 7 is cut to 3 (monitor and window); an offer of 4, virtual only,
    // is cut to 0 and ends the share.
    std::uint32_t types = kSourceMonitor | kSourceWindow;
    if (g_variant_lookup(properties.get(), "AvailableSourceTypes", "u", &types)) types &= kSourceMonitor | kSourceWindow;
    if (types == 0)
      return finish(error(ScreenCastFailure::NoPortal, "the desktop portal shares neither a monitor nor a window"));
    types_ = types;
    std::uint32_t cursors = 0;
    // An offer of 7 has bit 2 set and gives true; an offer of 1 gives false, and select_sources()
    // then leaves the cursor mode to the portal.
    if (g_variant_lookup(properties.get(), "AvailableCursorModes", "u", &cursors)) cursor_embedded_ = cursors & kCursorEmbedded;
    create_session();
  }

  static std::string next_token() {
    // Counted for the whole process, because sessions share one bus connection and so one sender
    // part: equal tokens would give two Requests the same path. There is no lock, as this runs on
    // the main thread only.
    static unsigned tokens = 0;
    return "quorva_cast" + std::to_string(++tokens);
  }

  // Calls a method that answers through a Request: its Response is listened
  // for (on the path the handle token gives) before the call goes out.
  void request(Step step, GVariant* parameters, const std::string& token, std::chrono::milliseconds timeout) {
    step_ = step;
    listen_request("/org/freedesktop/portal/desktop/request/" + sender_ + "/" + token);
    // Limits the wait for the Response, while call_timeout below limits the method reply. With the
    // defaults, Start must return its handle within 10 seconds, but the user has 300 seconds to
    // pick.
    timer_ = SourceId(g_timeout_add(
        static_cast<guint>(timeout.count()),
        [](gpointer self) -> gboolean {
          auto* me = static_cast<PortalScreenCast*>(self);
          me->timer_.done();
          me->finish(error(ScreenCastFailure::Timeout,
                           std::string("the desktop portal did not answer ") + method_of(me->step_) + " in time"));
          return G_SOURCE_REMOVE;
        },
        this));
    // The call's answer names the Request; it may come after the Response has
    // moved the share on, so it carries the step and the path it was made for.
    struct Call {
      // Not owned, and not to be followed once the call is cancelled.
      PortalScreenCast* self;
      Step step;
      std::string path;
    };
    g_dbus_connection_call(
        bus_.get(), kPortalName, kPortalPath, kScreenCastInterface, method_of(step), parameters, G_VARIANT_TYPE("(o)"),
        G_DBUS_CALL_FLAGS_NONE, static_cast<int>(options_.call_timeout.count()), cancellable_.get(),
        [](GObject* source, GAsyncResult* result, gpointer data) {
          // Taken over before anything else, so the cancelled path frees it too.
          std::unique_ptr<Call> call(static_cast<Call*>(data));
          GErrorPtr e;
          VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, e.out()));
          if (g_error_matches(e.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
          auto* me = call->self;
          if (!reply) return me->finish(me->from_gerror(e.get(), method_of(call->step)));
          // Borrowed from `reply`. Say the Response to CreateSession came first: step_ is now
          // SelectSources and request_path_ ends in quorva_cast2, while this call still carries
          // quorva_cast1. The handle is then stale, and listening on it would lose the Response
          // now awaited.
          const gchar* handle = nullptr;
          g_variant_get(reply.get(), "(&o)", &handle);
          // A portal that names its Requests otherwise (before version 0.9).
          if (me->step_ == call->step && me->request_path_ == call->path && call->path != handle)
            me->listen_request(handle);
        },
        new Call{this, step, request_path_});
  }

  // One Request is listened to at a time: the old subscription goes before the new path is stored.
  // close() later uses the same path to drop the Request.
  void listen_request(const std::string& path) {
    unlisten_request();
    request_path_ = path;
    response_signal_ = g_dbus_connection_signal_subscribe(
        bus_.get(), kPortalName, kRequestInterface, "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* args, gpointer self) {
          static_cast<PortalScreenCast*>(self)->on_response(args);
        },
        this, nullptr);
  }

  void unlisten_request() {
    if (response_signal_) g_dbus_connection_signal_unsubscribe(bus_.get(), std::exchange(response_signal_, 0));
  }

  // Ends the wait for the current step, then goes on to the next one if the portal agreed.
  void on_response(GVariant* args) {
    const char* method = method_of(step_);
    unlisten_request();
    timer_.remove();
    // A Request is over once it has responded, so close() must not send it a Close any more.
    request_path_.clear();
    // Checked by hand because a signal subscription names no argument type, and g_variant_get
    // needs a value that fits its format.
    if (!g_variant_is_of_type(args, G_VARIANT_TYPE("(ua{sv})")))
      return finish(error(ScreenCastFailure::BadAnswer,
                          std::string("the desktop portal answered ") + method + " with results of another type"));
    std::uint32_t code = 2;
    GVariant* raw = nullptr;
    g_variant_get(args, "(u@a{sv})", &code, &raw);
    VariantPtr results(raw);
    // Response codes: 0 goes on, 1 is the user's own refusal, and anything else is reported as a
    // failure of the method.
    if (code == 1) return finish(error(ScreenCastFailure::Cancelled, "the user cancelled the screen share"));
    if (code != 0)
      return finish(error(ScreenCastFailure::Failed, std::string("the desktop portal refused ") + method));
    // step_ still names the step that was answered; the handler called here moves it on.
    switch (step_) {
      case Step::CreateSession: return on_session(results.get());
      case Step::SelectSources: return start();
      case Step::Start: return on_started(results.get());
      default: return;
    }
  }

  void create_session() {
    const std::string token = next_token();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    // One token can serve both, as Requests and sessions live under different paths. The session's
    // path is not built from it but read from the Response.
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(token.c_str()));
    request(Step::CreateSession, g_variant_new("(a{sv})", &options), token, options_.call_timeout);
  }

  // Looked up without a type so that either form is found. The path must be valid, since the later
  // calls pack it as an "o" value.
  void on_session(GVariant* results) {
    VariantPtr handle(g_variant_lookup_value(results, "session_handle", nullptr));
    // Older portals answer with a string, newer ones with an object path.
    if (!handle ||
        !(g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_STRING) ||
          g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_OBJECT_PATH)) ||
        !g_variant_is_object_path(g_variant_get_string(handle.get(), nullptr)))
      return finish(error(ScreenCastFailure::BadAnswer, "the desktop portal answered CreateSession without a session"));
    session_path_ = g_variant_get_string(handle.get(), nullptr);
    // Subscribed before the next request goes out, so a session the desktop ends during the picker
    // is noticed as well.
    closed_signal_ = g_dbus_connection_signal_subscribe(
        bus_.get(), kPortalName, kSessionInterface, "Closed", session_path_.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer self) {
          static_cast<PortalScreenCast*>(self)->on_closed();
        },
        this, nullptr);
    select_sources();
  }

  // Sends only what the portal is known to take. A version 3 portal gets the handle token, types,
  // multiple and perhaps the cursor mode; version 4 also gets persist_mode and, if the caller has
  // a non-empty one, the restore token.
  void select_sources() {
    const std::string token = next_token();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "types", g_variant_new_uint32(types_));
    g_variant_builder_add(&options, "{sv}", "multiple", g_variant_new_boolean(FALSE));
    if (cursor_embedded_) g_variant_builder_add(&options, "{sv}", "cursor_mode", g_variant_new_uint32(kCursorEmbedded));
    if (version_ >= kRestoreVersion) {
      g_variant_builder_add(&options, "{sv}", "persist_mode", g_variant_new_uint32(kPersistUntilRevoked));
      if (options_.restore_token && !options_.restore_token->empty())
        g_variant_builder_add(&options, "{sv}", "restore_token", g_variant_new_string(options_.restore_token->c_str()));
    }
    request(Step::SelectSources, g_variant_new("(oa{sv})", session_path_.c_str(), &options), token,
            options_.call_timeout);
  }

  // The picker is open during this request, hence pick_timeout in place of call_timeout.
  void start() {
    const std::string token = next_token();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    request(Step::Start,
            g_variant_new("(osa{sv})", session_path_.c_str(), options_.parent_window.c_str(), &options), token,
            options_.pick_timeout);
  }

  // Fills the grant's streams and version; on_remote() adds the descriptor, and only then is the
  // grant handed out.
  void on_started(GVariant* results) {
    auto parsed = parse_screencast_start(results);
    if (!parsed) return finish(error(ScreenCastFailure::BadAnswer, parsed.error().message));
    grant_.start = std::move(*parsed);
    grant_.version = version_;
    open_remote();
  }

  // This method has no Request: its reply carries the result, so there is no Response to listen
  // for and no timer_, just the call's own timeout.
  void open_remote() {
    step_ = Step::OpenRemote;
    g_dbus_connection_call_with_unix_fd_list(
        bus_.get(), kPortalName, kPortalPath, kScreenCastInterface, "OpenPipeWireRemote",
        g_variant_new("(o@a{sv})", session_path_.c_str(), g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, static_cast<int>(options_.call_timeout.count()), nullptr,
        cancellable_.get(),
        [](GObject* source, GAsyncResult* result, gpointer self) {
          GErrorPtr e;
          GUnixFDList* raw_fds = nullptr;
          VariantPtr reply(
              g_dbus_connection_call_with_unix_fd_list_finish(G_DBUS_CONNECTION(source), &raw_fds, result, e.out()));
          // Adopted before the cancelled check, so the list and the descriptors in it are released
          // on that path too.
          auto fds = GObjectPtr<GUnixFDList>::adopt(raw_fds);
          if (g_error_matches(e.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;
          static_cast<PortalScreenCast*>(self)->on_remote(reply.get(), fds.get(), e.get());
        },
        this);
  }

  void on_remote(GVariant* reply, GUnixFDList* fds, const GError* e) {
    if (!reply) return finish(from_gerror(e, "OpenPipeWireRemote"));
    // An "h" value is not a descriptor but an index into the list sent along. With one descriptor,
    // index 0 is taken and index 1 is refused.
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    if (!fds || index < 0 || index >= g_unix_fd_list_get_length(fds))
      return finish(error(ScreenCastFailure::BadAnswer, "the desktop portal gave no PipeWire remote"));
    GErrorPtr dup_error;
    // g_unix_fd_list_get returns a duplicate, so the grant's descriptor stays open when the list
    // closes its own.
    UniqueFd fd(g_unix_fd_list_get(fds, index, dup_error.out()));
    if (!fd) return finish(error(ScreenCastFailure::Failed, "the PipeWire remote could not be taken"));
    grant_.pipewire = std::move(fd);
    // Set before `done` runs, so live() is already true inside it. The session stays subscribed to
    // Closed from here on.
    step_ = Step::Live;
    auto done = std::move(done_);
    if (done) done(std::move(grant_));
  }

  // The desktop ended the session.
  void on_closed() {
    // Read before close() changes step_. It decides who is told: before the grant it is `done`,
    // with a failure; after it, `closed`.
    const bool was_live = step_ == Step::Live;
    session_path_.clear();  // closed already: nothing to close
    if (!was_live) return finish(error(ScreenCastFailure::Failed, "the desktop ended the screen share"));
    // Moved to a local for the same reason as `done` in finish(): the callback may destroy this
    // object.
    auto closed = std::move(closed_);
    close();
    if (closed) closed();
  }

  ScreenCastOptions options_;
  std::function<void(ScreenCastResult)> done_;
  std::function<void()> closed_;
  // Shared by the calls of the chain and cancelled once, in close(); it is never reset, so a
  // session cannot be started again.
  GObjectPtr<GCancellable> cancellable_;
  GObjectPtr<GDBusConnection> bus_;
  std::string sender_;
  Step step_ = Step::Probe;
  std::uint32_t version_ = 0;
  std::uint32_t types_ = 0;
  bool cursor_embedded_ = false;
  // Non-empty only while a Request awaits its Response.
  std::string request_path_;
  // Empty until CreateSession has answered, and again once the session is closed; while set,
  // close() has a portal session to end.
  std::string session_path_;
  // For both subscription ids, 0 means not subscribed.
  guint response_signal_ = 0;
  guint closed_signal_ = 0;
  SourceId timer_;
  SourceId later_;
  // Keeps the reason between fail_later() and its idle callback.
  ScreenCastError pending_failure_;
  ScreenCastGrant grant_;
};

}  // namespace

std::unique_ptr<ScreenCastSession> open_screencast(ScreenCastOptions options,
                                                   std::function<void(ScreenCastResult)> done,
                                                   std::function<void()> closed) {
  // The constructor already sends the first call; its answer waits until the caller is back in the
  // main loop.
  return std::make_unique<PortalScreenCast>(std::move(options), std::move(done), std::move(closed));
}

}  // namespace quorva::platform::linux_backend
