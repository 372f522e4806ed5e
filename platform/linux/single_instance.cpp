/*
 * Lets one instance per session hold an application's D-Bus name, and passes later launches on to
 * it. claim_session_instance() exports an org.freedesktop.Application object, then asks for the
 * name: the launch that gets it keeps a HeldInstance, whose on_call() receives hand-overs, while a
 * launch that finds the name taken sends its URIs to the holder. The calls to the bus are
 * synchronous, so a claim can block for their timeouts.
 */
#include "platform/linux/single_instance.hpp"

#include <gio/gio.h>

#include "platform/linux/gobject_ptr.hpp"

namespace quorva::platform::linux_backend {
namespace {

// GDBus checks incoming arguments against this description, so on_call() can unpack those of Open
// without a check of its own.
constexpr const char* kApplicationInterface = R"xml(
<node>
  <interface name="org.freedesktop.Application">
    <method name="Activate"><arg type="a{sv}" name="platform_data" direction="in"/></method>
    <method name="Open">
      <arg type="as" name="uris" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
    <method name="ActivateAction">
      <arg type="s" name="action_name" direction="in"/>
      <arg type="av" name="parameter" direction="in"/>
      <arg type="a{sv}" name="platform_data" direction="in"/>
    </method>
  </interface>
</node>)xml";

// org.freedesktop.DBus.RequestName: flags and replies.
constexpr guint32 kDoNotQueue = 4;
// The replies that mean the name is held by this connection; the second comes when it had the name
// already. The reply 4 has nothing to do with the flag 4 above.
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;

using NodeInfoPtr = GlibPtr<GDBusNodeInfo, g_dbus_node_info_unref>;
using VariantPtr = GlibPtr<GVariant, g_variant_unref>;

// Holds the exported object and, once own() was called, the name; destroying it gives up both.
class HeldInstance final : public SessionInstance {
 public:
  HeldInstance(GObjectPtr<GDBusConnection> bus, InstanceHandover on_handover)
      : bus_(std::move(bus)), on_handover_(std::move(on_handover)) {}
  ~HeldInstance() override {
    // The object was registered with a bare `this`, so it must be gone before this instance is.
    if (registration_) g_dbus_connection_unregister_object(bus_.get(), registration_);
    // The session bus connection is shared in the process and may outlive this object, so dropping
    // bus_ alone would not free the name. The wait is limited to one second.
    if (owns_name_) {
      VariantPtr ignored(g_dbus_connection_call_sync(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                     "org.freedesktop.DBus", "ReleaseName",
                                                     g_variant_new("(s)", name_.c_str()), nullptr,
                                                     G_DBUS_CALL_FLAGS_NONE, 1000, nullptr, nullptr));
    }
  }

  // Registering takes its own reference to the interface description, so `node` may be freed on
  // return. An id of 0 means failure.
  bool export_object(const std::string& path) {
    GErrorPtr error;
    NodeInfoPtr node(g_dbus_node_info_new_for_xml(kApplicationInterface, error.out()));
    if (!node) return false;
    static const GDBusInterfaceVTable vtable = {&HeldInstance::on_call, nullptr, nullptr, {}};
    registration_ = g_dbus_connection_register_object(bus_.get(), path.c_str(), node.get()->interfaces[0], &vtable,
                                                      this, nullptr, nullptr);
    return registration_ != 0;
  }
  // Call only after the bus has granted the name, as the destructor releases it on the strength of
  // this.
  void own(std::string name) {
    name_ = std::move(name);
    owns_name_ = true;
  }
  GDBusConnection* bus() const { return bus_.get(); }

 private:
  // Every way in (Activate, Open, ActivateAction) is a hand-over; Open carries
  // the URIs the other launch was given.
  static void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    // Stays empty for Activate and ActivateAction; the name and parameter of an action are not
    // passed on.
    std::vector<std::string> uris;
    if (g_strcmp0(method, "Open") == 0) {
      GVariantIter* iter = nullptr;
      const gchar* uri = nullptr;
      // This format allocates the iterator, hence the free below. The strings it yields belong to
      // the message, so they are copied.
      g_variant_get(parameters, "(as@a{sv})", &iter, nullptr);
      while (g_variant_iter_loop(iter, "&s", &uri)) uris.emplace_back(uri);
      g_variant_iter_free(iter);
    }
    // Answered before the callback runs: the other launch is blocked waiting, and a slow handler
    // would make it take this instance for dead.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    auto* self = static_cast<HeldInstance*>(data);
    if (self->on_handover_) self->on_handover_(std::move(uris));
  }

