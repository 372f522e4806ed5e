/*
 * Shows one tray icon per SniTray object on the session bus and passes clicks back to the program.
 * make_sni_tray picks an object path and a bus name, then start() exports the object, takes the
 * name and watches for the watcher; on_watcher_appeared does the actual registration later, from
 * the main loop. State lives in spec_: most setters store a value there and emit a signal, and
 * hosts then read the value back through property(). Calls from a host arrive in on_method and
 * leave as TrayEvents through spec_.on_event. The GDBus callbacks hold a raw pointer to the
 * object, so the destructor withdraws them before anything else.
 */
#include "platform/linux/sni_tray.hpp"

#include <gio/gio.h>

#include "platform/image.hpp"
#include "platform/process.hpp"
#include "platform/linux/dbus_menu.hpp"
#include "platform/linux/gobject_ptr.hpp"

namespace quorva::platform::linux_backend {
namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";

// GDBus checks incoming calls against this description before the callbacks run, so a method or
// property must be listed here as well as handled in on_method or property(), with the same types.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewMenu"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Builds the icon list as an array of (width, height, bytes), in the order given; no icons give an
// empty array. The result is a floating reference that the caller hands on to GDBus or to an
// enclosing variant.
GVariant* pixmaps(const std::vector<Image>& icons) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const auto& icon : icons) {
    auto argb = argb32_network_order(icon);
    // The bytes are copied into the variant, so argb may go away at the end of this round. The
    // "@ay" below takes the finished array as it is, and the builder takes over its floating
    // reference.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&builder, "(ii@ay)", static_cast<gint32>(icon.width), static_cast<gint32>(icon.height),
                          bytes);
  }
  return g_variant_builder_end(&builder);
}

// The element type is spelled out because an array without children has no element to infer it
// from.
GVariant* empty_pixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

class SniTray final : public Tray {
 public:
  // Members are initialised in declaration order, so path_ is ready when menu_path_ is built from
  // it: "/StatusNotifierItem/2" gives "/StatusNotifierItem/2/Menu". The bus connection gets a
  // reference of its own here.
  SniTray(TraySpec tray_spec, GDBusConnection* bus, std::string bus_name, std::string path)
      : spec_(std::move(tray_spec)), bus_(GObjectPtr<GDBusConnection>::retain(bus)), bus_name_(std::move(bus_name)),
        path_(std::move(path)), menu_path_(path_ + "/Menu") {}

