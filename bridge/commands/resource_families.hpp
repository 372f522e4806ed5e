#pragma once
// The families "image", "path" and "resources", the app family's
// default_window_icon operation, and their installation with the Resource
// Tables. Every handler finds the tables and the user's folders through the
// calling application, so the fake window shell runs them too.
#include <string_view>

#include "app/app.hpp"
#include "bridge/commands/family_table.hpp"

namespace quorva::bridge::commands {

inline constexpr std::string_view kImageFromBytesText = "decoding images from bytes is not available in this build";
inline constexpr std::string_view kImageFromPathText = "reading images from a path is not available in this build";

// new, rgba, size, from_bytes, from_path. Images go into the invoking web
// view's Resource Table.
Family image_family();
// resolve_directory, resolve, normalize, join, dirname, extname, basename, is_absolute.
Family path_family();
// close: the invoking web view's table, then its window's, then the application's.
Family resources_family();

// "default_window_icon" of the "app" family: a copy of the Default Window Icon
// as a new image in the invoking web view's table; its resource id, or null
// when the application has no icon. Answers at once.
Operation default_window_icon_operation();

// Installs the Resource Tables into `app` and adds the three families, with
// "menu" and "tray" (menu_family.hpp, tray_family.hpp), to its
// Page Bridge (which must be installed).
Result<void> add_resource_families(app::App& app);

}  // namespace quorva::bridge::commands
