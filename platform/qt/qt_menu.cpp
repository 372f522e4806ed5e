#include "platform/qt/qt_menu.hpp"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QKeyEvent>
#include <QMenuBar>
#include <QProxyStyle>
#include <QShortcut>

#include <algorithm>
#include <functional>
#include <map>

#include "platform/hotkeys.hpp"
#include "platform/qt/qt_about.hpp"
#include "platform/qt/qt_internal.hpp"
#include "platform/window.hpp"

namespace quorva::platform::qt_engine {
namespace {

using linux_backend::is_drawn;
using linux_backend::menu_context;

QWidget* active_shell_window() {
  for (QWidget* w : shell_windows())
    if (w->isActiveWindow()) return w;
  return nullptr;
}

// Raises a shell window, showing and restoring it first.
void present(QWidget* widget) {
  if (Window* window = shell_window_of(widget)) {
    window->show();
    window->unminimize();
    window->set_focus();
  }
}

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

// Runs `step` on the next turn of the event loop, unless `widget` is gone by
// then. Hiding a window inside the key press that chose the item leaves Qt
// unable to give it the focus when it is shown again right after; a close
// request from the title bar comes from the event loop too.
template <typename Step>
void later(QWidget* widget, Step step) {
  QMetaObject::invokeMethod(widget, std::move(step), Qt::QueuedConnection);
}

void run_window_action(QWidget* widget, PredefinedAction action) {
  using A = PredefinedAction;
  static const std::map<A, EditingCommand> kEditing = {
      {A::Undo, EditingCommand::Undo}, {A::Redo, EditingCommand::Redo},   {A::Cut, EditingCommand::Cut},
      {A::Copy, EditingCommand::Copy}, {A::Paste, EditingCommand::Paste}, {A::SelectAll, EditingCommand::SelectAll}};
  Window* window = shell_window_of(widget);
  if (!window) return;
  if (auto it = kEditing.find(action); it != kEditing.end()) window->run_editing_command(it->second);
  else if (action == A::Minimize) window->minimize();
  else if (action == A::Maximize) window->is_maximized() ? window->unmaximize() : window->maximize();
  else if (action == A::Fullscreen) window->set_fullscreen(!window->is_fullscreen());
  else if (action == A::CloseWindow) later(widget, [widget] { widget->close(); });  // as from the title bar
}

// While an item's activation runs, Qt is inside the menu's own event handling:
// widgets and actions dropped then (a rebuilt menu, a replaced rendering) are
// deleted once control is back in the event loop.
int activations = 0;

void discard(QObject* object) {
  if (!object) return;
  if (activations == 0) {
    delete object;
    return;
  }
  if (auto* widget = qobject_cast<QWidget*>(object)) widget->hide();
  object->deleteLater();
}

const std::map<std::string, Qt::Key, std::less<>> kNamedKeys = {
    {"Escape", Qt::Key_Escape},       {"Enter", Qt::Key_Return},          {"Space", Qt::Key_Space},
    {"Tab", Qt::Key_Tab},             {"Backspace", Qt::Key_Backspace},   {"Delete", Qt::Key_Delete},
    {"Insert", Qt::Key_Insert},       {"Home", Qt::Key_Home},             {"End", Qt::Key_End},
    {"PageUp", Qt::Key_PageUp},       {"PageDown", Qt::Key_PageDown},     {"ArrowUp", Qt::Key_Up},
    {"ArrowDown", Qt::Key_Down},      {"ArrowLeft", Qt::Key_Left},        {"ArrowRight", Qt::Key_Right},
    {"Minus", Qt::Key_Minus},         {"Equal", Qt::Key_Equal},           {"Comma", Qt::Key_Comma},
    {"Period", Qt::Key_Period},       {"Slash", Qt::Key_Slash},           {"Semicolon", Qt::Key_Semicolon},
    {"Quote", Qt::Key_Apostrophe},    {"BracketLeft", Qt::Key_BracketLeft},
    {"BracketRight", Qt::Key_BracketRight}, {"Backslash", Qt::Key_Backslash}, {"Backquote", Qt::Key_QuoteLeft},
};

const std::pair<std::uint32_t, Qt::KeyboardModifier> kModifiers[] = {
    {kHotKeyShift, Qt::ShiftModifier},
    {kHotKeyControl, Qt::ControlModifier},
    {kHotKeyAlt, Qt::AltModifier},
    {kHotKeySuper, Qt::MetaModifier},
};

std::optional<Qt::Key> qt_key(const std::string& code) {
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
    return static_cast<Qt::Key>(Qt::Key_A + (code[3] - 'A'));
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
    return static_cast<Qt::Key>(Qt::Key_0 + (code[5] - '0'));
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F' &&
      code.find_first_not_of("0123456789", 1) == std::string::npos) {
    const int n = std::stoi(code.substr(1));
    if (n >= 1 && n <= 35) return static_cast<Qt::Key>(Qt::Key_F1 + (n - 1));
    return std::nullopt;
  }
  if (auto it = kNamedKeys.find(code); it != kNamedKeys.end()) return it->second;
  return std::nullopt;
}

// The key that opens the menu bar's first menu from the keyboard, unless an
// item of the menu claims it.
const QKeySequence kMenuBarKey(Qt::Key_F10);

// The menu bar's style: the application's, except that the bar never takes
// the keyboard for itself. Qt's bar otherwise takes the focus after Alt alone
// and after Escape closes one of its menus, and keeps every key until a
// second Escape: the page loses its keys, and the window's accelerators are
// shadowed meanwhile. The keyboard stays with the page, and F10 or a mnemonic
// (Alt+letter) opens a menu, as on the desktop's other toolkits.
class BarStyle final : public QProxyStyle {
 public:
  BarStyle() : QProxyStyle(QApplication::style()->name()) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* answer) const override {
    if (hint == SH_MenuBar_AltKeyNavigation) return 0;
    return QProxyStyle::styleHint(hint, option, widget, answer);
  }
};

