#pragma once
// Permission Manifests: one per Command family, each operation with an "allow-"
// and a "deny-" permission, plus the family's default Permission Set.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"

namespace quorva::bridge::acl {

struct Permission {
  std::string identifier;            // "allow-set-focus"
  std::vector<std::string> allowed;  // operation names it grants
  std::vector<std::string> denied;   // operation names it refuses
  std::optional<std::uint64_t> version;
  std::optional<std::string> description;
  friend bool operator==(const Permission&, const Permission&) = default;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  // Identifiers in the same manifest, or "manifest-key:identifier" references.
  std::vector<std::string> members;
  friend bool operator==(const PermissionSet&, const PermissionSet&) = default;
};

struct PermissionManifest {
  std::string key;  // "core", "core:window", "notification", ...
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> sets;
  std::optional<nlohmann::json> global_scope_schema;
};

using Manifests = std::map<std::string, PermissionManifest, std::less<>>;

// One row of the manifest data: a manifest key, its operations and the members
// of its default set in their stored order.
struct ManifestTable {
  std::string_view key;
  std::span<const std::string_view> operations;
  std::span<const std::string_view> default_set;
};

// The twelve manifests of this system.
std::span<const ManifestTable> builtin_manifest_tables();

// Builds the manifests from their rows. Every reference in a default set must
// name a permission or set that exists. Errors:
//   "duplicate permission manifest `K`"
//   "invalid operation name `X` in permission manifest `K`" (empty, or holding "|")
//   "duplicate permission `P` in permission manifest `K`"
//   and the reference errors of find_permission.
Result<Manifests> build_manifests(std::span<const ManifestTable> tables);

// "allow-" / "deny-" + the operation with each "_" written as "-".
std::string allow_permission_id(std::string_view operation);
std::string deny_permission_id(std::string_view operation);

// The family a manifest serves: its key without the "core:" prefix.
std::string_view manifest_family(std::string_view key);

// What a permission reference names: a permission, or a set with its manifest.
struct PermissionTarget {
  const PermissionManifest* manifest = nullptr;
  const Permission* permission = nullptr;  // exactly one of these two is set
  const PermissionSet* set = nullptr;
};

// Looks up `reference` ("identifier", read in `context`, or "manifest-key:identifier";
// "default" names the manifest's default set). `context` empty: the reference
// must name its manifest. Errors:
//   "permission reference `R` names no manifest"
//   "unknown permission manifest `K` in permission reference `R`"
//   "permission manifest `K` has no default set"
//   "permission `P` not found in permission manifest `K`"
Result<PermissionTarget> find_permission(const Manifests& manifests, std::string_view reference,
                                         std::string_view context = {});

}  // namespace quorva::bridge::acl
