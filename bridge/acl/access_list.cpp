/*
 * Turns Capabilities into the lists the access gate searches. For each Capability,
 * resolve_capabilities compiles its patterns into one shared entry, then a Resolver follows the
 * permission references, expanding sets recursively, and files that entry under each full Command
 * name it reaches. The first error ends the whole resolution, and the partly filled list is
 * discarded. OriginRule::matches is used later, when an invocation is checked against an entry.
 */
#include "bridge/acl/access_list.hpp"

#include <algorithm>
#include <array>

#include "bridge/acl/command_name.hpp"

namespace quorva::bridge::acl {
namespace {

constexpr std::string_view kMainWindowLabel = "main";

// The permissions of the system's Capability, by manifest.
constexpr std::array<std::string_view, 10> kCapabilityPermissions{
    "core:default",
    "notification:default",
    "core:app:allow-default-window-icon",
    "core:window:allow-show",
    "core:window:allow-hide",
    "core:window:allow-set-focus",
    "core:window:allow-unminimize",
    "global-shortcut:allow-register",
    "global-shortcut:allow-unregister",
    "global-shortcut:allow-is-registered",
};

// Duplicates are found by comparing pointers, not contents. A Command reached both through a set
// and by a direct reference keeps one entry, while two Capabilities with equal contents still add
// one each.
void add_grant(CommandAccess& access, std::string command, const std::shared_ptr<const AccessEntry>& entry) {
  Grants& grants = access[std::move(command)];
  if (std::find(grants.begin(), grants.end(), entry) == grants.end()) grants.push_back(entry);
}

// Walks one reference, yielding the Commands of every permission it reaches.
class Resolver {
 public:
  Resolver(const Manifests& manifests, AccessList& out, std::shared_ptr<const AccessEntry> entry)
      : manifests_(manifests), out_(out), entry_(std::move(entry)) {}

  Result<void> add(std::string_view reference, std::string_view context) {
    auto target = find_permission(manifests_, reference, context);
    if (!target) return std::unexpected(target.error());
    const PermissionManifest& manifest = *target->manifest;
    // A single permission ends the recursion. It may add to both lists, and the same entry then
    // carries the grant and the denial.
    if (target->permission) {
      std::string_view family = manifest_family(manifest.key);
      for (const auto& op : target->permission->allowed) add_grant(out_.allowed, family_command(family, op), entry_);
      for (const auto& op : target->permission->denied) add_grant(out_.denied, family_command(family, op), entry_);
      return {};
    }
    const PermissionSet* set = target->set;
    // open_sets_ holds just the sets now being expanded, compared by address. A set that includes
    // B, where B includes the first set again, is refused; two sibling sets that both include B
    // are fine, because B is popped after its first expansion.
    if (std::find(open_sets_.begin(), open_sets_.end(), set) != open_sets_.end())
      return fail("permission set `" + set->identifier + "` of permission manifest `" + manifest.key +
                  "` includes itself");
    open_sets_.push_back(set);
    for (const auto& member : set->members) {
      // The set's own manifest key goes along as context, so that a bare member name is looked up
      // there. On an error the set stays on the stack, which does no harm as resolve_capabilities
      // then gives up this Resolver.
      if (auto added = add(member, manifest.key); !added) return added;
    }
    open_sets_.pop_back();
    return {};
  }

 private:
  const Manifests& manifests_;
  AccessList& out_;
  std::shared_ptr<const AccessEntry> entry_;
  std::vector<const PermissionSet*> open_sets_;
};

Result<std::vector<GlobPattern>> compile_all(const std::vector<std::string>& patterns) {
  std::vector<GlobPattern> out;
  for (const auto& p : patterns) {
    auto compiled = GlobPattern::compile(p);
    if (!compiled) return std::unexpected(compiled.error());
    out.push_back(std::move(*compiled));
  }
  return out;
}

}  // namespace

bool OriginRule::matches(const InvokingOrigin& origin) const {
  // If either side is local, both must be: a local rule refuses a remote page, and a remote rule
  // refuses a local page even if its pattern would match the address. Past this line remote_url is
  // known to hold a value.
  if (origin.is_local() || is_local()) return origin.is_local() && is_local();
  return remote_url->matches(origin.address.to_string());
}

Capability builtin_capability() {
  // With no web view patterns, access rests on the window label "main", so any web view hosted in
  // that window is covered.
  Capability out{.identifier = "default",
                 .windows = {std::string(kMainWindowLabel)},
                 .webviews = {},
                 .remote_url = std::nullopt,
                 .permissions = {}};
  for (std::string_view p : kCapabilityPermissions) out.permissions.emplace_back(p);
  return out;
}

Result<AccessList> resolve_capabilities(const Manifests& manifests, std::span<const Capability> capabilities) {
  AccessList out;
  for (const auto& capability : capabilities) {
    AccessEntry entry;
    if (capability.remote_url) {
      auto pattern = GlobPattern::compile(*capability.remote_url);
      if (!pattern) return std::unexpected(pattern.error());
      entry.origin.remote_url = std::move(*pattern);
    }
    auto windows = compile_all(capability.windows);
    if (!windows) return std::unexpected(windows.error());
    entry.windows = std::move(*windows);
    auto webviews = compile_all(capability.webviews);
    if (!webviews) return std::unexpected(webviews.error());
    entry.webviews = std::move(*webviews);

    // The entry is complete before it is shared as const: patterns added later could not reach the
    // Commands already pointing at it.
    Resolver resolver(manifests, out, std::make_shared<const AccessEntry>(std::move(entry)));
    for (const auto& reference : capability.permissions) {
      // References at this level have no enclosing set, hence the empty context.
      if (auto added = resolver.add(reference, {}); !added) return std::unexpected(added.error());
    }
  }
  return out;
}

}  // namespace quorva::bridge::acl
