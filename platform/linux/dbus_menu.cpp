/*
 * Mirrors a tree of menu items as a tree of libdbusmenu items and serves it on the bus. Each Node
 * pairs one item with its bus counterpart: building goes top down, and afterwards the item's
 * observer passes changes to the Node, which rewrites the affected properties or rebuilds its
 * children. Activations travel the other way, from the bus item's signal to the menu item and the
 * callbacks in menu_context(). The bus items are built before the server gets its root, and the
 * server is released before them.
 */
#include "platform/linux/dbus_menu.hpp"

#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>

#include <vector>

#include "platform/hotkeys.hpp"
#include "platform/linux/gobject_ptr.hpp"
#include "platform/linux/menu_support.hpp"
#include "platform/linux/png.hpp"

namespace quorva::platform::linux_backend {
namespace {

// The dbusmenu "shortcut" value: one key combination as modifier names and the key.
GVariant* shortcut_variant(const MenuAccelerator& accelerator) {
  const std::uint32_t key = accelerator_keysym(accelerator);
  // A key without a keysym yields null, which set_shortcut() turns into removing the property.
  if (!key) return nullptr;
  GVariantBuilder keys;
  g_variant_builder_init(&keys, G_VARIANT_TYPE("as"));
  static constexpr std::pair<std::uint32_t, const char*> kNames[] = {
      {kHotKeyControl, DBUSMENU_MENUITEM_SHORTCUT_CONTROL}, {kHotKeyAlt, DBUSMENU_MENUITEM_SHORTCUT_ALT},
      {kHotKeyShift, DBUSMENU_MENUITEM_SHORTCUT_SHIFT},     {kHotKeySuper, DBUSMENU_MENUITEM_SHORTCUT_SUPER}};
  for (const auto& [bit, name] : kNames)
    if (accelerator.modifiers & bit) g_variant_builder_add(&keys, "s", name);
  g_variant_builder_add(&keys, "s", keysym_name(key).c_str());
  // The property takes a list of combinations, so the single one is wrapped: Control and Shift
  // with a key become one inner array of three strings, the key last.
  GVariantBuilder all;
  g_variant_builder_init(&all, G_VARIANT_TYPE("aas"));
  g_variant_builder_add_value(&all, g_variant_builder_end(&keys));
  return g_variant_builder_end(&all);
}

// The observer and the signal handler both hold this Node's raw address, so a Node must stay where
// it was built. Children are therefore held by unique_ptr: growing the vector moves only the
// pointers.
struct Node {
  MenuItem::Ptr item;
  GObjectPtr<DbusmenuMenuitem> mi;
  std::uint64_t token = 0;
  bool updating = false;
  std::vector<std::unique_ptr<Node>> children;

  ~Node() {
    // Both registrations point at this Node, while the item and the bus item can outlive it
    // through other references. A zero token means build() never got as far as observing.
    if (token) item->unobserve(token);
    if (mi) g_signal_handlers_disconnect_by_data(mi.get(), this);
  }

  // Needs item to be set already. The root only carries children, so it gets no properties and no
  // activation handler.
  void build(bool root) {
    mi = GObjectPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
    if (!root) {
      set_properties();
      g_signal_connect(mi.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_activated), this);
    }
    build_children();
    token = item->observe([this](MenuItem&, MenuChange change) { on_change(change); });
  }

  void build_children() {
    for (const auto& child_item : item->children()) {
      if (!is_drawn(*child_item)) continue;
      auto child = std::make_unique<Node>();
      child->item = child_item;
      child->build(false);
      // The child is built first, so it joins the tree with its properties and its own subtree in
      // place.
      dbusmenu_menuitem_child_append(mi.get(), child->mi.get());
      children.push_back(std::move(child));
    }
  }

