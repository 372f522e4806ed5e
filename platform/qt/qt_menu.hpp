#pragma once
// Menus of the window shell rendered with Qt Widgets: a window's menu bar or a
// popup menu, following every later change of the menu data; the About dialog;
// and what the probe reads back of both.
#include <QKeySequence>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <vector>

#include "platform/linux/menu_support.hpp"
#include "platform/menu.hpp"
#include "platform/probe.hpp"

namespace quorva::platform::qt_engine {

// Carries out a predefined action: window actions on `window` (a shell window's
// top-level widget; when null, the active shell window), application actions
// on the application.
void run_menu_action(const MenuItem& item, QWidget* window);

// The key sequence of an accelerator; empty when its code names no key.
QKeySequence qt_key_sequence(const MenuAccelerator& accelerator);

class QtMenuRendering {
 public:
  enum class Shell { Bar, Popup };
  // `window` receives window actions (may be null). A popup's menu is a child of
  // `window`; a bar has no parent until the window takes it. The rendering
  // follows every later change of the menu data until destroyed.
  QtMenuRendering(MenuItem::Ptr root, Shell shell, QWidget* window);
  ~QtMenuRendering();
  QtMenuRendering(const QtMenuRendering&) = delete;
  QtMenuRendering& operator=(const QtMenuRendering&) = delete;

  // The QMenuBar or QMenu; the rendering deletes it at its end unless the
  // window has deleted it before.
  QWidget* widget() const;
  const MenuItem::Ptr& root() const;

  struct Node;

 private:
  QPointer<QWidget> shell_;
  std::unique_ptr<Node> root_;
};

// The items of the menu bar in `top_level` as drawn, with their texts as Qt
// stores them ("&File"); empty when it has none.
std::vector<DrawnMenuItem> drawn_menu_bar_items(QWidget* top_level);
// The About dialogs that are open and shown.
std::vector<DrawnAboutDialog> open_about_dialogs();

}  // namespace quorva::platform::qt_engine
