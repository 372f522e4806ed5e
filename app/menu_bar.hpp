#pragma once
// The default menu bar: the application, File, Edit, View, Window and Help menus,
// every item a standard action of the window shell.
#include <string>

#include "app/config/config.hpp"
#include "platform/menu.hpp"

namespace quorva::app {

// The next value of the process-wide menu item counter, in decimal.
std::string next_menu_item_id();

// Builds the menu bar. On Linux Cmd is Control; "Services" and "Hide Others" have
// no meaning there and are left out; full screen is F11.
platform::MenuItem::Ptr build_default_menu_bar(const Config& config);

}  // namespace quorva::app
