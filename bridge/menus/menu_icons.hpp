#pragma once
// The system icon names a page may give a menu item ("Add", "Folder", ...) and
// the freedesktop icon-theme names drawn for them.
#include <optional>
#include <string_view>

namespace quorva::bridge::menus {

// Whether `name` is one of the 56 system icon names.
bool is_system_icon_name(std::string_view name);
// The icon-theme name drawn for a system icon name; nothing when the theme has
// no counterpart (the item then shows no icon) or the name is not a system one.
std::optional<std::string_view> theme_icon_name(std::string_view system_name);

}  // namespace quorva::bridge::menus
