#include "platform/linux/hotkeys_portal.hpp"

#include <X11/Xlib.h>
#include <gio/gio.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/activation_token.hpp"
#include "platform/linux/gobject_ptr.hpp"
#include "platform/linux/hotkeys_x11.hpp"

namespace quorva::platform::linux_backend {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcutsInterface = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";
// Plain method calls time out after this.
constexpr int kCallTimeoutMs = 10000;
// A Request is answered once the user has confirmed the binding.
constexpr guint kAnswerTimeoutMs = 60000;

using VariantPtr = GlibPtr<GVariant, g_variant_unref>;
using ContextPtr = GlibPtr<GMainContext, g_main_context_unref>;

// The texts the system shows, the same as for a refused X grab.
std::string unknown_key(std::string_view code) {
  return "Unable to register hotkey: Unknown scancode for " + std::string(code);
}
std::string refused(std::string_view code) {
  return "Unable to register hotkey: RegisterEventHotKey failed for " + std::string(code);
}

constexpr std::pair<std::uint32_t, std::string_view> kTriggerModifiers[] = {
    {kHotKeyControl, "CTRL"},
    {kHotKeyAlt, "ALT"},
    {kHotKeyShift, "SHIFT"},
    {kHotKeySuper, "LOGO"},
};

// Readable name of a hot key for the desktop's shortcut settings ("Control+Shift+KeyR").
constexpr std::pair<std::uint32_t, std::string_view> kDescriptionModifiers[] = {
    {kHotKeyControl, "Control"},
    {kHotKeyAlt, "Alt"},
    {kHotKeyShift, "Shift"},
    {kHotKeySuper, "Super"},
};
std::string description(const HotKey& key) {
  std::string text;
  for (const auto& [bit, name] : kDescriptionModifiers)
    if (key.modifiers & bit) text.append(name).append("+");
  return text + key.code;
}

// A Request's Response, as the portal answers a method.
struct Response {
  guint32 code = 2;  // 0 success, 1 cancelled by the user, 2 other
  VariantPtr results;
};

class PortalHotKeyGrabber final : public HotKeyGrabber {
 public:
  PortalHotKeyGrabber(EventLoop& loop, HotKeySink sink, GObjectPtr<GDBusConnection> bus)
      : loop_(loop),
        sink_(std::move(sink)),
        bus_(std::move(bus)),
        wait_context_(g_main_context_new()) {
    // Presses arrive on the main thread's context (the one current here).
    signals_ = g_dbus_connection_signal_subscribe(bus_.get(), kPortalName, kShortcutsInterface, nullptr, kPortalPath,
                                                  nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &PortalHotKeyGrabber::on_signal,
                                                  this, nullptr);
    std::string unique = g_dbus_connection_get_unique_name(bus_.get());
    sender_ = unique.substr(unique.starts_with(':') ? 1 : 0);
    std::ranges::replace(sender_, '.', '_');
  }

  ~PortalHotKeyGrabber() override {
    g_dbus_connection_signal_unsubscribe(bus_.get(), signals_);
    for (const auto& b : bindings_) (void)close_session(b.session);
  }

  Result<void> grab(const HotKey& key) override {
    if (!loop_.is_main_thread()) return fail("hot keys are grabbed on the main thread only");
    if (find(key) != bindings_.end()) return {};
    const std::string trigger = portal_trigger(key);
    if (trigger.empty()) return fail(unknown_key(key.code));

    auto session = create_session();
    if (!session) return fail(refused(key.code));
    const std::string id = description(key);
    if (!bind(*session, id, trigger)) {
      (void)close_session(*session);
      return fail(refused(key.code));
    }
    bindings_.push_back(Binding{key, *session, id});
    return {};
  }

  Result<void> ungrab(const HotKey& key) override {
    if (!loop_.is_main_thread()) return fail("hot keys are grabbed on the main thread only");
    auto it = find(key);
    if (it == bindings_.end()) return {};
    const std::string session = it->session;
    bindings_.erase(it);
    if (!close_session(session)) return fail("Failed to unregister hotkey: " + key.code);
    return {};
  }

 private:
  struct Binding {
    HotKey key;
    std::string session;  // the portal session's object path
    std::string id;       // the shortcut's id within it
    bool held = false;
  };

  std::vector<Binding>::iterator find(const HotKey& key) {
    return std::ranges::find_if(bindings_, [&](const Binding& b) { return b.key == key; });
  }

