#pragma once
// The fixed answers every web view of the shell gives to its page's requests,
// and the settings it is made with.
#include <string>

#include "app/app.hpp"
#include "platform/webview_policy.hpp"

namespace quorva::app {

// The origins whose pages get the camera and microphone without a prompt: the
// start address's and the app-protocol's. Every other origin is denied, since the
// window may be navigated anywhere.
struct TrustedOrigins {
  std::string start;
  std::string local;
};
TrustedOrigins trusted_origins(const Config& config);

// The answer to one request of a web view.
platform::WebAnswer decide_web_request(const platform::WebRequest& request, const TrustedOrigins& origins);

// Gives every web view the app creates its settings, its website data folder
// (named after the application identifier) and these answers.
void install_webview_policies(App& app);

}  // namespace quorva::app
