/*
 * Turns the shell's menu data into GTK menus and carries out what is chosen in them. A
 * GtkMenuRendering builds a tree of Nodes, one per drawn item, and each Node observes its item so
 * that later data changes reach the existing widgets. In the other direction, a widget's
 * "activate" signal goes to its Node, which passes predefined actions to run_menu_action and
 * reports other items to the sink in menu_context(). Window actions end in run_window_action,
 * which finds the shell's Window through the key stored on the GTK window. Node addresses are
 * handed to GTK signals and to observers, so a Node must stay where it was allocated.
 */
#include "platform/gtk/gtk_menu.hpp"

#include <map>

#include "platform/hotkeys.hpp"
#include "platform/linux/gobject_ptr.hpp"
#include "platform/gtk/gtk_internal.hpp"

namespace quorva::platform::gtk_engine {
namespace {

// These ten actions need a target window. run_window_action has a branch for each of them, so the
// two must be changed together: an action listed only here would be sent there and do nothing.
bool is_window_action(PredefinedAction action) {
  switch (action) {
    case PredefinedAction::Copy: case PredefinedAction::Cut: case PredefinedAction::Paste:
    case PredefinedAction::SelectAll: case PredefinedAction::Undo: case PredefinedAction::Redo:
    case PredefinedAction::Minimize: case PredefinedAction::Maximize: case PredefinedAction::Fullscreen:
    case PredefinedAction::CloseWindow:
      return true;
    default:
      return false;
  }
}

// The shell's own windows (those carrying a Window), not dialogs or menus.
std::vector<GtkWindow*> shell_windows() {
  std::vector<GtkWindow*> windows;
  // GTK lists hidden toplevels too, which is how ShowAll finds the windows that Hide has hidden.
  // The list is the caller's to free, but its windows are not referenced, hence g_list_free
  // without unreferencing the elements.
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next)
    if (g_object_get_data(G_OBJECT(l->data), kWindowKey)) windows.push_back(GTK_WINDOW(l->data));
  g_list_free(all);
  return windows;
}

// Null when no shell window has the focus, for example while a dialog or another application is
// active; callers must allow for that.
GtkWindow* active_window() {
  for (GtkWindow* w : shell_windows())
    if (gtk_window_is_active(w)) return w;
  return nullptr;
}

// The About dialog that is open, if any: choosing About again brings it forward.
GtkWidget* open_about = nullptr;

// At most one About dialog exists. While it is open, a second call only presents it and ignores
// the new `about` and `parent`.
void show_about(const AboutMetadata& about, GtkWindow* parent) {
  if (open_about) {
    gtk_window_present(GTK_WINDOW(open_about));
    return;
  }
  GtkWidget* dialog = gtk_about_dialog_new();
  open_about = dialog;
  // GTK can destroy the dialog by itself, so the weak pointer resets open_about to null when the
  // dialog goes. Without it the next About would present a dead widget. It is registered after the
  // assignment because it tracks the object the variable already points to.
  g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&open_about));
  GtkAboutDialog* d = GTK_ABOUT_DIALOG(dialog);
  if (about.name) gtk_about_dialog_set_program_name(d, about.name->c_str());
  if (about.version) gtk_about_dialog_set_version(d, about.version->c_str());
  if (about.comments) gtk_about_dialog_set_comments(d, about.comments->c_str());
  if (about.copyright) gtk_about_dialog_set_copyright(d, about.copyright->c_str());
  if (about.license) gtk_about_dialog_set_license(d, about.license->c_str());
  if (about.website) gtk_about_dialog_set_website(d, about.website->c_str());
  if (about.website_label) gtk_about_dialog_set_website_label(d, about.website_label->c_str());
  if (!about.authors.empty()) {
    std::vector<const char*> names;
    for (const auto& a : about.authors) names.push_back(a.c_str());
    // GTK expects a null-terminated array. The pointers borrow from about.authors and need to last
    // only for the call, since GTK copies the strings.
    names.push_back(nullptr);
    gtk_about_dialog_set_authors(d, names.data());
  }
  if (about.icon) {
    const SharedImage& icon = *about.icon;
    if (GObjectPtr<GdkPixbuf> full =
            pixbuf_from_rgba(RgbaPixels{static_cast<int>(icon.width), static_cast<int>(icon.height), icon.rgba})) {
      GObjectPtr<GdkPixbuf> logo =
          GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_scale_simple(full.get(), 128, 128, GDK_INTERP_BILINEAR));
      // The dialog takes its own reference, so `logo` may be released at the end of the block.
      gtk_about_dialog_set_logo(d, logo.get());
    }
  } else {
    gtk_about_dialog_set_logo_icon_name(d, nullptr);
  }
  if (parent) gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER_ON_PARENT);
  // The dialog is not run modally, so nothing waits for it: the close button and the window's
  // close both emit "response", and the handler destroys the dialog.
  g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
  gtk_widget_show(dialog);
}

}  // namespace

