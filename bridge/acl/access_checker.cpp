/*
 * Decides whether a Command sent by a page may go on to its handler. gate turns the page address
 * into an origin, asks resolve_access which entries grant the Command, and answers with an
 * Admission or one of two refusal texts; check makes the same decision and drops the Admission.
 * Both lists are searched by the full Command name, the denied one first.
 */
#include "bridge/acl/access_checker.hpp"

#include <algorithm>

#include "bridge/acl/command_name.hpp"

namespace quorva::bridge::acl {
namespace {

bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
  return std::any_of(patterns.begin(), patterns.end(), [&](const GlobPattern& p) { return p.matches(label); });
}

}  // namespace

AccessChecker::AccessChecker(Manifests manifests, AccessList access_list, OriginClassifier classifier)
    : manifests_(std::move(manifests)), access_list_(std::move(access_list)), classifier_(std::move(classifier)) {}

InvokingOrigin AccessChecker::classify_origin(const platform::Url& page_address) const {
  return classifier_.classify(page_address);
}

std::optional<Grants> AccessChecker::resolve_access(std::string_view command, std::string_view window_label,
                                                    std::string_view webview_label,
                                                    const InvokingOrigin& origin) const {
  if (auto denied = access_list_.denied.find(command); denied != access_list_.denied.end()) {
    // A denial depends on the origin alone: the entry's window and web view patterns are not
    // consulted, so one matching entry refuses the Command in every window, whatever the allowed
    // list holds.
    for (const auto& entry : denied->second)
      if (entry->origin.matches(origin)) return std::nullopt;
  }
  auto allowed = access_list_.allowed.find(command);
  if (allowed == access_list_.allowed.end()) return std::nullopt;
  Grants grants;
  for (const auto& entry : allowed->second) {
    if (!entry->origin.matches(origin)) continue;
    // Either label is enough. An entry without web view patterns, like the one made from
    // builtin_capability, grants through the window label alone.
    if (any_matches(entry->webviews, webview_label) || any_matches(entry->windows, window_label))
      grants.push_back(entry);
  }
  // An empty list must not be returned, because gate takes the presence of a value as the grant.
  if (grants.empty()) return std::nullopt;
  return grants;
}

Result<Admission> AccessChecker::gate(std::string_view command, std::string_view window_label,
                                      std::string_view webview_label, const platform::Url& page_address) const {
  InvokingOrigin origin = classify_origin(page_address);
  std::optional<Grants> grants = resolve_access(command, window_label, webview_label, origin);
  CommandName name = parse_command_name(command);
  // While app_manifest is false, an application Command from a local page skips the grant check:
  // "foo" ends in the "not found" text there, but in "not allowed by ACL" from a remote page.
  bool applies = name.family_command || access_list_.app_manifest || !origin.is_local();
  if (applies && !grants && command != kChannelFetchCommand) return fail(not_allowed_text(command));
  if (!name.family_command) return fail(command_not_found_text(command));
  // The names are copied because the parsed pieces are views into the caller's command text.
  return Admission{std::string(name.family), std::string(name.operation), grants ? std::move(*grants) : Grants{}};
}

Result<void> AccessChecker::check(std::string_view command, std::string_view window_label,
                                  std::string_view webview_label, const platform::Url& page_address) const {
  auto admitted = gate(command, window_label, webview_label, page_address);
  if (!admitted) return std::unexpected(admitted.error());
  return {};
}

}  // namespace quorva::bridge::acl
