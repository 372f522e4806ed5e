/*
 * Turns rows of constant names into permission manifests and resolves references into them. Each
 * operation yields two permissions, one that grants it and one that refuses it, and the row's
 * default list becomes the manifest's default set. build_manifests works in two passes: it stores
 * a manifest for each row, then runs each default member through find_permission, so a misspelt
 * name in the constants stops the build. The pointers find_permission returns lead into the
 * Manifests it was given.
 */
#include "bridge/acl/manifests.hpp"

#include <array>

#include "bridge/acl/command_name.hpp"

namespace quorva::bridge::acl {
namespace {

using Names = std::string_view;

// ---- Operations of each family, and the members of its default set in stored order.

constexpr std::array<Names, 9> kCoreDefault{
    "core:path:default", "core:event:default",     "core:window:default",
    "core:webview:default", "core:app:default",     "core:image:default",
    "core:resources:default", "core:menu:default", "core:tray:default",
};

// The count in the type is kept by hand. Too many names do not compile, while too few leave empty
// views at the end, which build_manifests refuses as invalid operation names.
constexpr std::array<Names, 15> kAppOperations{
    "app_hide",          "app_show",        "bundle_type",
    "default_window_icon", "fetch_data_store_identifiers", "identifier",
    "name",              "register_listener", "remove_data_store",
    "remove_listener",   "set_app_theme",   "set_dock_visibility",
    "supports_multiple_windows", kShellVersionOperation, "version",
};
// Leaves out app_hide, app_show, default_window_icon, fetch_data_store_identifiers,
// remove_data_store, set_app_theme and set_dock_visibility, which need a reference of their own.
// The entry allow-shell-version resolves only while kShellVersionOperation becomes shell-version
// once its underscores are hyphens.
constexpr std::array<Names, 8> kAppDefault{
    "allow-version",          "allow-name",           "allow-shell-version",   "allow-identifier",
    "allow-bundle-type",      "allow-register-listener", "allow-remove-listener", "allow-supports-multiple-windows",
};

constexpr std::array<Names, 4> kEventOperations{"emit", "emit_to", "listen", "unlisten"};
// Covers the whole family, but build_manifests does not compare the two lists: an operation added
// above stays outside the default until its id is added here too.
constexpr std::array<Names, 4> kEventDefault{"allow-listen", "allow-unlisten", "allow-emit", "allow-emit-to"};

constexpr std::array<Names, 5> kImageOperations{"from_bytes", "from_path", "new", "rgba", "size"};
constexpr std::array<Names, 5> kImageDefault{"allow-new", "allow-from-bytes", "allow-from-path", "allow-rgba",
                                             "allow-size"};

constexpr std::array<Names, 22> kMenuOperations{
    "append",          "create_default",  "get",
    "insert",          "is_checked",      "is_enabled",
    "items",           "new",             "popup",
    "prepend",         "remove",          "remove_at",
    "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
    "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked",
    "set_enabled",     "set_icon",        "set_text",
    "text",
};
// Holds the same 22 operations as the list above in another order, so match them by name and not
// by position when editing.
constexpr std::array<Names, 22> kMenuDefault{
    "allow-new",         "allow-append",          "allow-prepend",
    "allow-insert",      "allow-remove",          "allow-remove-at",
    "allow-items",       "allow-get",             "allow-popup",
    "allow-create-default", "allow-set-as-app-menu", "allow-set-as-window-menu",
    "allow-text",        "allow-set-text",        "allow-is-enabled",
    "allow-set-enabled", "allow-set-accelerator", "allow-set-as-windows-menu-for-nsapp",
    "allow-set-as-help-menu-for-nsapp", "allow-is-checked", "allow-set-checked",
    "allow-set-icon",
};

constexpr std::array<Names, 8> kPathOperations{"basename", "dirname", "extname", "is_absolute",
                                               "join",     "normalize", "resolve", "resolve_directory"};
constexpr std::array<Names, 8> kPathDefault{"allow-resolve-directory", "allow-resolve", "allow-normalize",
                                            "allow-join",  "allow-dirname", "allow-extname",
                                            "allow-basename", "allow-is-absolute"};

constexpr std::array<Names, 1> kResourcesOperations{"close"};
// A bare member is read in the manifest that holds it, so this is the allow-close of
// core:resources and not the one of core:window.
constexpr std::array<Names, 1> kResourcesDefault{"allow-close"};

constexpr std::array<Names, 12> kTrayOperations{
    "get_by_id",  "new",        "remove_by_id", "set_icon",  "set_icon_as_template", "set_icon_with_as_template",
    "set_menu",   "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible",
};
// A count that is too large fails here as well: the empty view it leaves names no permission, so
// the reference check reports it.
constexpr std::array<Names, 12> kTrayDefault{
    "allow-new",       "allow-get-by-id",     "allow-remove-by-id",   "allow-set-icon",
    "allow-set-menu",  "allow-set-tooltip",   "allow-set-title",      "allow-set-visible",
    "allow-set-temp-dir-path", "allow-set-icon-as-template", "allow-set-icon-with-as-template",
    "allow-set-show-menu-on-left-click",
};

constexpr std::array<Names, 18> kWebviewOperations{
    "clear_all_browsing_data", "create_webview",       "create_webview_window",
    "get_all_webviews",        "internal_toggle_devtools", "print",
    "reparent",                "set_webview_auto_resize", "set_webview_background_color",
    "set_webview_focus",       "set_webview_position", "set_webview_size",
    "set_webview_zoom",        "webview_close",        "webview_hide",
    "webview_position",        "webview_show",         "webview_size",
};
// Grants three queries and internal_toggle_devtools. create_webview, reparent, webview_close and
// the set_ operations stay out and have to be granted by name.
constexpr std::array<Names, 4> kWebviewDefault{"allow-get-all-webviews", "allow-webview-position",
                                               "allow-webview-size", "allow-internal-toggle-devtools"};

constexpr std::array<Names, 78> kWindowOperations{
    "activity_name",       "available_monitors",   "center",
    "close",               "create",               "current_monitor",
    "cursor_position",     "destroy",              "get_all_windows",
    "hide",                "inner_position",       "inner_size",
    "internal_toggle_maximize", "is_always_on_top", "is_closable",
    "is_decorated",        "is_enabled",           "is_focused",
    "is_fullscreen",       "is_maximizable",       "is_maximized",
    "is_minimizable",      "is_minimized",         "is_resizable",
    "is_visible",          "maximize",             "minimize",
    "monitor_from_point",  "outer_position",       "outer_size",
    "primary_monitor",     "request_user_attention", "scale_factor",
    "scene_identifier",    "set_always_on_bottom", "set_always_on_top",
    "set_background_color", "set_badge_count",     "set_badge_label",
    "set_closable",        "set_content_protected", "set_cursor_grab",
    "set_cursor_icon",     "set_cursor_position",  "set_cursor_visible",
    "set_decorations",     "set_effects",          "set_enabled",
    "set_focus",           "set_focusable",        "set_fullscreen",
    "set_icon",            "set_ignore_cursor_events", "set_max_size",
    "set_maximizable",     "set_min_size",         "set_minimizable",
    "set_overlay_icon",    "set_position",         "set_progress_bar",
    "set_resizable",       "set_shadow",           "set_simple_fullscreen",
    "set_size",            "set_size_constraints", "set_skip_taskbar",
    "set_theme",           "set_title",            "set_title_bar_style",
    "set_visible_on_all_workspaces", "show",       "start_dragging",
    "start_resize_dragging", "theme",              "title",
    "toggle_maximize",     "unmaximize",           "unminimize",
};
// Holds 28 of the 78 operations: the is_ queries, other reads and internal_toggle_maximize. No
// set_ operation is among them, and neither is start_dragging or toggle_maximize, so those need a
// further permission.
constexpr std::array<Names, 28> kWindowDefault{
    "allow-get-all-windows", "allow-scale-factor",     "allow-inner-position",  "allow-outer-position",
    "allow-inner-size",      "allow-outer-size",       "allow-is-fullscreen",   "allow-is-minimized",
    "allow-is-maximized",    "allow-is-focused",       "allow-is-decorated",    "allow-is-resizable",
    "allow-is-maximizable",  "allow-is-minimizable",   "allow-is-closable",     "allow-is-visible",
    "allow-is-enabled",      "allow-title",            "allow-current-monitor", "allow-primary-monitor",
    "allow-monitor-from-point", "allow-available-monitors", "allow-cursor-position", "allow-theme",
    "allow-is-always-on-top", "allow-activity-name",   "allow-scene-identifier", "allow-internal-toggle-maximize",
};

// There is no default list for this family. Its row passes an empty span, so
// global-shortcut:default resolves to a set without members and grants nothing.
constexpr std::array<Names, 5> kGlobalShortcutOperations{"is_registered", "register", "register_all", "unregister",
                                                         "unregister_all"};

constexpr std::array<Names, 16> kNotificationOperations{
    "batch",       "cancel",       "check_permissions", "create_channel",        "delete_channel",
    "get_active",  "get_pending",  "is_permission_granted", "list_channels",     "notify",
    "permission_state", "register_action_types", "register_listener", "remove_active", "request_permission",
    "show",
};
constexpr std::array<Names, 16> kNotificationDefault{
    "allow-is-permission-granted", "allow-request-permission", "allow-notify",        "allow-register-action-types",
    "allow-register-listener",     "allow-cancel",             "allow-get-pending",   "allow-remove-active",
    "allow-get-active",            "allow-check-permissions",  "allow-show",          "allow-batch",
    "allow-list-channels",         "allow-delete-channel",     "allow-create-channel", "allow-permission-state",
};

// The spans point at the constant arrays above, which have static storage, so rows can be copied
// and kept while the program runs. The core row has no operations of its own; its default set
// reaches the nine core families through full references such as core:path:default.
constexpr std::array<ManifestTable, 12> kManifestTables{{
    {"core", {}, kCoreDefault},
    {"core:app", kAppOperations, kAppDefault},
    {"core:event", kEventOperations, kEventDefault},
    {"core:image", kImageOperations, kImageDefault},
    {"core:menu", kMenuOperations, kMenuDefault},
    {"core:path", kPathOperations, kPathDefault},
    {"core:resources", kResourcesOperations, kResourcesDefault},
    {"core:tray", kTrayOperations, kTrayDefault},
    {"core:webview", kWebviewOperations, kWebviewDefault},
    {"core:window", kWindowOperations, kWindowDefault},
    {"global-shortcut", kGlobalShortcutOperations, {}},
    {"notification", kNotificationOperations, kNotificationDefault},
}};

constexpr std::string_view kCoreKeyPrefix = "core:";
// Works as a reserved identifier: find_permission tests for it before looking in the maps, so a
// permission or set stored there under this name would never be found.
constexpr std::string_view kDefaultSetId = "default";

// Only underscores change: the prefix deny- and the operation set_icon give deny-set-icon. Names
// that differ only in underscore and hyphen therefore give the same id, which build_manifests
// reports as a duplicate.
std::string kebab(std::string_view prefix, std::string_view operation) {
  std::string out(prefix);
  for (char c : operation) out += c == '_' ? '-' : c;
  return out;
}

std::string ticked(std::string_view text) {
  std::string out = "`";
  out.append(text).append("`");
  return out;
}

}  // namespace

std::span<const ManifestTable> builtin_manifest_tables() { return kManifestTables; }

std::string allow_permission_id(std::string_view operation) { return kebab("allow-", operation); }
std::string deny_permission_id(std::string_view operation) { return kebab("deny-", operation); }

// Takes off one leading core: and nothing else, so core:window gives window, while core and
// notification come back unchanged. The result is a view into the caller's text and lives no
// longer than that.
std::string_view manifest_family(std::string_view key) {
  if (key.starts_with(kCoreKeyPrefix)) key.remove_prefix(kCoreKeyPrefix.size());
  return key;
}

Result<PermissionTarget> find_permission(const Manifests& manifests, std::string_view reference,
                                         std::string_view context) {
  std::string_view key = context;
  std::string_view id = reference;
  // The split is at the last colon because a manifest key can hold one itself:
  // core:window:allow-show gives the key core:window and the id allow-show. A reference with a
  // colon ignores context.
  if (auto colon = reference.rfind(':'); colon != std::string_view::npos) {
    key = reference.substr(0, colon);
    id = reference.substr(colon + 1);
  }
  // Reached by a bare id without a context, and also by a reference such as :default, whose empty
  // key has replaced the context.
  if (key.empty()) return fail("permission reference " + ticked(reference) + " names no manifest");
  auto manifest = manifests.find(key);
  if (manifest == manifests.end())
    return fail("unknown permission manifest " + ticked(key) + " in permission reference " + ticked(reference));
  const PermissionManifest& m = manifest->second;
  // The target borrows from manifests, so the map has to outlive it and the entry must not be
  // erased.
  PermissionTarget target{.manifest = &m};
  if (id == kDefaultSetId) {
    if (!m.default_set) return fail("permission manifest " + ticked(key) + " has no default set");
    target.set = &*m.default_set;
  } else if (auto p = m.permissions.find(id); p != m.permissions.end()) {
    // Permissions are tried before sets, so a permission hides a set stored under the same id.
    target.permission = &p->second;
  } else if (auto s = m.sets.find(id); s != m.sets.end()) {
    target.set = &s->second;
  } else {
    return fail("permission " + ticked(id) + " not found in permission manifest " + ticked(key));
  }
  return target;
}

Result<Manifests> build_manifests(std::span<const ManifestTable> tables) {
  Manifests out;
  for (const auto& table : tables) {
    PermissionManifest manifest;
    manifest.key = std::string(table.key);
    for (std::string_view operation : table.operations) {
      if (operation.empty() || operation.find('|') != std::string_view::npos)
        return fail("invalid operation name " + ticked(operation) + " in permission manifest " + ticked(table.key));
      // The ids are hyphenated but the lists keep the raw name: emit_to gives allow-emit-to with
      // emit_to in allowed, and deny-emit-to with emit_to in denied.
      Permission allow;
      allow.identifier = allow_permission_id(operation);
      allow.allowed = {std::string(operation)};
      Permission deny;
      deny.identifier = deny_permission_id(operation);
      deny.denied = {std::string(operation)};
      for (auto* permission : {&allow, &deny}) {
        // Copied before the move, because the error text still needs the id after the permission
        // has given up its contents.
        std::string id = permission->identifier;
        if (!manifest.permissions.emplace(id, std::move(*permission)).second)
          return fail("duplicate permission " + ticked(id) + " in permission manifest " + ticked(table.key));
      }
    }
    // Filled for each row, even one with an empty list, which is why the check further down can
    // dereference default_set without a test.
    manifest.default_set = PermissionSet{.identifier = std::string(kDefaultSetId), .description = {}, .members = {}};
    for (std::string_view member : table.default_set) manifest.default_set->members.emplace_back(member);
    std::string key = manifest.key;
    if (!out.emplace(key, std::move(manifest)).second)
      return fail("duplicate permission manifest " + ticked(key));
  }
  // Every default-set member must name something, checked once all manifests exist.
  for (const auto& [key, manifest] : out) {
    for (const auto& member : manifest.default_set->members) {
      // The manifest's own key is the context for bare members. A member that names another set is
      // checked for existence only; that set is not expanded here.
      auto found = find_permission(out, member, key);
      if (!found) return std::unexpected(found.error());
    }
  }
  return out;
}

}  // namespace quorva::bridge::acl