  GObjectPtr<GDBusConnection> bus_;
  InstanceHandover on_handover_;
  guint registration_ = 0;
  std::string name_;
  bool owns_name_ = false;
};

// Hands `uris` to the instance holding `app_id` (Open), or asks it to come
// forward (Activate) when there are none; false when it does not answer.
bool hand_over_to_running_instance(GDBusConnection* bus, const std::string& app_id, const std::string& path,
                                   const std::vector<std::string>& uris) {
  GVariantBuilder platform_data;
  g_variant_builder_init(&platform_data, G_VARIANT_TYPE("a{sv}"));
  // Passes on the startup id this launch was given, under the key the Application interface uses
  // for it.
  if (const char* startup_id = g_getenv("DESKTOP_STARTUP_ID"))
    g_variant_builder_add(&platform_data, "{sv}", "desktop-startup-id", g_variant_new_string(startup_id));
  GVariant* parameters = nullptr;
  const char* method = "Activate";
  if (uris.empty()) {
    // g_variant_new uses up the builders, and the call below takes the floating result, so nothing
    // is freed here.
    parameters = g_variant_new("(a{sv})", &platform_data);
  } else {
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
    for (const auto& uri : uris) g_variant_builder_add(&list, "s", uri.c_str());
    parameters = g_variant_new("(asa{sv})", &list, &platform_data);
    method = "Open";
  }
  GErrorPtr error;
  // Only an instance that is already running should answer, so the bus is told not to start one.
  // An error or five seconds of silence gives a null reply, and so false.
  VariantPtr reply(g_dbus_connection_call_sync(bus, app_id.c_str(), path.c_str(), "org.freedesktop.Application",
                                               method, parameters, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000,
                                               nullptr, error.out()));
  return static_cast<bool>(reply);
}

}  // namespace

// Object paths allow no hyphen: "org.example.My-App" gives "/org/example/My_App". Both launches
// must derive the same path, or the hand-over misses the object.
std::string application_object_path(const std::string& app_id) {
  std::string path = "/";
  for (char c : app_id) path += (c == '.') ? '/' : (c == '-') ? '_' : c;
  return path;
}

InstanceClaim claim_session_instance(const std::string& app_id, const std::vector<std::string>& uris,
                                     InstanceHandover on_handover) {
  InstanceClaim claim;
  // This and the other early returns give back the claim as it was made, with nothing held and
  // nothing handed over.
  if (app_id.empty() || !g_dbus_is_name(app_id.c_str())) return claim;
  auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
  if (!bus) return claim;  // no session bus: this launch runs on its own
  const std::string path = application_object_path(app_id);

  // The object is there before the name, so a launch that sees the name finds it.
  auto held = std::make_unique<HeldInstance>(bus, std::move(on_handover));
  // Without the object hand-overs could not be received, so the name is not asked for.
  if (!held->export_object(path)) return claim;
  VariantPtr reply(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "RequestName",
                                               g_variant_new("(su)", app_id.c_str(), kDoNotQueue),
                                               G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                               nullptr));
  if (!reply) return claim;
  guint32 answer = 0;
  g_variant_get(reply.get(), "(u)", &answer);
  // With kDoNotQueue a taken name is refused at once, with the reply 3, and the code goes on to
  // the hand-over below.
  if (answer == kPrimaryOwner || answer == kAlreadyOwner) {
    held->own(app_id);
    claim.role = InstanceRole::Primary;
    claim.held = std::move(held);
    return claim;
  }
  // own() was never called on it, so this only unregisters the object and leaves the name with its
  // holder.
  held.reset();
  // Another instance holds the name. When it does not answer, this launch goes
  // on by itself (and meets whatever that instance holds, such as its hot key).
  if (hand_over_to_running_instance(bus.get(), app_id, path, uris)) claim.role = InstanceRole::Secondary;
  return claim;
}

}  // namespace quorva::platform::linux_backend
