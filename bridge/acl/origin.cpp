/*
 * Decides whether a page counts as the shell's own or as remote. make parses the addresses and
 * gathers the schemes once; classify then compares a page with them, and the first match makes it
 * local.
 */
#include "bridge/acl/origin.hpp"

#include <algorithm>
#include <cctype>

namespace quorva::bridge::acl {

Result<OriginClassifier> OriginClassifier::make(std::string_view app_protocol_address,
                                                std::optional<std::string_view> frontend_dist,
                                                const std::vector<std::string>& registered_schemes) {
  auto app = platform::parse_url(app_protocol_address);
  if (!app) {
    std::string text = "invalid app-protocol address `";
    text.append(app_protocol_address).append("`: ").append(app.error().message);
    return fail(std::move(text));
  }
  OriginClassifier out;
  out.app_protocol_ = *app;
  out.base_ = *app;
  if (frontend_dist) {
    if (auto base = platform::parse_url(*frontend_dist)) out.base_ = std::move(*base);
  }
  out.shell_schemes_ = {app->scheme, std::string(kInvocationScheme)};
  for (const auto& scheme : registered_schemes) {
    std::string lower;
    // Lowercased because classify compares schemes exactly; the cast is needed since tolower is
    // undefined for negative char values.
    for (char c : scheme) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.shell_schemes_.push_back(std::move(lower));
  }
  return out;
}

InvokingOrigin OriginClassifier::classify(const platform::Url& page) const {
  // The port is ignored here, but compared for the base address below.
  if (page.scheme == app_protocol_.scheme && page.host == app_protocol_.host) return InvokingOrigin::local();
  if (page.scheme == base_.scheme && page.host == base_.host && page.effective_port() == base_.effective_port())
    return InvokingOrigin::local();
  // A scheme match alone is enough, whatever the host.
  if (std::find(shell_schemes_.begin(), shell_schemes_.end(), page.scheme) != shell_schemes_.end())
    return InvokingOrigin::local();
  return InvokingOrigin::remote(page);
}

}  // namespace quorva::bridge::acl