  void set_properties() {
    DbusmenuMenuitem* m = mi.get();
    const auto kind = item->kind();
    if (kind == MenuItemKind::Predefined && item->action() == PredefinedAction::Separator) {
      dbusmenu_menuitem_property_set(m, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
      // A separator carries its type alone; label, toggle state, shortcut and icon are left unset.
      return;
    }
    dbusmenu_menuitem_property_set(m, DBUSMENU_MENUITEM_PROP_LABEL, underscore_mnemonic_text(item->text()).c_str());
    dbusmenu_menuitem_property_set_bool(m, DBUSMENU_MENUITEM_PROP_ENABLED, item->enabled());
    if (kind == MenuItemKind::Check) {
      dbusmenu_menuitem_property_set(m, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
      set_checked();
    }
    if (kind == MenuItemKind::Submenu)
      dbusmenu_menuitem_property_set(m, DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY, DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
    set_shortcut();
    set_icon();
  }

  void set_checked() {
    dbusmenu_menuitem_property_set_int(mi.get(), DBUSMENU_MENUITEM_PROP_TOGGLE_STATE,
                                       item->checked() ? DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED
                                                       : DBUSMENU_MENUITEM_TOGGLE_STATE_UNCHECKED);
  }
  void set_shortcut() {
    GVariant* shortcut = item->accelerator() ? shortcut_variant(*item->accelerator()) : nullptr;
    // The removal matters on later changes: without it a cleared accelerator would stay on the bus
    // item.
    if (shortcut) dbusmenu_menuitem_property_set_variant(mi.get(), DBUSMENU_MENUITEM_PROP_SHORTCUT, shortcut);
    else dbusmenu_menuitem_property_remove(mi.get(), DBUSMENU_MENUITEM_PROP_SHORTCUT);
  }
  void set_icon() {
    auto png = item->image() ? encode_png(*item->image()) : std::vector<std::uint8_t>{};
    if (png.empty()) dbusmenu_menuitem_property_remove(mi.get(), DBUSMENU_MENUITEM_PROP_ICON_DATA);
    else dbusmenu_menuitem_property_set_byte_array(mi.get(), DBUSMENU_MENUITEM_PROP_ICON_DATA, png.data(), png.size());
    // An image wins over an icon name; a missing image, or one that encodes to nothing, falls back
    // to the name. The property not used is removed, so switching between them leaves no stale
    // value.
    if (png.empty() && item->icon_name())
      dbusmenu_menuitem_property_set(mi.get(), DBUSMENU_MENUITEM_PROP_ICON_NAME, item->icon_name()->c_str());
    else dbusmenu_menuitem_property_remove(mi.get(), DBUSMENU_MENUITEM_PROP_ICON_NAME);
  }

  void on_change(MenuChange change) {
    const bool is_root = item->kind() == MenuItemKind::Menu;
    switch (change) {
      case MenuChange::Text:
      case MenuChange::Enabled:
        if (!is_root) set_properties();
        break;
      case MenuChange::Checked:
        if (!updating && item->kind() == MenuItemKind::Check) set_checked();
        break;
      case MenuChange::Accelerator:
        if (!is_root) set_shortcut();
        break;
      case MenuChange::Icon:
        if (!is_root) set_icon();
        break;
      case MenuChange::Children:
        // The list is rebuilt whole, not compared. Bus items are detached while their Nodes still
        // hold them; clearing then destroys those Nodes and ends their observers.
        for (auto& child : children) dbusmenu_menuitem_child_delete(mi.get(), child->mi.get());
        children.clear();
        build_children();
        break;
    }
  }

  static void on_activated(DbusmenuMenuitem*, guint, gpointer data) {
    auto* self = static_cast<Node*>(data);
    MenuItem::Ptr item = self->item;  // what follows may rebuild this node
    switch (item->kind()) {
      case MenuItemKind::Submenu:
      case MenuItemKind::Menu:
        return;
      case MenuItemKind::Check:
        // Flipped before the callbacks below run, so they see the new state.
        item->set_checked(!item->checked());
        break;
      case MenuItemKind::Predefined:
        // Predefined actions go to run_action alone: activated() and the sink are skipped even
        // when no runner is set.
        if (auto& run = menu_context().run_action) run(*item);
        return;
      default:
        break;
    }
    item->activated();
    auto& sink = menu_context().activated;
    if (sink) sink(item->id());
  }
};

}  // namespace

struct DbusMenuRendering::State {
  Node root;
  GObjectPtr<DbusmenuServer> server;
};

DbusMenuRendering::DbusMenuRendering(MenuItem::Ptr root, const std::string& object_path)
    : state_(std::make_unique<State>()) {
  state_->root.item = std::move(root);
  state_->root.build(true);
  state_->server = GObjectPtr<DbusmenuServer>::adopt(dbusmenu_server_new(object_path.c_str()));
  dbusmenu_server_set_root(state_->server.get(), state_->root.mi.get());
}

DbusMenuRendering::~DbusMenuRendering() {
  // The server goes first: it takes the menu off the bus.
  state_->server = {};
}

}  // namespace quorva::platform::linux_backend