// While a menu of the bar is open, Qt gives the window's shortcuts nothing
// (the open menu is the active window for them). An accelerator pressed then
// closes the menu and runs its item, as it would with the menu closed. The
// keys a menu moves and chooses with (arrows, Return, Escape, Space and the
// mnemonic letters, all without Control, Alt or Super) stay the menu's.
bool is_menu_key(const QKeyEvent& key) {
  if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  return !(key.key() >= Qt::Key_F1 && key.key() <= Qt::Key_F35);
}

// What finds the enabled item an accelerator belongs to.
class MenuKeyFinder {
 public:
  virtual QAction* action_for(const QKeySequence& key) const = 0;

 protected:
  ~MenuKeyFinder() = default;
};

class OpenMenuKeys final : public QObject {
 public:
  OpenMenuKeys(QMenuBar* bar, const MenuKeyFinder* finder) : QObject(bar), bar_(bar), finder_(finder) {
    bar->installEventFilter(this);
  }
  // Its menus no longer exist for it: it finds nothing from now on.
  void release() { finder_ = nullptr; }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    auto* menu = qobject_cast<QMenu*>(watched);
    if (!menu && watched != bar_) return false;
    const auto& key = static_cast<const QKeyEvent&>(*event);
    if (is_menu_key(key)) return wrap(menu, key);
    if (!menu || !finder_) return false;
    const QKeySequence pressed(key.keyCombination());
    QAction* const found = finder_->action_for(pressed);
    if (!found) {
      // The key that opens the bar closes it again, unless an item claims it.
      if (pressed != kMenuBarKey) return false;
      close_open_menu();
      return true;
    }
    if (!found->isEnabled()) return false;
    QPointer<QAction> action = found;  // closing the menu may take the item with it
    close_open_menu();
    if (QAction* still = action.data()) still->trigger();
    return true;
  }

 private:
  // Closing the bar's open menu closes its submenus with it.
  void close_open_menu() {
    if (QAction* open = bar_ ? bar_->activeAction() : nullptr)
      if (auto* open_menu = open->menu<QMenu*>()) open_menu->hide();
  }

  // Left and Right in a menu of the bar (Right on an item without a submenu)
  // open the bar's next menu that has items, around from the last to the first
  // and back, whether the key reaches the open menu or the bar. Qt leaves an
  // empty menu unshown on some releases, and the keys then reach no menu at
  // all; some wrap around only where the style lets Alt reach the bar, which
  // this bar's style does not.
  bool wrap(QMenu* menu, const QKeyEvent& key) {
    const bool left = key.key() == Qt::Key_Left;
    if (!bar_ || key.modifiers() != Qt::NoModifier || (!left && key.key() != Qt::Key_Right)) return false;
    QAction* const open = bar_->activeAction();
    if (!open) return false;
    if (menu) {
      if (menu->menuAction() != open) return false;  // a submenu: Left closes it
      if (QAction* active = menu->activeAction(); !left && active && active->menu<QMenu*>()) return false;
    }
    std::vector<QAction*> menus;
    for (QAction* action : bar_->actions()) {
      auto* items = action->menu<QMenu*>();
      if (action == open || (action->isVisible() && action->isEnabled() && items && !items->isEmpty()))
        menus.push_back(action);
    }
    const auto at = std::find(menus.begin(), menus.end(), open);
    if (menus.size() < 2 || at == menus.end()) return false;
    const std::size_t here = static_cast<std::size_t>(at - menus.begin());
    bar_->setActiveAction(menus[(here + (left ? menus.size() - 1 : 1)) % menus.size()]);
    return true;
  }

  QPointer<QMenuBar> bar_;
  const MenuKeyFinder* finder_;
};

