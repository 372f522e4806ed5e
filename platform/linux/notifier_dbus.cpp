#include "platform/linux/notifier_dbus.hpp"

#include <gio/gio.h>

#include <string>
#include <utility>

#include "platform/linux/gobject_ptr.hpp"

namespace quorva::platform::linux_backend {
namespace {

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// What callbacks of the bus reach; they hold it weakly, so a reply or signal
// that arrives after the notifier ended does nothing. Main thread.
struct Shared {
  NotifierSink sink;
  // The unique name of the server that owns the notification name; empty while
  // there is none. Its signals are the only ones acted on once it is known.
  std::string owner;
  bool owner_known = false;

  void owner_is(const std::string& now) {
    const bool gone = !owner.empty() && owner != now;
    owner = now;
    owner_known = true;
    if (gone && sink.server_gone) sink.server_gone();
  }
};

// The user data of one Notify call.
struct PendingSend {
  std::weak_ptr<Shared> shared;
  SentCallback done;
};

// The user data of the signal subscription and of the name watch.
struct Subscription {
  std::weak_ptr<Shared> shared;
};

void on_server_appeared(GDBusConnection*, const gchar*, const gchar* owner, gpointer data) {
  if (auto shared = static_cast<Subscription*>(data)->shared.lock()) shared->owner_is(owner ? owner : "");
}

void on_server_vanished(GDBusConnection*, const gchar*, gpointer data) {
  if (auto shared = static_cast<Subscription*>(data)->shared.lock()) shared->owner_is("");
}

GVariant* hints_of(const NotificationContent& content) {
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  if (content.desktop_entry)
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(content.desktop_entry->c_str()));
  if (content.sound_name)
    g_variant_builder_add(&hints, "{sv}", "sound-name", g_variant_new_string(content.sound_name->c_str()));
  if (content.suppress_sound) g_variant_builder_add(&hints, "{sv}", "suppress-sound", g_variant_new_boolean(TRUE));
  return g_variant_builder_end(&hints);
}

GVariant* notify_parameters(const NotificationContent& content) {
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  for (const auto& a : content.actions) g_variant_builder_add(&actions, "s", a.c_str());
  return g_variant_new("(susss@as@a{sv}i)", content.app_name.c_str(), 0u, content.app_icon.c_str(),
                       content.summary.c_str(), content.body.c_str(), g_variant_builder_end(&actions),
                       hints_of(content), content.expire_timeout);
}

void on_notify_reply(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<PendingSend> pending(static_cast<PendingSend*>(data));
  GErrorPtr error;
  GVariant* raw = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
  GlibPtr<GVariant, g_variant_unref> reply(raw);
  if (pending->shared.expired() || !pending->done) return;
  if (!reply) {
    pending->done(fail(error ? error.get()->message : "the notification server did not answer"));
    return;
  }
  guint32 id = 0;
  g_variant_get(reply.get(), "(u)", &id);
  pending->done(id);
}

void on_signal(GDBusConnection*, const gchar* sender, const gchar* path, const gchar* interface,
               const gchar* member, GVariant* parameters, gpointer data) {
  auto shared = static_cast<Subscription*>(data)->shared.lock();
  if (!shared || g_strcmp0(path, kPath) != 0 || g_strcmp0(interface, kInterface) != 0) return;
  // Only the server that gave out our ids speaks about them.
  if (shared->owner_known && shared->owner != (sender ? sender : "")) return;
  const std::string name = member ? member : "";
  if (name == "ActionInvoked" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    guint32 id = 0;
    const gchar* key = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &key);
    if (shared->sink.action_invoked) shared->sink.action_invoked(id, key ? key : "");
  } else if (name == "NotificationClosed" && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    guint32 id = 0, reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    if (shared->sink.closed) shared->sink.closed(id, reason);
  }
}

class DbusNotifier final : public Notifier {
 public:
  explicit DbusNotifier(NotifierSink sink) : shared_(std::make_shared<Shared>()) {
    shared_->sink = std::move(sink);
    GErrorPtr error;
    bus_ = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!bus_) return;
    // No sender in the rule: the server's signals come from its unique name,
    // which the watch below follows; only ids of our own notifications are acted on.
    subscription_ = g_dbus_connection_signal_subscribe(
        bus_.get(), nullptr, kInterface, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_signal,
        new Subscription{shared_}, [](gpointer data) { delete static_cast<Subscription*>(data); });
    // A server that leaves (killed, restarted, replaced) takes the meaning of its ids along.
    watch_ = g_bus_watch_name_on_connection(bus_.get(), kName, G_BUS_NAME_WATCHER_FLAGS_NONE, on_server_appeared,
                                            on_server_vanished, new Subscription{shared_},
                                            [](gpointer data) { delete static_cast<Subscription*>(data); });
  }

  ~DbusNotifier() override {
    if (watch_ != 0) g_bus_unwatch_name(watch_);
    if (bus_ && subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
  }

  void send(const NotificationContent& content, SentCallback done) override {
    if (!bus_) {
      // Answered from the loop, like a reply, never from inside send().
      auto* pending = new PendingSend{shared_, std::move(done)};
      g_idle_add_full(
          G_PRIORITY_DEFAULT,
          [](gpointer data) -> gboolean {
            auto* p = static_cast<PendingSend*>(data);
            if (!p->shared.expired() && p->done) p->done(fail("there is no session bus"));
            return G_SOURCE_REMOVE;
          },
          pending, [](gpointer data) { delete static_cast<PendingSend*>(data); });
      return;
    }
    g_dbus_connection_call(bus_.get(), kName, kPath, kInterface, "Notify", notify_parameters(content),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notify_reply,
                           new PendingSend{shared_, std::move(done)});
  }

  void close(ServerNotificationId id) override {
    if (!bus_) return;
    // The answer (an error when the server forgot the id already) is not needed.
    g_dbus_connection_call(bus_.get(), kName, kPath, kInterface, "CloseNotification", g_variant_new("(u)", id),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }

 private:
  std::shared_ptr<Shared> shared_;
  GObjectPtr<GDBusConnection> bus_;
  guint subscription_ = 0;
  guint watch_ = 0;
};

}  // namespace

bool user_data_file_exists(const std::string& relative_path) {
  auto exists_in = [&](const gchar* folder) {
    GCharPtr path(g_build_filename(folder, relative_path.c_str(), nullptr));
    return g_file_test(path.get(), G_FILE_TEST_EXISTS) != FALSE;
  };
  if (exists_in(g_get_user_data_dir())) return true;
  for (const gchar* const* dir = g_get_system_data_dirs(); *dir; ++dir)
    if (exists_in(*dir)) return true;
  return false;
}

std::unique_ptr<Notifier> make_dbus_notifier(NotifierSink sink) { return std::make_unique<DbusNotifier>(std::move(sink)); }

}  // namespace quorva::platform::linux_backend
