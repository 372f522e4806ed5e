#pragma once
// The Capability and the Access List resolved from it.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/acl/glob.hpp"
#include "bridge/acl/manifests.hpp"
#include "bridge/acl/origin.hpp"
#include "platform/result.hpp"

namespace quorva::bridge::acl {

// Local, or remote with a pattern that the page address (its full text) must match.
struct OriginRule {
  std::optional<GlobPattern> remote_url;  // absent: local

  bool is_local() const { return !remote_url.has_value(); }
  // Local matches local; remote matches a remote origin whose address matches.
  bool matches(const InvokingOrigin& origin) const;
  friend bool operator==(const OriginRule&, const OriginRule&) = default;
};

// One grant of one Command.
struct AccessEntry {
  OriginRule origin;
  std::vector<GlobPattern> windows;   // against the label of the hosting window
  std::vector<GlobPattern> webviews;  // against the label of the invoking web view
  std::optional<std::uint64_t> scope_id;
  friend bool operator==(const AccessEntry&, const AccessEntry&) = default;
};

// Entries are shared: every Command a Capability yields points at its one entry.
using Grants = std::vector<std::shared_ptr<const AccessEntry>>;
// Full Command name -> non-empty list of entries, ordered byte-wise by name.
using CommandAccess = std::map<std::string, Grants, std::less<>>;

struct AccessList {
  CommandAccess allowed;
  CommandAccess denied;
  std::map<std::uint64_t, nlohmann::json> command_scopes;
  std::map<std::string, nlohmann::json, std::less<>> global_scopes;
  // True when the application declares permissions for its own Commands.
  bool app_manifest = false;
};

struct Capability {
  std::string identifier;
  std::vector<std::string> windows;        // glob patterns
  std::vector<std::string> webviews;       // glob patterns
  std::optional<std::string> remote_url;   // absent: local origins only
  std::vector<std::string> permissions;    // "manifest-key:identifier" references
};

// The system's one Capability: window "main", local origins, and its permissions.
Capability builtin_capability();

// Resolves Capabilities into an Access List: each reference is located (a set
// expands to its members in order, bare members read in the set's manifest),
// each allowed operation x of a manifest for family f yields "plugin:f|x" in the
// allowed list, each denied one in the denied list, and every Command gets the
// Capability's one Access Entry. Errors: the texts of find_permission and of
// GlobPattern::compile, and "permission set `S` of permission manifest `K`
// includes itself" for a cycle.
Result<AccessList> resolve_capabilities(const Manifests& manifests, std::span<const Capability> capabilities);

}  // namespace quorva::bridge::acl
