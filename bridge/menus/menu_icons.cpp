/*
 * Maps system icon names to icon-theme names through one constant table, which both public
 * functions search with find. A name may be known yet have no theme counterpart: it then passes
 * is_system_icon_name, so decode_icon_value accepts it, but theme_icon_name gives nothing and
 * apply_icon leaves the item without an icon.
 */
#include "bridge/menus/menu_icons.hpp"

namespace quorva::bridge::menus {
namespace {

// Both views point at string literals, so a theme name handed out stays valid for the whole run.
struct Row {
  std::string_view system;
  std::string_view theme;  // empty: no counterpart
};
// Every system icon name, in alphabetical order.
constexpr Row kIcons[] = {
    {"Add", "list-add"},
    {"Advanced", "preferences-other"},
    {"Bluetooth", "bluetooth"},
    {"Bookmarks", "user-bookmarks"},
    {"Caution", "dialog-warning"},
    {"ColorPanel", "preferences-color"},
    {"ColumnView", "view-list-column"},
    {"Computer", "computer"},
    {"EnterFullScreen", "view-fullscreen"},
    {"Everyone", "system-users"},
    {"ExitFullScreen", "view-restore"},
    {"FlowView", ""},
    {"Folder", "folder"},
    {"FolderBurnable", "media-optical"},
    {"FolderSmart", "folder-saved-search"},
    {"FollowLinkFreestanding", "go-jump"},
    {"FontPanel", "preferences-desktop-font"},
    {"GoLeft", "go-previous"},
    {"GoRight", "go-next"},
    {"Home", "user-home"},
    {"IChatTheater", ""},
    {"IconView", "view-grid"},
    {"Info", "dialog-information"},
    {"InvalidDataFreestanding", "dialog-error"},
    {"LeftFacingTriangle", "pan-start"},
    {"ListView", "view-list"},
    {"LockLocked", "changes-prevent"},
    {"LockUnlocked", "changes-allow"},
    {"MenuMixedState", "list-remove"},
    {"MenuOnState", "object-select"},
    {"MobileMe", ""},
    {"MultipleDocuments", "edit-copy"},
    {"Network", "network-workgroup"},
    {"Path", ""},
    {"PreferencesGeneral", "preferences-system"},
    {"QuickLook", "view-reveal"},
    {"RefreshFreestanding", "view-refresh"},
    {"Refresh", "view-refresh"},
    {"Remove", "list-remove"},
    {"RevealFreestanding", "edit-find"},
    {"RightFacingTriangle", "pan-end"},
    {"Share", "emblem-shared"},
    {"Slideshow", "media-playback-start"},
    {"SmartBadge", ""},
    {"StatusAvailable", "user-available"},
    {"StatusNone", "user-offline"},
    {"StatusPartiallyAvailable", "user-away"},
    {"StatusUnavailable", "user-busy"},
    {"StopProgressFreestanding", "process-stop"},
    {"StopProgress", "process-stop"},
    {"TrashEmpty", "user-trash"},
    {"TrashFull", "user-trash-full"},
    {"User", "avatar-default"},
    {"UserAccounts", "system-users"},
    {"UserGroup", "system-users"},
    {"UserGuest", "avatar-default"},
};
// Ties the table to the count stated in the header; adding or removing a row means changing both.
static_assert(std::size(kIcons) == 56);

// Compares exactly, case included, and does not depend on the order of the rows. The pointer leads
// into the constant table; null means an unknown name.
const Row* find(std::string_view name) {
  for (const auto& row : kIcons)
    if (row.system == name) return &row;
  return nullptr;
}

}  // namespace

bool is_system_icon_name(std::string_view name) { return find(name) != nullptr; }

std::optional<std::string_view> theme_icon_name(std::string_view system_name) {
  const Row* row = find(system_name);
  // Two cases give the same answer: "FlowView" is known but has an empty theme, and an unknown
  // name has no row. A caller that must tell them apart has to ask is_system_icon_name.
  if (!row || row->theme.empty()) return std::nullopt;
  return row->theme;
}

}  // namespace quorva::bridge::menus