void run_window_action(GtkWindow* gtk_window, PredefinedAction action) {
  using A = PredefinedAction;
  // The six editing actions are looked up here; the four that act on the window itself follow in
  // the chain below. Maximize and Fullscreen are toggles: on a maximized window, Maximize restores
  // it.
  static const std::map<A, EditingCommand> kEditing = {
      {A::Undo, EditingCommand::Undo}, {A::Redo, EditingCommand::Redo},   {A::Cut, EditingCommand::Cut},
      {A::Copy, EditingCommand::Copy}, {A::Paste, EditingCommand::Paste}, {A::SelectAll, EditingCommand::SelectAll}};
  auto* window = static_cast<Window*>(g_object_get_data(G_OBJECT(gtk_window), kWindowKey));
  if (!window) return;
  if (auto it = kEditing.find(action); it != kEditing.end()) window->run_editing_command(it->second);
  else if (action == A::Minimize) window->minimize();
  else if (action == A::Maximize) window->is_maximized() ? window->unmaximize() : window->maximize();
  else if (action == A::Fullscreen) window->set_fullscreen(!window->is_fullscreen());
  else if (action == A::CloseWindow) gtk_window_close(gtk_window);  // a close request, as from the title bar
}

void run_menu_action(const MenuItem& item, GtkWindow* window) {
  const auto action = item.action();
  if (!action) return;
  auto& context = menu_context();
  if (is_window_action(*action)) {
    // A menu that belongs to no window passes null, and the action then goes to whichever shell
    // window is active. With none active, the action is dropped.
    if (GtkWindow* target = window ? window : active_window()) run_window_action(target, *action);
    return;
  }
  auto windows = shell_windows();
  switch (*action) {
    case PredefinedAction::Quit:
      if (context.quit) context.quit(0);
      break;
    case PredefinedAction::Hide:
      for (GtkWindow* w : windows) gtk_widget_hide(GTK_WIDGET(w));
      break;
    case PredefinedAction::ShowAll:
    case PredefinedAction::BringAllToFront:
      // Presenting also shows a hidden window, so this undoes Hide.
      for (GtkWindow* w : windows) gtk_window_present(w);
      break;
    case PredefinedAction::About:
      show_about(item.about(), window ? window : active_window());
      break;
    default:  // Separator, HideOthers, Services: nothing to do on this desktop
      break;
  }
}

// Control with Shift, for example, gives GDK_SHIFT_MASK (1) | GDK_CONTROL_MASK (4) = 5. The bits
// are gathered in an int because combining C enum values yields an int in C++, and are cast back
// once at the end.
GdkAccelerator gdk_accelerator(const MenuAccelerator& accelerator) {
  GdkAccelerator out;
  out.key = accelerator_keysym(accelerator);  // GDK's key values are X keysyms
  int mods = 0;
  if (accelerator.modifiers & kHotKeyShift) mods |= GDK_SHIFT_MASK;
  if (accelerator.modifiers & kHotKeyControl) mods |= GDK_CONTROL_MASK;
  if (accelerator.modifiers & kHotKeyAlt) mods |= GDK_MOD1_MASK;
  if (accelerator.modifiers & kHotKeySuper) mods |= GDK_SUPER_MASK;
  out.modifiers = static_cast<GdkModifierType>(mods);
  return out;
}

// One rendered item (or the root) and its widgets. Child widgets belong to their
// GTK containers; the root's shell widget belongs to the rendering.
struct GtkMenuRendering::Node {
  MenuItem::Ptr item;
  GtkWindow* window = nullptr;
  GtkAccelGroup* accel_group = nullptr;
  // On the root this equals `menu`, and the methods below use that equality to skip what only a
  // real menu item has, such as a label or an accelerator.
  GtkWidget* widget = nullptr;  // the GtkMenuItem; for the root, the menu bar or menu
  GtkWidget* label = nullptr;   // the label of an icon item
  GtkWidget* image = nullptr;   // the image of an icon item
  // Null for items without a submenu, which therefore ignore Children changes.
  GtkWidget* menu = nullptr;    // the shell holding the children
  // What is registered in accel_group now; key 0 means nothing. It is kept because removal needs
  // the old key and modifiers after the item has already changed.
  GdkAccelerator applied{};
  std::uint64_t token = 0;
  // True while the check state is being synchronised between widget and item, so that the
  // "activate" GTK emits for a programmatic change is not taken for a user's choice.
  bool updating = false;
  std::vector<std::unique_ptr<Node>> children;
  std::vector<GtkWidget*> window_items;  // the Window menu's list of windows

