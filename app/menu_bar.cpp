/*
 * Builds the default menu tree from the configuration: small helpers make the items, submenus
 * collect them, and one root menu holds the submenus in display order. Each item, separator,
 * submenu and the root takes an id from one shared counter, so ids follow the order of
 * construction and not the order on screen. The configuration supplies only the application's
 * name, its version and the icon of the About item.
 */
#include "app/menu_bar.hpp"

#include <atomic>

#include "platform/hotkeys.hpp"

namespace quorva::app {
namespace {

using platform::MenuAccelerator;
using platform::MenuItem;
using platform::PredefinedAction;

std::atomic<std::uint64_t> menu_item_counter{0};

MenuAccelerator ctrl(std::string code) { return {platform::kHotKeyControl, std::move(code)}; }

MenuItem::Ptr action(PredefinedAction a, std::string text, std::optional<MenuAccelerator> accelerator = {}) {
  return MenuItem::predefined(next_menu_item_id(), a, std::move(text), std::move(accelerator));
}
MenuItem::Ptr separator() { return MenuItem::separator(next_menu_item_id()); }

}  // namespace

// The increment is atomic and yields the new value, so the first id is "1" and calls from several
// threads get different ids. A second menu bar continues the count instead of starting over.
std::string next_menu_item_id() { return std::to_string(++menu_item_counter); }

MenuItem::Ptr build_default_menu_bar(const Config& config) {
  const std::string& name = config.package.name;
  // In the order the items and menus are made.
  auto window_items = std::vector{action(PredefinedAction::Minimize, "&Minimize", ctrl("KeyM")),
                                  action(PredefinedAction::Maximize, "Zoom"), separator(),
                                  action(PredefinedAction::CloseWindow, "C&lose Window", ctrl("KeyW"))};
  // The items exist before their submenu, and a braced list is evaluated left to right: in a fresh
  // process the Window items get ids 1 to 4 and this submenu gets 5.
  auto window_menu = MenuItem::submenu(next_menu_item_id(), "Window", std::move(window_items),
                                       platform::MenuRole::Window);
  auto help_menu = MenuItem::submenu(next_menu_item_id(), "Help", {}, platform::MenuRole::Help);

  auto about = action(PredefinedAction::About, "About " + name);
  platform::AboutMetadata metadata;
  metadata.name = name;
  metadata.version = config.package.version.to_string();
  const Icon& icon = config.default_window_icon;
  // An icon with a zero side is left out, and the About data then carries the name and version
  // only.
  if (icon.width && icon.height) metadata.icon = platform::SharedImage::lasting(icon.width, icon.height, icon.rgba);
  about->set_about(std::move(metadata));
  auto app_items = std::vector{about, separator(), action(PredefinedAction::Hide, "Hide " + name, ctrl("KeyH")),
                               separator(), action(PredefinedAction::Quit, "Quit " + name, ctrl("KeyQ"))};
  auto app_menu = MenuItem::submenu(next_menu_item_id(), name, std::move(app_items));

  auto file_menu = MenuItem::submenu(next_menu_item_id(), "File",
                                     {action(PredefinedAction::CloseWindow, "C&lose Window", ctrl("KeyW"))});

  auto edit_items = std::vector{
      action(PredefinedAction::Undo, "Undo", ctrl("KeyZ")),
      action(PredefinedAction::Redo, "Redo", MenuAccelerator{platform::kHotKeyControl | platform::kHotKeyShift, "KeyZ"}),
      separator(),
      action(PredefinedAction::Cut, "Cu&t", ctrl("KeyX")),
      action(PredefinedAction::Copy, "&Copy", ctrl("KeyC")),
      action(PredefinedAction::Paste, "&Paste", ctrl("KeyV")),
      action(PredefinedAction::SelectAll, "Select &All", ctrl("KeyA"))};
  auto edit_menu = MenuItem::submenu(next_menu_item_id(), "Edit", std::move(edit_items));

  auto view_menu = MenuItem::submenu(
      next_menu_item_id(), "View",
      {action(PredefinedAction::Fullscreen, "Toggle Full Screen", MenuAccelerator{0, "F11"})});

  return MenuItem::menu(next_menu_item_id(),
                        {app_menu, file_menu, edit_menu, view_menu, window_menu, help_menu});
}

}  // namespace quorva::app
