#pragma once
// The Access Checker and the gate every invocation passes before dispatch.
#include <optional>
#include <string>
#include <string_view>

#include "bridge/acl/access_list.hpp"
#include "bridge/acl/manifests.hpp"
#include "bridge/acl/origin.hpp"
#include "platform/result.hpp"
#include "platform/url.hpp"

namespace quorva::bridge::acl {

// A family Command let through the gate, to be handed to the family handler.
struct Admission {
  std::string family;
  std::string operation;
  Grants grants;  // the granting entries; empty for the channel-fetch command
};

// Immutable once built, so every method may be called from any thread without
// a lock.
class AccessChecker {
 public:
  AccessChecker(Manifests manifests, AccessList access_list, OriginClassifier classifier);

  InvokingOrigin classify_origin(const platform::Url& page_address) const;

  // The entries that grant the Command to this window, web view and origin, in
  // list order; none when it is denied or nothing grants it.
  std::optional<Grants> resolve_access(std::string_view command, std::string_view window_label,
                                       std::string_view webview_label, const InvokingOrigin& origin) const;

  // The gate, then the answer for application Commands (this program handles
  // none of its own). Errors, exactly:
  //   "Command " + command + " not allowed by ACL"   not granted; the channel-fetch
  //                                                    command always passes
  //   "Command " + command + " not found"            an application Command that passed
  // The caller routes an Admission to the family handler and answers
  // plugin_not_found_text(family) or command_not_found_text(operation) itself.
  Result<Admission> gate(std::string_view command, std::string_view window_label, std::string_view webview_label,
                         const platform::Url& page_address) const;

  // gate() without the Admission.
  Result<void> check(std::string_view command, std::string_view window_label, std::string_view webview_label,
                     const platform::Url& page_address) const;

  const AccessList& access_list() const { return access_list_; }
  const Manifests& manifests() const { return manifests_; }

 private:
  Manifests manifests_;
  AccessList access_list_;
  OriginClassifier classifier_;
};

}  // namespace quorva::bridge::acl