  ~Node() {
    // The observer captures `this`, so it must be withdrawn before the Node goes. A token of 0
    // means watch() was never called.
    if (token) item->unobserve(token);
  }

  void build_item() {
    const auto kind = item->kind();
    if (kind == MenuItemKind::Predefined && item->action() == PredefinedAction::Separator) {
      widget = gtk_separator_menu_item_new();
    } else if (kind == MenuItemKind::Check) {
      widget = gtk_check_menu_item_new_with_mnemonic(underscore_mnemonic_text(item->text()).c_str());
      // Set before "activate" is connected below: changing the state emits that signal, and an
      // initially checked item would otherwise report itself as chosen.
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item->checked());
    } else if (kind == MenuItemKind::Icon) {
      widget = gtk_menu_item_new();
      GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
      image = gtk_image_new();
      label = gtk_accel_label_new("");
      gtk_label_set_text_with_mnemonic(GTK_LABEL(label), underscore_mnemonic_text(item->text()).c_str());
      gtk_label_set_mnemonic_widget(GTK_LABEL(label), widget);
      gtk_label_set_xalign(GTK_LABEL(label), 0.0);
      // Ties the label to the menu item so that it displays the item's accelerator, as the
      // built-in label of a plain item does.
      gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), widget);
      gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
      gtk_box_pack_end(GTK_BOX(box), label, TRUE, TRUE, 0);
      gtk_container_add(GTK_CONTAINER(widget), box);
      gtk_widget_show_all(box);
      update_image();
    } else {
      widget = gtk_menu_item_new_with_mnemonic(underscore_mnemonic_text(item->text()).c_str());
    }
    gtk_widget_set_sensitive(widget, item->enabled());
    if (kind == MenuItemKind::Submenu) {
      menu = gtk_menu_new();
      if (accel_group) gtk_menu_set_accel_group(GTK_MENU(menu), accel_group);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), menu);
      if (item->role() == MenuRole::Window) g_signal_connect(menu, "show", G_CALLBACK(on_window_menu_shown), this);
      build_children();
    } else {
      g_signal_connect(widget, "activate", G_CALLBACK(on_activate), this);
      apply_accelerator();
    }
    gtk_widget_show(widget);
  }

  void build_children() {
    for (const auto& child_item : item->children()) {
      // Undrawn items get no Node, so positions in `children` need not match positions in
      // item->children().
      if (!is_drawn(*child_item)) continue;
      auto child = std::make_unique<Node>();
      child->item = child_item;
      child->window = window;
      child->accel_group = accel_group;
      child->build_item();
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), child->widget);
      // Observation starts once the widgets exist, as on_change works on them.
      child->watch();
      children.push_back(std::move(child));
    }
  }

  void rebuild_children() {
    // Destroying an item's widget takes its submenu with it. The Nodes go afterwards, because each
    // still holds the widget pointer used here and its destructor touches no widget.
    for (auto& child : children) gtk_widget_destroy(child->widget);
    children.clear();
    // The window list must go too, or the new children would be appended after it; it returns the
    // next time the menu opens.
    clear_window_items();
    build_children();
  }

  void watch() {
    token = item->observe([this](MenuItem&, MenuChange change) { on_change(change); });
  }

  void on_change(MenuChange change) {
    switch (change) {
      case MenuChange::Text:
        if (!widget || widget == menu) break;
        if (label) gtk_label_set_text_with_mnemonic(GTK_LABEL(label), underscore_mnemonic_text(item->text()).c_str());
        else if (GTK_IS_MENU_ITEM(widget) && !GTK_IS_SEPARATOR_MENU_ITEM(widget))
          gtk_menu_item_set_label(GTK_MENU_ITEM(widget), underscore_mnemonic_text(item->text()).c_str());
        break;
      case MenuChange::Enabled:
        if (widget) gtk_widget_set_sensitive(widget, item->enabled());
        break;
      case MenuChange::Checked:
        if (widget && GTK_IS_CHECK_MENU_ITEM(widget)) {
          updating = true;
          gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item->checked());
          updating = false;
        }
        break;
      case MenuChange::Accelerator:
        apply_accelerator();
        break;
      case MenuChange::Icon:
        update_image();
        break;
      case MenuChange::Children:
        if (menu) rebuild_children();
        break;
    }
  }

  void apply_accelerator() {
    if (!accel_group || !widget || widget == menu) return;
    // The old key is removed first, even if the item now has none; otherwise both old and new keys
    // would activate it.
    if (applied.key) gtk_widget_remove_accelerator(widget, accel_group, applied.key, applied.modifiers);
    applied = {};
    if (!item->accelerator()) return;
    GdkAccelerator a = gdk_accelerator(*item->accelerator());
    if (!a.key) return;
    gtk_widget_add_accelerator(widget, "activate", accel_group, a.key, a.modifiers, GTK_ACCEL_VISIBLE);
    applied = a;
  }

  void update_image() {
    if (!image) return;
    GObjectPtr<GdkPixbuf> pixbuf;
    if (item->image()) {
      GObjectPtr<GdkPixbuf> full = pixbuf_from_rgba(*item->image());
      if (full) pixbuf = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_scale_simple(full.get(), 16, 16, GDK_INTERP_BILINEAR));
    }
    // Pixels win over a themed icon name. Pixels that give no pixbuf fall back to the name, and
    // with neither the image is cleared so that no earlier icon stays.
    if (pixbuf) gtk_image_set_from_pixbuf(GTK_IMAGE(image), pixbuf.get());
    else if (item->icon_name()) gtk_image_set_from_icon_name(GTK_IMAGE(image), item->icon_name()->c_str(), GTK_ICON_SIZE_MENU);
    else gtk_image_clear(GTK_IMAGE(image));
  }

  void clear_window_items() {
    for (GtkWidget* w : window_items) gtk_widget_destroy(w);
    window_items.clear();
  }

  static void on_activate(GtkMenuItem*, gpointer data) {
    auto* self = static_cast<Node*>(data);
    if (self->updating) return;
    // The item may be rebuilt by what follows: keep what is needed.
    MenuItem::Ptr item = self->item;
    if (item->kind() == MenuItemKind::Check) {
      self->updating = true;
      // GTK has already toggled the widget when this handler runs, so the new state is copied to
      // the item. Its observers then bring other renderings of the same item into line.
      item->set_checked(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(self->widget)));
      self->updating = false;
    }
    if (item->kind() == MenuItemKind::Predefined) {
      run_menu_action(*item, self->window);
      return;
    }
    // From here on only `item` is used, since the callback may change the menu and destroy this
    // Node. Predefined items have returned above and never reach the sink.
    item->activated();
    auto& sink = menu_context().activated;
    if (sink) sink(item->id());
  }

  // The Window menu ends with the list of open windows, fresh each time it opens.
  static void on_window_menu_shown(GtkWidget*, gpointer data) {
    auto* self = static_cast<Node*>(data);
    // Removes the previous opening's entries. A menu with 3 items and 2 open windows shows 3 + 1
    // separator + 2 = 6 rows; at the next opening the last 3 are destroyed and made anew.
    self->clear_window_items();
    auto windows = shell_windows();
    if (windows.empty()) return;
    GtkWidget* separator = gtk_separator_menu_item_new();
    gtk_widget_show(separator);
    gtk_menu_shell_append(GTK_MENU_SHELL(self->menu), separator);
    self->window_items.push_back(separator);
    for (GtkWindow* w : windows) {
      const char* title = gtk_window_get_title(w);
      GtkWidget* entry = gtk_menu_item_new_with_label(title ? title : "");
      // Connecting with the window as the object drops the handler when the window is destroyed,
      // so an entry left from an earlier opening cannot present a dead window.
      g_signal_connect_object(entry, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer target) {
                                gtk_window_present(GTK_WINDOW(target));
                              }),
                              w, G_CONNECT_DEFAULT);
      gtk_widget_show(entry);
      gtk_menu_shell_append(GTK_MENU_SHELL(self->menu), entry);
      self->window_items.push_back(entry);
    }
  }
};