QIcon item_icon(const MenuItem& item) {
  if (item.image()) {
    QImage image = qimage_from_rgba(*item.image());
    if (!image.isNull())
      return QIcon(QPixmap::fromImage(image.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
  }
  if (item.icon_name()) return QIcon::fromTheme(QString::fromStdString(*item.icon_name()));
  return {};
}

QString qtext(const std::string& stored) { return QString::fromStdString(stored); }

}  // namespace

QKeySequence qt_key_sequence(const MenuAccelerator& accelerator) {
  const auto key = qt_key(accelerator.code);
  if (!key) return {};
  Qt::KeyboardModifiers modifiers;
  for (const auto& [bit, modifier] : kModifiers)
    if (accelerator.modifiers & bit) modifiers |= modifier;
  return QKeySequence(QKeyCombination(modifiers, *key));
}

void run_menu_action(const MenuItem& item, QWidget* window) {
  const auto action = item.action();
  if (!action) return;
  if (is_window_action(*action)) {
    if (QWidget* target = window ? window : active_shell_window()) run_window_action(target, *action);
    return;
  }
  switch (*action) {
    case PredefinedAction::Quit:
      if (auto& quit = menu_context().quit) quit(0);
      break;
    case PredefinedAction::Hide:
      for (QWidget* w : shell_windows())
        later(w, [w] {
          if (Window* target = shell_window_of(w)) target->hide();
        });
      break;
    case PredefinedAction::ShowAll:
    case PredefinedAction::BringAllToFront:
      for (QWidget* w : shell_windows()) present(w);
      break;
    case PredefinedAction::About:
      show_about_dialog(item.about(), window ? window : active_shell_window());
      break;
    default:  // Separator, HideOthers, Services: nothing to do on this desktop
      break;
  }
}

// One rendered item (or the root) and its Qt objects. Actions and submenus are
// children of the menu holding them, so they go with it; each node drops its
// own when the data's children are rebuilt.
struct QtMenuRendering::Node final : MenuKeyFinder {
  MenuItem::Ptr item;
  Node* root = nullptr;
  QPointer<QWidget> window;
  QPointer<QAction> action;  // the item's action (a submenu's menu action); null for the root
  QPointer<QWidget> menu;    // the QMenu or QMenuBar holding the children
  QPointer<QShortcut> menu_bar_key;  // the root of a bar only
  QPointer<OpenMenuKeys> open_menu_keys;  // the root of a bar only
  // The root only: each accelerator with the item it belongs to.
  std::vector<std::pair<QKeySequence, QPointer<QAction>>> keys;
  std::uint64_t token = 0;
  std::vector<std::unique_ptr<Node>> children;
  std::vector<QPointer<QAction>> window_items;  // the Window menu's list of windows
  // What calls back into this node: cut at its end, as its Qt objects may outlive
  // it until a deferred deletion.
  std::vector<QMetaObject::Connection> connections;

  ~Node() {
    if (token) item->unobserve(token);
    for (auto& c : connections) QObject::disconnect(c);
    if (OpenMenuKeys* filter = open_menu_keys.data()) {
      filter->release();
      discard(filter);
    }
  }

  void build_item(QWidget* container) {
    const auto kind = item->kind();
    if (kind == MenuItemKind::Predefined && item->action() == PredefinedAction::Separator) {
      action = new QAction(container);
      action->setSeparator(true);
    } else if (kind == MenuItemKind::Submenu) {
      auto* submenu = new QMenu(qtext(item->text()), container);
      if (root->open_menu_keys) submenu->installEventFilter(root->open_menu_keys);
      menu = submenu;
      action = submenu->menuAction();
      if (item->role() == MenuRole::Window)
        connections.push_back(QObject::connect(submenu, &QMenu::aboutToShow, submenu, [this] { list_windows(); }));
      build_children();
    } else {
      action = new QAction(qtext(item->text()), container);
      if (kind == MenuItemKind::Check) {
        action->setCheckable(true);
        action->setChecked(item->checked());
      }
      if (kind == MenuItemKind::Icon) update_icon();
      connections.push_back(
          QObject::connect(action, &QAction::triggered, action, [this](bool checked) { on_triggered(checked); }));
    }
    action->setEnabled(item->enabled());
    container->addAction(action);
  }

  void build_children() {
    for (const auto& child_item : item->children()) {
      if (!is_drawn(*child_item)) continue;
      auto child = std::make_unique<Node>();
      child->item = child_item;
      child->root = root;
      child->window = window;
      child->build_item(menu);
      child->watch();
      children.push_back(std::move(child));
    }
  }

  void rebuild_children() {
    clear_window_items();
    for (auto& child : children) {
      if (child->action) menu->removeAction(child->action);
      // A submenu's action belongs to its menu.
      discard(child->menu ? static_cast<QObject*>(child->menu.data()) : child->action.data());
    }
    children.clear();
    build_children();
  }

  void watch() {
    token = item->observe([this](MenuItem&, MenuChange change) { on_change(change); });
  }

  void on_change(MenuChange change) {
    switch (change) {
      case MenuChange::Text:
        if (action && !action->isSeparator()) action->setText(qtext(item->text()));
        break;
      case MenuChange::Enabled:
        if (action) action->setEnabled(item->enabled());
        break;
      case MenuChange::Checked:
        // setChecked tells `toggled`, not `triggered`: no activation follows.
        if (action && action->isCheckable() && action->isChecked() != item->checked())
          action->setChecked(item->checked());
        break;
      case MenuChange::Accelerator:
        root->assign_keys();
        break;
      case MenuChange::Icon:
        update_icon();
        break;
      case MenuChange::Children:
        if (menu) rebuild_children();
        root->assign_keys();
        break;
    }
  }

  // Gives each item its accelerator. Qt fires no shortcut that two actions of a
  // window share, so a key used by several items (Close Window in both File and
  // Window) belongs to the first in menu order; the others show it in a context
  // that never matches (the menu bar never has focus).
  void assign_keys() {
    keys.clear();
    assign_keys(keys);
    if (menu_bar_key)
      menu_bar_key->setEnabled(std::none_of(keys.begin(), keys.end(), [](const auto& k) { return k.first == kMenuBarKey; }));
  }

  void assign_keys(std::vector<std::pair<QKeySequence, QPointer<QAction>>>& taken) {
    if (action && !menu && !action->isSeparator()) {
      const QKeySequence key = item->accelerator() ? qt_key_sequence(*item->accelerator()) : QKeySequence();
      const bool first = !key.isEmpty() && std::none_of(taken.begin(), taken.end(),
                                                         [&](const auto& k) { return k.first == key; });
      if (first) taken.emplace_back(key, action);
      action->setShortcutContext(first || key.isEmpty() ? Qt::WindowShortcut : Qt::WidgetShortcut);
      action->setShortcut(key);
    }
    for (auto& child : children) child->assign_keys(taken);
  }

  // The item an accelerator belongs to; null when none has it.
  QAction* action_for(const QKeySequence& key) const override {
    for (const auto& [k, a] : keys)
      if (k == key) return a;
    return nullptr;
  }

  void open_first_menu() {
    auto* bar = qobject_cast<QMenuBar*>(menu.data());
    if (!bar) return;
    for (QAction* a : bar->actions())
      if (a->isVisible() && a->isEnabled() && a->menu<QMenu*>()) {
        bar->setActiveAction(a);
        return;
      }
  }

  // A menu bar draws an action's icon in place of its text: there the text
  // (and its mnemonic) is kept and the icon left to menus.
  void update_icon() {
    QAction* const a = action;  // the guarded pointer read once
    if (a && item->kind() == MenuItemKind::Icon && !qobject_cast<QMenuBar*>(a->parent())) a->setIcon(item_icon(*item));
  }

  void clear_window_items() {
    for (auto& a : window_items) {
      if (!a) continue;
      if (menu) menu->removeAction(a);
      discard(a.data());
    }
    window_items.clear();
  }

  // The Window menu ends with the list of open windows, fresh each time it opens.
  void list_windows() {
    clear_window_items();
    const auto windows = shell_windows();
    if (windows.empty() || !menu) return;
    auto* separator = new QAction(menu);
    separator->setSeparator(true);
    menu->addAction(separator);
    window_items.emplace_back(separator);
    for (QWidget* w : windows) {
      // A title is shown as it is: no mnemonic.
      auto* entry = new QAction(w->windowTitle().replace(QLatin1Char('&'), QLatin1String("&&")), menu);
      QObject::connect(entry, &QAction::triggered, w, [target = QPointer<QWidget>(w)] {
        if (target) present(target);
      });
      menu->addAction(entry);
      window_items.emplace_back(entry);
    }
  }

  void on_triggered(bool checked) {
    ++activations;
    struct Done {
      ~Done() { --activations; }
    } done;
    // What follows may rebuild this node: keep what is needed.
    MenuItem::Ptr chosen = item;
    QPointer<QWidget> target = window;
    if (chosen->kind() == MenuItemKind::Check) chosen->set_checked(checked);
    if (chosen->kind() == MenuItemKind::Predefined) {
      run_menu_action(*chosen, target);
      return;
    }
    chosen->activated();
    if (auto& sink = menu_context().activated) sink(chosen->id());
  }
};

QtMenuRendering::QtMenuRendering(MenuItem::Ptr root, Shell shell, QWidget* window)
    : root_(std::make_unique<Node>()) {
  root_->item = std::move(root);
  root_->root = root_.get();
  root_->window = window;
  if (shell == Shell::Bar) {
    auto* bar = new QMenuBar;
    // Drawn in the window above the web view, whatever the desktop offers.
    bar->setNativeMenuBar(false);
    auto* style = new BarStyle;
    style->setParent(bar);
    bar->setStyle(style);
    root_->open_menu_keys = new OpenMenuKeys(bar, root_.get());
    shell_ = bar;
    root_->menu = bar;
    root_->menu_bar_key = new QShortcut(kMenuBarKey, bar);
    root_->connections.push_back(QObject::connect(root_->menu_bar_key, &QShortcut::activated, bar,
                                                  [node = root_.get()] { node->open_first_menu(); }));
  } else {
    // A child of the window so the desktop places it over that window.
    shell_ = new QMenu(window);
    root_->menu = shell_;
  }
  root_->build_children();
  root_->assign_keys();
  root_->watch();
}

QtMenuRendering::~QtMenuRendering() {
  root_.reset();  // stops following the data first
  discard(shell_.data());
}

QWidget* QtMenuRendering::widget() const { return shell_.data(); }
const MenuItem::Ptr& QtMenuRendering::root() const { return root_->item; }

namespace {

std::vector<DrawnMenuItem> drawn_items(const QWidget* container) {
  std::vector<DrawnMenuItem> items;
  for (QAction* a : container->actions()) {
    if (!a->isVisible()) continue;
    DrawnMenuItem item;
    item.separator = a->isSeparator();
    item.enabled = a->isEnabled();
    // Reported the same way on every engine: the mnemonic marked by an underscore.
    if (!item.separator) item.label = underscore_mnemonic_text(a->text().toStdString());
    if (a->isCheckable()) item.checked = a->isChecked();
    if (auto* submenu = a->menu<QMenu*>()) item.items = drawn_items(submenu);
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

std::vector<DrawnMenuItem> drawn_menu_bar_items(QWidget* top_level) {
  if (!top_level) return {};
  for (QMenuBar* bar : top_level->findChildren<QMenuBar*>())
    if (!bar->isHidden()) return drawn_items(bar);
  return {};
}

}  // namespace quorva::platform::qt_engine
