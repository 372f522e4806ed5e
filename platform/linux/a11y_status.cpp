/*
 * Turns D-Bus property-change signals from the accessibility launcher into a plain callback.
 * Creating a watch connects to the session bus and subscribes; GLib then hands each matching
 * signal to a handler, which runs the callback if an accessibility flag is named. Destroying the
 * watch ends the subscription.
 */
#include "platform/linux/a11y_status.hpp"

#include <gio/gio.h>

#include <cstring>

#include "platform/linux/gobject_ptr.hpp"

namespace quorva::platform::linux_backend {
namespace {

constexpr const char* kLauncherName = "org.a11y.Bus";
constexpr const char* kLauncherPath = "/org/a11y/bus";
constexpr const char* kStatusInterface = "org.a11y.Status";

struct Listener {
  std::function<void()> changed;
};

bool names_a_flag(const gchar* name) {
  return std::strcmp(name, "IsEnabled") == 0 || std::strcmp(name, "ScreenReaderEnabled") == 0;
}

// PropertiesChanged(interface, changed, invalidated): only the status's two flags count.
void on_properties_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                           GVariant* parameters, gpointer data) {
  // g_variant_get needs a format that matches the value's type, so a signal of another shape is
  // dropped first.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
  GVariantIter* changed = nullptr;
  GVariantIter* invalidated = nullptr;
  const gchar* interface = nullptr;
  g_variant_get(parameters, "(&sa{sv}as)", &interface, &changed, &invalidated);
  // The two iterators are allocated by g_variant_get and need freeing, while interface is borrowed
  // from parameters.
  GlibPtr<GVariantIter, g_variant_iter_free> changed_owner(changed), invalidated_owner(invalidated);
  bool flag = false;
  if (std::strcmp(interface, kStatusInterface) == 0) {
    const gchar* name = nullptr;
    GVariant* value = nullptr;
    // The search stops at the first match, so a signal naming both flags calls back once. Each
    // value is a new reference, released within its own pass.
    while (!flag && g_variant_iter_next(changed, "{&sv}", &name, &value)) {
      flag = names_a_flag(name);
      g_variant_unref(value);
    }
    while (!flag && g_variant_iter_next(invalidated, "&s", &name)) flag = names_a_flag(name);
  }
  auto* listener = static_cast<Listener*>(data);
  if (flag && listener->changed) listener->changed();
}

// Ties the subscription to the object's lifetime. The Listener belongs to the subscription, not
// the watch, because GLib may run the destroy function after the destructor has returned.
class DbusA11yStatusWatch final : public A11yStatusWatch {
 public:
  DbusA11yStatusWatch(GObjectPtr<GDBusConnection> bus, std::function<void()> changed) : bus_(std::move(bus)) {
    subscription_ = g_dbus_connection_signal_subscribe(
        bus_.get(), kLauncherName, "org.freedesktop.DBus.Properties", "PropertiesChanged", kLauncherPath,
        kStatusInterface, G_DBUS_SIGNAL_FLAGS_NONE, on_properties_changed, new Listener{std::move(changed)},
        [](gpointer data) { delete static_cast<Listener*>(data); });
  }
  ~DbusA11yStatusWatch() override { g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_); }
  DbusA11yStatusWatch(const DbusA11yStatusWatch&) = delete;
  DbusA11yStatusWatch& operator=(const DbusA11yStatusWatch&) = delete;

 private:
  // Keeps the connection alive until the destructor has unsubscribed, since members are released
  // after its body.
  GObjectPtr<GDBusConnection> bus_;
  guint subscription_ = 0;
};

}  // namespace

// Connecting blocks the caller; on failure the error detail is discarded and changed is never
// called.
std::unique_ptr<A11yStatusWatch> watch_a11y_status(std::function<void()> changed) {
  auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return nullptr;
  return std::make_unique<DbusA11yStatusWatch>(std::move(bus), std::move(changed));
}

}  // namespace quorva::platform::linux_backend
