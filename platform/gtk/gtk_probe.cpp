/*
 * Reads back what live GTK widgets hold, and drives a few actions on them. The reading methods
 * start from GTK's own list of toplevel windows, so they report the widgets themselves and not the
 * shell's record of them. Menus are copied recursively into plain values, which stay valid after
 * the widgets are gone. Nothing is kept between calls except the address offered by the drag
 * source.
 */
#include "platform/gtk/gtk_probe.hpp"

#include <gtk/gtk.h>

#include "platform/gtk/gtk_internal.hpp"

namespace quorva::platform::gtk_engine {
namespace {

std::vector<DrawnMenuItem> menu_shell_items(GtkWidget* shell) {
  std::vector<DrawnMenuItem> items;
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* c = children; c; c = c->next) {
    GtkWidget* w = GTK_WIDGET(c->data);
    if (!GTK_IS_MENU_ITEM(w)) continue;
    DrawnMenuItem item;
    item.separator = GTK_IS_SEPARATOR_MENU_ITEM(w);
    // This is the item's own flag: an enabled item inside a disabled submenu still reads as
    // enabled.
    item.enabled = gtk_widget_get_sensitive(w);
    const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(w));
    item.label = label ? label : "";
    // Radio items derive from check items and are read here too; for other items checked keeps its
    // default.
    if (GTK_IS_CHECK_MENU_ITEM(w)) item.checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(w)) != 0;
    if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(w))) item.items = menu_shell_items(sub);
    items.push_back(std::move(item));
  }
  g_list_free(children);
  return items;
}

std::string text(const char* t) { return t ? t : ""; }

}  // namespace

std::vector<DrawnMenuItem> GtkProbe::drawn_menu_bar() const {
  std::vector<DrawnMenuItem> found;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    // Only windows carrying kWindowKey, which GtkWebWindow sets on its own, are looked at; dialogs
    // and menu popups are toplevels too.
    if (!g_object_get_data(G_OBJECT(l->data), kWindowKey)) continue;
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(l->data));
    if (!box || !GTK_IS_CONTAINER(box)) continue;
    GList* parts = gtk_container_get_children(GTK_CONTAINER(box));
    // The bar is packed directly in the window's box, so one level is enough. If several windows
    // have a bar, the last one in GTK's list is returned.
    for (GList* p = parts; p; p = p->next)
      if (GTK_IS_MENU_BAR(p->data)) found = menu_shell_items(GTK_WIDGET(p->data));
    g_list_free(parts);
  }
  g_list_free(all);
  return found;
}

std::vector<DrawnAboutDialog> GtkProbe::about_dialogs() const {
  std::vector<DrawnAboutDialog> dialogs;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    if (!GTK_IS_ABOUT_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
    auto* d = GTK_ABOUT_DIALOG(l->data);
    dialogs.push_back({text(gtk_about_dialog_get_program_name(d)), text(gtk_about_dialog_get_version(d)),
                       text(gtk_about_dialog_get_license(d)), text(gtk_window_get_title(GTK_WINDOW(d))),
                       gtk_about_dialog_get_logo(d) != nullptr, gtk_about_dialog_get_authors(d) != nullptr});
  }
  g_list_free(all);
  return dialogs;
}

// gtk_window_close only queues a delete event, so a window's close handler can still refuse, and
// windows may remain open when this returns.
void GtkProbe::close_shown_windows() {
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next)
    if (gtk_widget_get_visible(GTK_WIDGET(w->data))) gtk_window_close(GTK_WINDOW(w->data));
  g_list_free(windows);
}

void GtkProbe::open_drag_source(const std::string& path) {
  // The handler below captures nothing, as a C callback requires, so it finds the address here. A
  // later call changes what earlier drag windows offer too.
  static std::string uri;
  uri = "file://" + path;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "drag source");
  gtk_window_set_default_size(GTK_WINDOW(window), 120, 120);
  gtk_window_move(GTK_WINDOW(window), 0, 0);
  GtkWidget* box = gtk_event_box_new();
  gtk_container_add(GTK_CONTAINER(window), box);
  GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  using DataGet = void (*)(GtkWidget*, GdkDragContext*, GtkSelectionData*, guint, guint, gpointer);
  DataGet give = [](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
    gchar* uris[] = {uri.data(), nullptr};
    gtk_selection_data_set_uris(data, uris);
  };
  g_signal_connect(box, "drag-data-get", G_CALLBACK(give), nullptr);
  gtk_widget_show_all(window);
}

// The GTK settings are shared by the screen's windows; each GtkWebWindow listens for this property
// and sends ThemeChanged if its appearance flips.
void GtkProbe::set_dark_preference(bool dark) {
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
}

}  // namespace quorva::platform::gtk_engine
