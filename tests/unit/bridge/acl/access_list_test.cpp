// The Permission Manifests, the Capability and the Access List resolved from them.
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "bridge/acl/access_list.hpp"
#include "bridge/acl/command_name.hpp"
#include "builtin.hpp"

namespace quorva::bridge::acl {
namespace {

using testing::builtin_access;

// Checks the permission data in two ways. The built-in manifests and the list resolved from them
// are compared with totals and with a hand-written set of full Command names, which this helper
// spells as "plugin:family|operation". Then small made-up tables go through build_manifests and
// resolve_capabilities, in that order, to provoke each refusal and compare its text. Both
// functions return either a value or an error, so the tests check for success before they read the
// result.
std::vector<std::string> commands(std::string_view family, std::vector<std::string_view> operations) {
  std::vector<std::string> out;
  for (auto op : operations) out.push_back("plugin:" + std::string(family) + "|" + std::string(op));
  return out;
}

// The granted Commands, written out family by family.
std::set<std::string> expected_access_list() {
  // One group for each family. A newly granted Command has to be added here as well as to the
  // totals in the tests below, which are 116 for the full list.
  std::vector<std::vector<std::string>> families = {
      commands("app", {"bundle_type", "default_window_icon", "identifier", "name", "register_listener",
                       "remove_listener", "supports_multiple_windows", kShellVersionOperation, "version"}),
      commands("event", {"emit", "emit_to", "listen", "unlisten"}),
      commands("global-shortcut", {"is_registered", "register", "unregister"}),
      commands("image", {"from_bytes", "from_path", "new", "rgba", "size"}),
      commands("menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
                        "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
                        "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
                        "set_checked", "set_enabled", "set_icon", "set_text", "text"}),
      commands("notification",
               {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
                "get_pending", "is_permission_granted", "list_channels", "notify", "permission_state",
                "register_action_types", "register_listener", "remove_active", "request_permission", "show"}),
      commands("path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                        "resolve_directory"}),
      commands("resources", {"close"}),
      commands("tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                        "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
                        "set_title", "set_tooltip", "set_visible"}),
      commands("webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}),
      commands("window",
               {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                "hide", "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
                "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable",
                "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible",
                "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "scale_factor",
                "scene_identifier", "set_focus", "show", "theme", "title", "unminimize"}),
  };
  std::set<std::string> out;
  // A set makes the order irrelevant, and a name written twice would be kept once.
  for (const auto& f : families) out.insert(f.begin(), f.end());
  return out;
}

TEST(Manifests, TwelveManifestsOf184OperationsEachWithAllowAndDeny) {
  const Manifests& manifests = builtin_access().checker.manifests();
  ASSERT_EQ(manifests.size(), 12u);
  std::size_t permissions = 0;
  // Entries are "manifest key|operation", so an operation name used by two manifests, such as show
  // in the window and notification families, counts once for each.
  std::set<std::string> operations;
  for (const auto& [key, manifest] : manifests) {
    EXPECT_EQ(key, manifest.key);
    EXPECT_TRUE(manifest.sets.empty()) << key;
    // Fatal, because the default set is dereferenced on the next line.
    ASSERT_TRUE(manifest.default_set) << key;
    EXPECT_EQ(manifest.default_set->identifier, "default");
    permissions += manifest.permissions.size();
    for (const auto& [id, permission] : manifest.permissions) {
      EXPECT_EQ(id, permission.identifier);
      // Exactly one list holds exactly one operation, and the identifier is derived from it.
      bool allow = id.starts_with("allow-");
      const auto& ops = allow ? permission.allowed : permission.denied;
      const auto& other = allow ? permission.denied : permission.allowed;
      // Fatal, because ops[0] is read below.
      ASSERT_EQ(ops.size(), 1u) << key << " " << id;
      EXPECT_TRUE(other.empty()) << key << " " << id;
      EXPECT_EQ(id, allow ? allow_permission_id(ops[0]) : deny_permission_id(ops[0]));
      // The allow and the deny permission of one operation insert the same text, so the set ends
      // up with half as many entries as there are permissions: 368 become 184.
      operations.insert(key + "|" + ops[0]);
    }
  }
  EXPECT_EQ(permissions, 368u);
  EXPECT_EQ(operations.size(), 184u);

  const auto& menu = manifests.at("core:menu").permissions;
  // Underscores turn into hyphens in the identifier only; the operation inside the permission
  // keeps its underscores.
  EXPECT_EQ(menu.at("allow-set-as-windows-menu-for-nsapp").allowed,
            std::vector<std::string>{"set_as_windows_menu_for_nsapp"});
  EXPECT_EQ(menu.at("deny-set-as-windows-menu-for-nsapp").denied,
            std::vector<std::string>{"set_as_windows_menu_for_nsapp"});
  // This manifest has no operations of its own. Its default set just refers to the default sets of
  // nine others, so granting it pulls those in.
  EXPECT_TRUE(manifests.at("core").permissions.empty());
  // 78 operations, each with an allow and a deny permission.
  EXPECT_EQ(manifests.at("core:window").permissions.size(), 156u);
  // The default grants nothing, so a Capability must name each shortcut permission that it wants.
  EXPECT_TRUE(manifests.at("global-shortcut").default_set->members.empty());
  EXPECT_EQ(manifests.at("core").default_set->members,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  // The members are a vector, so their order is compared too. default_window_icon is not among
  // them, though it is in the expected access list, so it has to be granted by name.
  EXPECT_EQ(manifests.at("core:app").default_set->members,
            (std::vector<std::string>{"allow-version", "allow-name", "allow-shell-version", "allow-identifier",
                                      "allow-bundle-type", "allow-register-listener", "allow-remove-listener",
                                      "allow-supports-multiple-windows"}));
}

TEST(AccessList, EqualsThe116GrantedCommandsWithOneLocalMainEntryEach) {
  const AccessList& list = builtin_access().checker.access_list();
  std::set<std::string> granted;
  for (const auto& [name, grants] : list.allowed) {
    granted.insert(name);
    // Exactly one entry shows that a Command reached by several permissions is not granted twice,
    // and makes the read of grants[0] valid.
    ASSERT_EQ(grants.size(), 1u) << name;
    const AccessEntry& entry = *grants[0];
    EXPECT_TRUE(entry.origin.is_local()) << name;
    ASSERT_EQ(entry.windows.size(), 1u) << name;
    // source() is compared with the pattern as it was written in the Capability.
    EXPECT_EQ(entry.windows[0].source(), "main");
    EXPECT_TRUE(entry.webviews.empty()) << name;
    EXPECT_FALSE(entry.scope_id) << name;
  }
  // The total is 92 from core:default, 16 for notifications, 3 for shortcuts, 4 window operations
  // added by name and default_window_icon.
  EXPECT_EQ(granted.size(), 116u);
  // Equal sizes alone would let one wrong Command stand in for another, so the names are compared
  // as well.
  EXPECT_EQ(granted, expected_access_list());
  // No deny entry exists in the built-in data; the deny rules are tested on made-up data in the
  // gate tests.
  EXPECT_TRUE(list.denied.empty());
  EXPECT_TRUE(list.command_scopes.empty());
  EXPECT_TRUE(list.global_scopes.empty());
  EXPECT_FALSE(list.app_manifest);
}

TEST(AccessList, CapabilityContributionsByPermission) {
  const Manifests& manifests = builtin_access().checker.manifests();
  // Resolves one Capability for the window "main" and returns how many Commands it allows. The
  // lambda returns a value, so a fatal ASSERT cannot be used in it: a failure is recorded with
  // EXPECT and 0 is returned.
  auto count = [&](std::vector<std::string> permissions) -> std::size_t {
    Capability capability{"part", {"main"}, {}, std::nullopt, std::move(permissions)};
    // The span covers the single local Capability, which stays alive for the whole call.
    auto list = resolve_capabilities(manifests, std::span<const Capability>(&capability, 1));
    EXPECT_TRUE(list) << (list ? "" : list.error().message);
    return list ? list->allowed.size() : 0;
  };
  // Sum of the nine families: app 8, event 4, image 5, menu 22, path 8, resources 1, tray 12,
  // webview 4 and window 28.
  EXPECT_EQ(count({"core:default"}), 92u);
  EXPECT_EQ(count({"notification:default"}), 16u);
  EXPECT_EQ(count({"global-shortcut:default"}), 0u);
  // The window default gives 28, and the four named permissions are not part of it, hence 32.
  EXPECT_EQ(count({"core:window:default", "core:window:allow-show", "core:window:allow-hide",
                   "core:window:allow-set-focus", "core:window:allow-unminimize"}),
            32u);
  // The same Command reached twice through one Capability keeps one entry.
  EXPECT_EQ(count({"core:default", "core:app:allow-version"}), 92u);
}

// A small vocabulary for the resolution's failure cases.
constexpr std::array<std::string_view, 2> kDemoOps{"run", "stop"};
constexpr std::array<std::string_view, 1> kDemoDefault{"allow-run"};
// A set whose only member is itself, for the check against endless expansion.
constexpr std::array<std::string_view, 1> kSelfDefault{"self:default"};
constexpr std::array<std::string_view, 1> kMissingDefault{"allow-fly"};
// Two different operations whose identifiers are both "allow-set-x", since an underscore and a
// hyphen become the same character there.
constexpr std::array<std::string_view, 2> kCollidingOps{"set_x", "set-x"};
// The bar separates family and operation in a Command name, so an operation that contains one
// would make the name ambiguous.
constexpr std::array<std::string_view, 1> kBadOps{"a|b"};
// An empty operation would give "plugin:demo|", which parses just like a name without an
// operation.
constexpr std::array<std::string_view, 1> kEmptyOp{""};
// The last colon splits such a reference: manifest "core:nothing", member "default".
constexpr std::array<std::string_view, 1> kUnknownManifestDefault{"core:nothing:default"};

// These faults are found while the manifests are built, before any Capability exists. A default
// member without a colon is looked up in its own manifest, which is why "allow-fly" is reported as
// missing from `demo`.
TEST(Manifests, MalformedTablesAreRefusedWithTheirText) {
  struct Case {
    const char* what;
    std::vector<ManifestTable> tables;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"duplicate manifest",
       {{"demo", kDemoOps, kDemoDefault}, {"demo", kDemoOps, kDemoDefault}},
       "duplicate permission manifest `demo`"},
      {"identifiers collide",
       {{"demo", kCollidingOps, {}}},
       "duplicate permission `allow-set-x` in permission manifest `demo`"},
      {"operation with a bar", {{"demo", kBadOps, {}}}, "invalid operation name `a|b` in permission manifest `demo`"},
      {"empty operation", {{"demo", kEmptyOp, {}}}, "invalid operation name `` in permission manifest `demo`"},
      {"default member missing",
       {{"demo", kDemoOps, kMissingDefault}},
       "permission `allow-fly` not found in permission manifest `demo`"},
      {"default member in an unknown manifest",
       {{"core", {}, kUnknownManifestDefault}},
       "unknown permission manifest `core:nothing` in permission reference `core:nothing:default`"},
  };
  for (const auto& c : cases) {
    auto built = build_manifests(c.tables);
    ASSERT_FALSE(built) << c.what;
    EXPECT_EQ(built.error().message, c.error) << c.what;
  }
}

TEST(AccessList, MalformedCapabilitiesAreRefusedWithTheirText) {
  // The table "self" builds without an error although its default set contains itself; the cycle
  // is reported only when a Capability refers to it.
  const std::vector<ManifestTable> tables = {{"demo", kDemoOps, kDemoDefault}, {"self", {}, kSelfDefault}};
  auto manifests = build_manifests(tables);
  ASSERT_TRUE(manifests) << manifests.error().message;

  struct Case {
    const char* what;
    Capability capability;
    std::string error;
  };
  // A bare "allow-run" is fine inside a manifest's default set but refused here, because a
  // Capability has no manifest of its own to look in. Window, webview and remote patterns are all
  // compiled during resolution, so a bad one is refused there and not at the first request. "\\"
  // is one backslash with nothing after it to escape.
  const std::vector<Case> cases = {
      {"bare reference", {"c", {"main"}, {}, std::nullopt, {"allow-run"}}, "permission reference `allow-run` names no manifest"},
      {"unknown manifest", {"c", {"main"}, {}, std::nullopt, {"core:window:allow-show"}},
       "unknown permission manifest `core:window` in permission reference `core:window:allow-show`"},
      {"unknown permission", {"c", {"main"}, {}, std::nullopt, {"demo:allow-fly"}},
       "permission `allow-fly` not found in permission manifest `demo`"},
      {"set includes itself", {"c", {"main"}, {}, std::nullopt, {"self:default"}},
       "permission set `default` of permission manifest `self` includes itself"},
      {"bad window pattern", {"c", {"ma[in"}, {}, std::nullopt, {"demo:default"}},
       "invalid glob pattern `ma[in`: unclosed character class"},
      {"bad webview pattern", {"c", {"main"}, {"\\"}, std::nullopt, {"demo:default"}},
       "invalid glob pattern `\\`: dangling escape"},
      {"bad remote pattern", {"c", {"main"}, {}, "https://[z-a]", {"demo:default"}},
       "invalid glob pattern `https://[z-a]`: invalid range `z-a`"},
  };
  for (const auto& c : cases) {
    // Each Capability is resolved alone, so the error can come from no other case.
    auto list = resolve_capabilities(*manifests, std::span<const Capability>(&c.capability, 1));
    ASSERT_FALSE(list) << c.what;
    EXPECT_EQ(list.error().message, c.error) << c.what;
  }
}

}  // namespace
}  // namespace quorva::bridge::acl
