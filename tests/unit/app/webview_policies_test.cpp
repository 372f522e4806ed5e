// The web views' answers to their page's requests, and how every web view the
// app creates gets them.
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/webview_policies.hpp"
#include "tests/fake/fake_backend.hpp"

namespace quorva::app {
namespace {

using platform::WebAnswer;
using platform::WebRequest;
using platform::WebRequestKind;

const TrustedOrigins kOrigins{"https://app.quorva.test", "quorva://localhost"};

WebRequest request(WebRequestKind kind, std::string page_url) {
  WebRequest r(kind);
  r.page_url = std::move(page_url);
  return r;
}

TEST(WebViewPolicies, EachRequestKindGetsItsFixedAnswerWhateverThePage) {
  struct Case {
    WebRequestKind kind;
    WebAnswer answer;
  };
  const Case cases[] = {
      {WebRequestKind::OtherPermission, WebAnswer::Deny}, {WebRequestKind::NewWindow, WebAnswer::Deny},
      {WebRequestKind::FileChooser, WebAnswer::FileDialog}, {WebRequestKind::Navigation, WebAnswer::Allow},
      {WebRequestKind::Response, WebAnswer::Allow},       {WebRequestKind::UnshowableResponse, WebAnswer::Deny},
      {WebRequestKind::Download, WebAnswer::Deny},        {WebRequestKind::WebProcessEnded, WebAnswer::Reload},
      {WebRequestKind::Alert, WebAnswer::Deny},           {WebRequestKind::Confirm, WebAnswer::Deny},
      {WebRequestKind::Prompt, WebAnswer::Deny},          {WebRequestKind::BeforeUnload, WebAnswer::Allow},
  };
  for (const auto& page : {"https://app.quorva.test/", "quorva://localhost/index.html", "https://other.test/", ""})
    for (const auto& c : cases)
      EXPECT_EQ(decide_web_request(request(c.kind, page), kOrigins), c.answer)
          << "kind " << static_cast<int>(c.kind) << " on \"" << page << "\"";
  // Whatever the input asks for, the answer is the file dialog.
  WebRequest files(WebRequestKind::FileChooser);
  files.multiple = files.folders = true;
  EXPECT_EQ(decide_web_request(files, kOrigins), WebAnswer::FileDialog);
}

TEST(WebViewPolicies, CameraAndMicrophoneOnlyForTheStartAndLocalOrigins) {
  struct Case {
    const char* page;
    WebAnswer answer;
  };
  const Case cases[] = {
      // The start address's origin, on any path, however its address is written.
      {"https://app.quorva.test/", WebAnswer::Allow},
      {"https://app.quorva.test/meeting/42?join=1#video", WebAnswer::Allow},
      {"HTTPS://App.Quorva.Test:443/room", WebAnswer::Allow},
      // The app-protocol origin.
      {"quorva://localhost/index.html", WebAnswer::Allow},
      // Other origins: another host, scheme or port, a look-alike host.
      {"https://other.test/", WebAnswer::Deny},
      {"http://app.quorva.test/", WebAnswer::Deny},
      {"https://app.quorva.test:8443/", WebAnswer::Deny},
      {"https://app.quorva.test.other.test/", WebAnswer::Deny},
      {"https://quorva.test/", WebAnswer::Deny},
      {"quorva://other/index.html", WebAnswer::Deny},
      // Addresses with no origin, or that do not parse.
      {"about:blank", WebAnswer::Deny},
      {"data:text/html,<p>hi</p>", WebAnswer::Deny},
      {"file:///home/user/page.html", WebAnswer::Deny},
      {"", WebAnswer::Deny},
      {"not an address", WebAnswer::Deny},
      {"https://app.quorva.test:99999/", WebAnswer::Deny},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decide_web_request(request(WebRequestKind::Capture, c.page), kOrigins), c.answer) << c.page;
    // Device names follow the same rule.
    EXPECT_EQ(decide_web_request(request(WebRequestKind::DeviceList, c.page), kOrigins), c.answer) << c.page;
  }
}

TEST(WebViewPolicies, TrustedOriginsComeFromTheMainWindowsStartAddress) {
  auto remote = build_config({"https://app.quorva.test:8443/start?x=1", "1.0.0", {}});
  ASSERT_TRUE(remote);
  EXPECT_EQ(trusted_origins(*remote).start, "https://app.quorva.test:8443");
  EXPECT_EQ(trusted_origins(*remote).local, "quorva://localhost");
  // A start address in the Asset Table is of the local origin.
  auto local = build_config({"index.html", "1.0.0", {}});
  ASSERT_TRUE(local);
  EXPECT_EQ(trusted_origins(*local).start, "quorva://localhost");
}

// The policies as every web view of a running app gets them, on the fake shell.
TEST(WebViewPolicies, EveryWebViewIsMadeWithTheSettingsDataFolderAndAnswers) {
  fake::FakeBackend fake;
  App app(fake, [](const std::string&) {});
  install_webview_policies(app);
  auto config = build_config({"https://app.quorva.test/", "1.0.0", {}});
  ASSERT_TRUE(config);
  fake.while_running = [&](fake::FakeBackend&) {
    auto* window = fake.window("main");
    ASSERT_NE(window, nullptr);
    const auto& window_spec = window->window_spec();
    EXPECT_TRUE(window_spec.javascript);
    EXPECT_TRUE(window_spec.media_streams);
    EXPECT_TRUE(window_spec.autoplay);
    EXPECT_TRUE(window_spec.picture_in_picture);
    EXPECT_TRUE(window_spec.tab_to_links);
    EXPECT_FALSE(window_spec.swipe_navigation);
    EXPECT_FALSE(window_spec.mock_capture_devices);
    EXPECT_FALSE(window_spec.incognito);
    EXPECT_EQ(window_spec.website_data_folder, "ai.quorva.app");
    ASSERT_TRUE(window_spec.web_requests);

    // The answers depend on the page the web view shows at the time.
    EXPECT_EQ(window->ask(WebRequest(WebRequestKind::Capture)), WebAnswer::Allow);
    window->load_url("https://elsewhere.test/");
    EXPECT_EQ(window->ask(WebRequest(WebRequestKind::Capture)), WebAnswer::Deny);
    EXPECT_EQ(window->ask(WebRequest(WebRequestKind::NewWindow)), WebAnswer::Deny);

    // A web process that ended reloads the page at its current address.
    fake.log.clear();
    EXPECT_EQ(window->ask(WebRequest(WebRequestKind::WebProcessEnded)), WebAnswer::Reload);
    EXPECT_EQ(fake.log, std::vector<std::string>{"reload main"});
    EXPECT_EQ(window->url(), "https://elsewhere.test/");
  };
  EXPECT_EQ(app.run(std::make_shared<const Config>(std::move(*config)), {}), 0);
}

}  // namespace
}  // namespace quorva::app
