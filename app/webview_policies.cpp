/*
 * Answers a web page's requests from one fixed table; the page's address matters only for capture
 * and device lists. install_webview_policies registers a hook that fills in a window spec and
 * gives it a callback holding the trusted origins. The callback passes each request to
 * decide_web_request, which keeps no state between calls.
 */
#include "app/webview_policies.hpp"

#include <array>
#include <utility>

#include "app/main_window.hpp"
#include "platform/url.hpp"

namespace quorva::app {
namespace {

using platform::WebAnswer;
using platform::WebRequestKind;

enum class Rule { Allow, Deny, FileDialog, Reload, AllowTrustedOrigin };

// Keep the size equal to the number of rows: a surplus element would be zero-initialised, and the
// zero Rule is Allow. The first row for a kind wins.
constexpr std::array<std::pair<WebRequestKind, Rule>, 14> kRules{{
    {WebRequestKind::Capture, Rule::AllowTrustedOrigin},
    {WebRequestKind::DeviceList, Rule::AllowTrustedOrigin},
    {WebRequestKind::OtherPermission, Rule::Deny},
    {WebRequestKind::NewWindow, Rule::Deny},
    {WebRequestKind::FileChooser, Rule::FileDialog},
    {WebRequestKind::Navigation, Rule::Allow},
    {WebRequestKind::Response, Rule::Allow},
    // Neither shown nor saved: the page stays where it is. (Let through, the
    // engine would show the raw bytes as a page.)
    {WebRequestKind::UnshowableResponse, Rule::Deny},
    {WebRequestKind::Download, Rule::Deny},
    {WebRequestKind::WebProcessEnded, Rule::Reload},
    // Script dialogs show nothing: alert returns, confirm is false, prompt null.
    {WebRequestKind::Alert, Rule::Deny},
    {WebRequestKind::Confirm, Rule::Deny},
    {WebRequestKind::Prompt, Rule::Deny},
    {WebRequestKind::BeforeUnload, Rule::Allow},
}};

bool is_trusted(const std::string& page_url, const TrustedOrigins& origins) {
  auto url = platform::parse_url(page_url);
  // An address without an authority, such as about:blank, is refused here like one that does not
  // parse.
  if (!url || !url->has_authority || url->host.empty()) return false;
  const std::string origin = url->origin();
  // Whole strings are compared, so a subdomain of a trusted host does not match.
  return origin == origins.start || origin == origins.local;
}

}  // namespace

TrustedOrigins trusted_origins(const Config& config) {
  // Both begin as the app protocol's origin, so start is still set when there is no main window
  // record or its address is an app one.
  TrustedOrigins origins{std::string(kAppProtocolOrigin), std::string(kAppProtocolOrigin)};
  if (const WindowRecord* main = config.window(kMainWindowLabel); main && !main->url.is_app())
    origins.start = main->url.external().origin();
  return origins;
}

WebAnswer decide_web_request(const platform::WebRequest& request, const TrustedOrigins& origins) {
  for (const auto& [kind, rule] : kRules) {
    if (kind != request.kind) continue;
    switch (rule) {
      case Rule::Allow: return WebAnswer::Allow;
      case Rule::Deny: return WebAnswer::Deny;
      case Rule::FileDialog: return WebAnswer::FileDialog;
      case Rule::Reload: return WebAnswer::Reload;
      case Rule::AllowTrustedOrigin:
        return is_trusted(request.page_url, origins) ? WebAnswer::Allow : WebAnswer::Deny;
    }
  }
  // A kind with no row in the table is denied.
  return WebAnswer::Deny;
}

void install_webview_policies(App& application) {
  application.add_webview_hook([](App& app, platform::WindowSpec& window_spec) {
    window_spec.tab_to_links = true;
    window_spec.swipe_navigation = false;
    window_spec.media_streams = true;
    window_spec.autoplay = true;
    window_spec.picture_in_picture = true;
    window_spec.website_data_folder = app.config().identity.identifier;
    // The origins are computed once per hook run and held by value, so requests do not read the
    // configuration again.
    window_spec.web_requests = [origins = trusted_origins(app.config())](const platform::WebRequest& request) {
      return decide_web_request(request, origins);
    };
  });
}

}  // namespace quorva::app