  // Also runs after a start() that failed halfway, so each step checks whether there is something
  // to undo. The watch and the object go first, since both would otherwise call back into a
  // destroyed SniTray.
  ~SniTray() override {
    if (watch_) g_bus_unwatch_name(watch_);
    if (registration_) g_dbus_connection_unregister_object(bus_.get(), registration_);
    menu_.reset();
    // The name is given back only if start() got it. The reply is waited for, at most 2 seconds,
    // and its content does not matter.
    if (owns_name_) {
      GVariant* reply = g_dbus_connection_call_sync(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                    "org.freedesktop.DBus", "ReleaseName",
                                                    g_variant_new("(s)", bus_name_.c_str()), nullptr,
                                                    G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
      if (reply) g_variant_unref(reply);
    }
    // Waits until queued messages are written out, so that they are not lost if the process ends
    // right after.
    g_dbus_connection_flush_sync(bus_.get(), nullptr, nullptr);
  }

  // The object is exported before the name is requested, so a host that sees the name finds an
  // item behind it. On an error the steps already done stay in place, and the destructor undoes
  // them.
  Result<void> start() {
    GErrorPtr error;
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, error.out());
    if (!info) return fail(std::string("the tray item cannot be described: ") + error.get()->message);
    // GDBus keeps using this table after start() returns, hence static. The third entry, the
    // property setter, is null because the properties are read-only.
    static const GDBusInterfaceVTable vtable = {&SniTray::on_method, &SniTray::on_get_property, nullptr, {}};
    registration_ = g_dbus_connection_register_object(bus_.get(), path_.c_str(), info->interfaces[0], &vtable, this,
                                                      nullptr, error.out());
    // The registration holds its own reference to the interface description, so ours can go
    // whether or not the export worked.
    g_dbus_node_info_unref(info);
    if (!registration_) return fail(std::string("the tray item cannot be exported: ") + error.get()->message);
    if (spec_.menu) menu_ = std::make_unique<DbusMenuRendering>(spec_.menu, menu_path_);

    // Our own name, so hosts can tell the item apart and see it leave.
    GVariant* reply = g_dbus_connection_call_sync(
        bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", bus_name_.c_str(), 4u /* DBUS_NAME_FLAG_DO_NOT_QUEUE */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, error.out());
    if (!reply) return fail(std::string("the tray item's bus name cannot be owned: ") + error.get()->message);
    guint32 answer = 0;
    g_variant_get(reply, "(u)", &answer);
    g_variant_unref(reply);
    // With the do-not-queue flag, a name held by another connection is answered with 3 (exists)
    // instead of a place in the queue, and the start fails.
    if (answer != 1 /* primary owner */)
      return fail("the tray item's bus name " + bus_name_ + " is owned by another program");
    owns_name_ = true;

    // The callback runs if a watcher is there already and again each time one appears, which
    // registers the item anew after a panel restart. With no watcher on the bus start() still
    // succeeds; the item just stays unregistered.
    watch_ = g_bus_watch_name_on_connection(bus_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                            &SniTray::on_watcher_appeared, nullptr, this, nullptr);
    return {};
  }

  const std::string& id() const override { return spec_.id; }
  // The new icons must be stored before the signal goes out: NewIcon carries no data, and the host
  // answers it by reading IconPixmap again.
  void set_icons(std::vector<Image> icons) override {
    spec_.icons = std::move(icons);
    signal("NewIcon");
  }
  // Stored only: no property reports it and no signal is sent.
  void set_icon_as_template(bool as_template) override { spec_.icon_as_template = as_template; }
  void set_tooltip(std::optional<std::string> tooltip) override {
    spec_.tooltip = std::move(tooltip);
    signal("NewToolTip");
  }
  void set_title(std::optional<std::string> title) override {
    spec_.title = std::move(title);
    signal("NewTitle");
  }
  // The old rendering is destroyed before the new one is built, as both use menu_path_. A null
  // menu leaves no rendering, and the "Menu" property then reads "/".
  void set_menu(MenuItem::Ptr menu) override {
    menu_.reset();
    spec_.menu = std::move(menu);
    if (spec_.menu) menu_ = std::make_unique<DbusMenuRendering>(spec_.menu, menu_path_);
    signal("NewMenu");
  }
  // Sends no signal; a host sees the change when it next reads ItemIsMenu.
  void set_menu_on_left_click(bool on_left) override { spec_.menu_on_left_click = on_left; }
  // Does not use signal(), because NewStatus carries the new status as its argument.
  void set_status(TrayStatus status) override {
    spec_.status = status;
    g_dbus_connection_emit_signal(bus_.get(), nullptr, path_.c_str(), kItemInterface, "NewStatus",
                                  g_variant_new("(s)", status_text()), nullptr);
  }

 private:
  // Any status other than Active is reported as "Passive".
  const char* status_text() const { return spec_.status == TrayStatus::Active ? "Active" : "Passive"; }

  void signal(const char* name) {
    g_dbus_connection_emit_signal(bus_.get(), nullptr, path_.c_str(), kItemInterface, name, nullptr, nullptr);
  }

  // Answers from spec_ at the moment of the read, so nothing is cached here. The last line catches
  // the names not matched above with an empty string; a new property of another type therefore
  // needs its own branch, or its value would not match the introspection.
  GVariant* property(const std::string& name) const {
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(spec_.id.c_str());
    if (name == "Title") return g_variant_new_string(spec_.title.value_or("").c_str());
    if (name == "Status") return g_variant_new_string(status_text());
    if (name == "WindowId") return g_variant_new_int32(0);
    if (name == "IconPixmap") return pixmaps(spec_.icons);
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return empty_pixmaps();
    if (name == "ToolTip")
      return g_variant_new("(s@a(iiay)ss)", "", empty_pixmaps(), spec_.tooltip.value_or("").c_str(), "");
    // With no menu there is nothing to open on a click.
    if (name == "ItemIsMenu") return g_variant_new_boolean(spec_.menu && spec_.menu_on_left_click);
    // An object path cannot be an empty string, so "/" stands for no menu.
    if (name == "Menu") return g_variant_new_object_path(spec_.menu ? menu_path_.c_str() : "/");
    return g_variant_new_string("");  // the icon names and the movie: none, we send pixels
  }

  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                   GError**, gpointer data) {
    return static_cast<SniTray*>(data)->property(name);
  }

