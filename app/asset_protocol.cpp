/*
 * Registers the app scheme's handler, which turns a request's address into an Asset Table lookup
 * and answers with the file or a plain 404.
 */
#include "app/asset_protocol.hpp"

#include "platform/url.hpp"

namespace quorva::app {

Result<void> register_asset_protocol(App& app) {
  // The handler captures this shared pointer, so the configuration and its table stay alive as
  // long as the handler does.
  auto config = app.config_ptr();
  return app.backend().register_scheme(
      std::string(kAppProtocolScheme), platform::SchemeOptions{},
      [config](const std::string&, platform::SchemeRequest request, std::unique_ptr<platform::SchemeResponder> out) {
        platform::SchemeResponse response;
        auto url = platform::parse_url(request.uri);
        // An address that does not parse ends up in the same 404 branch as a missing file.
        auto asset = url ? config->assets.find(url->path) : std::nullopt;
        if (asset) {
          response.headers = {{"content-type", std::string(asset->mime_type)}};
          response.body.assign(asset->bytes.begin(), asset->bytes.end());
        } else {
          response.status = 404;
          response.headers = {{"content-type", "text/plain"}};
          const std::string text = "not found";
          response.body.assign(text.begin(), text.end());
        }
        out->respond(std::move(response));
      });
}

}  // namespace quorva::app