  // Request and session tokens are unique per bus connection, which all grabbers
  // of the process share.
  static std::string next_token() {
    static unsigned tokens = 0;
    return "quorva" + std::to_string(++tokens);
  }

  // Calls a portal method that answers through a Request object and waits for
  // the answer. The handle token is in `options` under "handle_token"; the
  // Request's path follows from it, so the answer is listened for before the
  // call is made. Only the grabber's own context runs meanwhile: no other event
  // of the main thread is handled during a grab.
  std::optional<Response> request(const char* method, GVariant* parameters, const std::string& handle_token) {
    VariantPtr params(g_variant_ref_sink(parameters));
    Response response;
    bool answered = false;
    std::vector<guint> subscriptions;
    auto listen = [&](const std::string& path) {
      g_main_context_push_thread_default(wait_context_.get());
      subscriptions.push_back(g_dbus_connection_signal_subscribe(
          bus_.get(), kPortalName, kRequestInterface, "Response", path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* args, gpointer data) {
            auto* waiting = static_cast<std::pair<Response*, bool*>*>(data);
            if (*waiting->second || !g_variant_is_of_type(args, G_VARIANT_TYPE("(ua{sv})"))) return;
            GVariant* results = nullptr;
            g_variant_get(args, "(u@a{sv})", &waiting->first->code, &results);
            *waiting->first->results.out() = results;  // answered once: the slot is empty
            *waiting->second = true;
          },
          &waiting_, nullptr));
      g_main_context_pop_thread_default(wait_context_.get());
    };
    waiting_ = {&response, &answered};
    const std::string expected = "/org/freedesktop/portal/desktop/request/" + sender_ + "/" + handle_token;
    listen(expected);

    GErrorPtr error;
    VariantPtr reply(g_dbus_connection_call_sync(bus_.get(), kPortalName, kPortalPath, kShortcutsInterface, method,
                                                 params.get(), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE,
                                                 kCallTimeoutMs, nullptr, error.out()));
    if (reply) {
      const gchar* handle = nullptr;
      g_variant_get(reply.get(), "(&o)", &handle);
      if (expected != handle) listen(handle);  // a portal that names its Requests otherwise

      bool timed_out = false;
      GSource* timer = g_timeout_source_new(kAnswerTimeoutMs);
      g_source_set_callback(
          timer,
          [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
          },
          &timed_out, nullptr);
      g_source_attach(timer, wait_context_.get());
      while (!answered && !timed_out) g_main_context_iteration(wait_context_.get(), TRUE);
      g_source_destroy(timer);
      g_source_unref(timer);
    }
    for (guint id : subscriptions) g_dbus_connection_signal_unsubscribe(bus_.get(), id);
    // Let the unsubscriptions' clean-up run now rather than at the next grab.
    while (g_main_context_iteration(wait_context_.get(), FALSE)) {
    }
    waiting_ = {nullptr, nullptr};
    if (!answered) return std::nullopt;
    return response;
  }