GtkMenuRendering::GtkMenuRendering(MenuItem::Ptr root, Shell shell, GtkWindow* window, GtkAccelGroup* accel_group)
    : root_(std::make_unique<Node>()) {
  root_->item = std::move(root);
  root_->window = window;
  root_->accel_group = accel_group;
  shell_ = GObjectPtr<GtkWidget>::sink(shell == Shell::Bar ? gtk_menu_bar_new() : gtk_menu_new());
  root_->menu = shell_.get();
  // Marks this Node as the root. It skips build_item, so it has no label, accelerator or
  // "activate" handler of its own.
  root_->widget = root_->menu;
  // A menu bar has no such setter; its items use the group through apply_accelerator, and its
  // submenus are given it in build_item.
  if (shell == Shell::Popup && accel_group) gtk_menu_set_accel_group(GTK_MENU(root_->menu), accel_group);
  root_->build_children();
  root_->watch();
  gtk_widget_show(root_->menu);
}

GtkMenuRendering::~GtkMenuRendering() {
  root_.reset();  // stops following the data first
  // Destroyed explicitly because a container may still hold the shell, and dropping shell_'s
  // reference alone would leave it on screen with handlers pointing at freed Nodes.
  gtk_widget_destroy(shell_.get());
}

GtkWidget* GtkMenuRendering::widget() const { return root_->menu; }
const MenuItem::Ptr& GtkMenuRendering::root() const { return root_->item; }

}  // namespace quorva::platform::gtk_engine
