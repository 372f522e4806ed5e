#pragma once
// Menus of the window shell rendered with GTK: a window's menu bar or a popup
// menu, following every later change of the menu data.
#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/gobject_ptr.hpp"
#include "platform/linux/menu_support.hpp"
#include "platform/menu.hpp"

namespace quorva::platform::gtk_engine {

// The engine builds on the toolkit-free session services.
using namespace linux_backend;

// Carries out a predefined action: window actions on `window` (or, when null, on
// the active window), application actions on the application.
void run_menu_action(const MenuItem& item, GtkWindow* window);

// The GDK key and modifiers of an accelerator; key 0 when the code has none.
struct GdkAccelerator {
  guint key = 0;
  GdkModifierType modifiers{};
};
GdkAccelerator gdk_accelerator(const MenuAccelerator& accelerator);

class GtkMenuRendering {
 public:
  enum class Shell { Bar, Popup };
  // `window` receives window actions and `accel_group` the accelerators; both may be null.
  GtkMenuRendering(MenuItem::Ptr root, Shell shell, GtkWindow* window, GtkAccelGroup* accel_group);
  ~GtkMenuRendering();
  GtkMenuRendering(const GtkMenuRendering&) = delete;
  GtkMenuRendering& operator=(const GtkMenuRendering&) = delete;

  GtkWidget* widget() const;
  const MenuItem::Ptr& root() const;

  struct Node;

 private:
  GObjectPtr<GtkWidget> shell_;
  std::unique_ptr<Node> root_;
};

}  // namespace quorva::platform::gtk_engine