  // A new portal session; its object path.
  std::optional<std::string> create_session() {
    const std::string token = next_token();
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token", g_variant_new_string(token.c_str()));
    auto response = request("CreateSession", g_variant_new("(a{sv})", &options), token);
    if (!response || response->code != 0 || !response->results) return std::nullopt;
    VariantPtr handle(g_variant_lookup_value(response->results.get(), "session_handle", nullptr));
    // Older portals answer with a string, newer ones with an object path.
    if (!handle || !(g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_STRING) ||
                     g_variant_is_of_type(handle.get(), G_VARIANT_TYPE_OBJECT_PATH)))
      return std::nullopt;
    return std::string(g_variant_get_string(handle.get(), nullptr));
  }

  // Binds one shortcut in `session`; whether the portal bound it (the user may
  // refuse, or leave it without a trigger).
  bool bind(const std::string& session, const std::string& id, const std::string& trigger) {
    if (!g_variant_is_object_path(session.c_str())) return false;
    const std::string token = next_token();
    GVariantBuilder shortcuts;
    g_variant_builder_init(&shortcuts, G_VARIANT_TYPE("a(sa{sv})"));
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&properties, "{sv}", "description", g_variant_new_string(id.c_str()));
    g_variant_builder_add(&properties, "{sv}", "preferred_trigger", g_variant_new_string(trigger.c_str()));
    g_variant_builder_add(&shortcuts, "(sa{sv})", id.c_str(), &properties);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    auto response = request("BindShortcuts",
                            g_variant_new("(oa(sa{sv})sa{sv})", session.c_str(), &shortcuts, "", &options), token);
    if (!response || response->code != 0 || !response->results) return false;
    VariantPtr bound(g_variant_lookup_value(response->results.get(), "shortcuts", G_VARIANT_TYPE("a(sa{sv})")));
    if (!bound) return false;
    GVariantIter iter;
    g_variant_iter_init(&iter, bound.get());
    const gchar* bound_id = nullptr;
    GVariant* bound_properties = nullptr;
    bool found = false;
    while (g_variant_iter_next(&iter, "(&s@a{sv})", &bound_id, &bound_properties)) {
      VariantPtr owned(bound_properties);
      if (id == bound_id) found = true;
    }
    return found;
  }

  bool close_session(const std::string& session) {
    if (!g_variant_is_object_path(session.c_str())) return false;
    GErrorPtr error;
    VariantPtr reply(g_dbus_connection_call_sync(bus_.get(), kPortalName, session.c_str(), kSessionInterface, "Close",
                                                 nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                                                 error.out()));
    return static_cast<bool>(reply);
  }

  static void on_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                        GVariant* args, gpointer self) {
    if (!g_variant_is_of_type(args, G_VARIANT_TYPE("(osta{sv})"))) return;
    const std::string_view name = signal;
    if (name != "Activated" && name != "Deactivated") return;
    static_cast<PortalHotKeyGrabber*>(self)->handle(name == "Activated", args);
  }

  // A press or release of a bound shortcut. A press repeats while the key is
  // held on some desktops; only the first one counts.
  void handle(bool pressed, GVariant* args) {
    const gchar* session = nullptr;
    const gchar* id = nullptr;
    guint64 timestamp = 0;
    GVariant* raw_options = nullptr;
    g_variant_get(args, "(&o&st@a{sv})", &session, &id, &timestamp, &raw_options);
    VariantPtr options(raw_options);
    auto it = std::ranges::find_if(bindings_, [&](const Binding& b) { return b.session == session && b.id == id; });
    if (it == bindings_.end() || it->held == pressed) return;
    it->held = pressed;
    const HotKey key = it->key;  // the sink may grab or ungrab
    if (!pressed) {
      sink_(key, HotKeyState::Released);
      return;
    }
    std::optional<std::string> token;
    const gchar* text = nullptr;
    if (g_variant_lookup(options.get(), "activation_token", "&s", &text) && text && *text) token = text;
    ScopedActivationToken held(std::move(token));
    sink_(key, HotKeyState::Pressed);
  }

  EventLoop& loop_;
  HotKeySink sink_;
  GObjectPtr<GDBusConnection> bus_;
  ContextPtr wait_context_;
  std::pair<Response*, bool*> waiting_{nullptr, nullptr};
  guint signals_ = 0;
  std::string sender_;
  std::vector<Binding> bindings_;
};

// Whether the bus has a portal that offers GlobalShortcuts (it answers with the
// interface's version).
bool has_global_shortcuts(GDBusConnection* bus) {
  GErrorPtr error;
  VariantPtr reply(g_dbus_connection_call_sync(bus, kPortalName, kPortalPath, "org.freedesktop.DBus.Properties", "Get",
                                               g_variant_new("(ss)", kShortcutsInterface, "version"),
                                               G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr,
                                               error.out()));
  return static_cast<bool>(reply);
}

}  // namespace

std::string portal_trigger(const HotKey& key) {
  const unsigned long keysym = x11_keysym_for_code(key.code);
  const char* name = keysym ? XKeysymToString(keysym) : nullptr;
  if (!name) return {};
  std::string trigger;
  for (const auto& [bit, modifier] : kTriggerModifiers)
    if (key.modifiers & bit) trigger.append(modifier).append("+");
  return trigger + name;
}

Result<std::unique_ptr<HotKeyGrabber>> make_portal_hotkey_grabber(EventLoop& loop, HotKeySink sink) {
  if (!loop.is_main_thread()) return fail("hot keys are grabbed on the main thread only");
  GErrorPtr error;
  auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
  if (!bus) return fail("global shortcuts need the session bus, and it could not be reached");
  if (!has_global_shortcuts(bus.get())) return fail("the desktop portal offers no global shortcuts");
  return std::unique_ptr<HotKeyGrabber>(
      std::make_unique<PortalHotKeyGrabber>(loop, std::move(sink), std::move(bus)));
}

}  // namespace quorva::platform::linux_backend
