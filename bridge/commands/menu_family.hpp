#pragma once
// The "menu" family: menus and menu items that pages build, kept in the
// invoking web view's Resource Table and drawn as menu bars, popups and tray
// menus. Every operation runs on the main thread, where menus live.
//
// On this desktop: "set_as_app_menu" sets the menu bar of every window (and of
// windows made later) and answers the previous one; "set_as_window_menu" sets
// one window's; "set_as_windows_menu_for_nsapp" and "set_as_help_menu_for_nsapp"
// have no meaning and answer null.
#include "bridge/commands/family_table.hpp"

namespace quorva::bridge::commands {

inline constexpr std::string_view kUnexpectedMenuKind = "unexpected menu item kind";

Family menu_family();

}  // namespace quorva::bridge::commands