  // Turns a host's call into a TrayEvent. Scroll is answered but matches no entry of kEvents, so
  // it raises no event.
  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<SniTray*>(data);
    const std::string name = method;
    // The caller gets its empty reply before on_event runs, so a slow handler does not keep the
    // host waiting.
    g_dbus_method_invocation_return_value(invocation, nullptr);
    static const std::pair<const char*, TrayEventKind> kEvents[] = {
        {"Activate", TrayEventKind::Activate},
        {"SecondaryActivate", TrayEventKind::SecondaryActivate},
        {"ContextMenu", TrayEventKind::ContextMenu}};
    for (const auto& [event_name, kind] : kEvents) {
      if (name != event_name) continue;
      TrayEvent event{kind, {}};
      // The three methods in kEvents are all declared with two int32 arguments, which is what
      // "(ii)" relies on. A method with other arguments would need its own unpacking.
      g_variant_get(parameters, "(ii)", &event.position.x, &event.position.y);
      if (self->spec_.on_event) self->spec_.on_event(event);
    }
  }

  // The first item registers as, say, "org.kde.StatusNotifierItem-4211-1", the second as
  // "/StatusNotifierItem/2".
  static void on_watcher_appeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<SniTray*>(data);
    // Watchers look an item up by its bus name at the standard path; an item at
    // another path is registered by its path (on our connection).
    const std::string& what = self->path_ == kItemPath ? self->bus_name_ : self->path_;
    // Sent without waiting: there is no reply callback, so a refused registration goes unnoticed
    // here.
    g_dbus_connection_call(bus, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", what.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                           nullptr);
  }

  TraySpec spec_;
  GObjectPtr<GDBusConnection> bus_;
  std::string bus_name_;
  std::string path_;
  std::string menu_path_;
  // Zero in registration_ and watch_ means not set up, which the destructor relies on.
  guint registration_ = 0;
  guint watch_ = 0;
  bool owns_name_ = false;
  std::unique_ptr<DbusMenuRendering> menu_;
};

// Only ever counts up, even when a start fails or a tray is destroyed, so a new tray cannot get
// the path or name of one that is still alive.
int tray_count = 0;

}  // namespace

// Without a session bus it fails before a number is used up. In process 4211 the third tray gets
// the path "/StatusNotifierItem/3" and the name "org.kde.StatusNotifierItem-4211-3".
Result<std::unique_ptr<Tray>> make_sni_tray(TraySpec tray_spec) {
  GErrorPtr error;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out());
  if (!bus) return fail(std::string("the session bus cannot be reached: ") + error.get()->message);
  // g_bus_get_sync hands over a reference, which is dropped when this function returns; the tray
  // has retained its own by then.
  auto owned_bus = GObjectPtr<GDBusConnection>::adopt(bus);
  // The first item of the process sits at the standard path; later ones at their own.
  ++tray_count;
  std::string path = tray_count == 1 ? kItemPath : std::string(kItemPath) + "/" + std::to_string(tray_count);
  std::string bus_name = "org.kde.StatusNotifierItem-" + std::to_string(current_process_id()) + "-" + std::to_string(tray_count);
  auto tray = std::make_unique<SniTray>(std::move(tray_spec), bus, std::move(bus_name), std::move(path));
  // Returning here destroys the tray, which takes back whatever start() had already put on the
  // bus.
  if (auto ok = tray->start(); !ok) return std::unexpected(ok.error());
  return std::unique_ptr<Tray>(std::move(tray));
}

}  // namespace quorva::platform::linux_backend
