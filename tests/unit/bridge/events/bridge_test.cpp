// The bridge installed by the real start-up on the fake window shell: scheme
// requests and messages through the Invoke Key check, the gate and the
// families, and the page scripts every web view gets.
#include "bridge/bridge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/protocol/reply.hpp"
#include "src/startup.hpp"
#include "tests/fake/fake_backend.hpp"

namespace quorva::bridge {
namespace {

using nlohmann::json;

// Adds a page script as a service would, from its init().
class ScriptService final : public app::Service {
 public:
  std::string_view name() const override { return "script-service"; }
  Result<void> init(app::App& app) override {
    auto* table = family_table(app);
    if (!table) return fail("no bridge");
    table->add_script("test-service", "window.__serviceScript = true;", commands::ScriptProvider::Service);
    return {};
  }
};

struct Shell {
  fake::FakeBackend backend;
  StartupInputs inputs;
  std::string key;
  app::App* app = nullptr;

  // Runs the shell on a page of local origin; `act` runs inside the loop.
  void run(const std::function<void(Shell&)>& act) {
    static const std::uint8_t page[] = "<html></html>";
    inputs.config.start_url = "index.html";
    inputs.config.assets = app::AssetTable({{"index.html", "text/html", {page, sizeof page - 1}}});
    inputs.hooks.on_app = [this](app::App& a) {
      app = &a;
      a.register_service(std::make_unique<ScriptService>());
    };
    backend.while_running = [&](fake::FakeBackend&) {
      std::smatch m;
      const auto& transport = backend.window("main")->window_spec().document_start_scripts.at(0);
      if (std::regex_search(transport, m, std::regex("var invokeKey = \"([^\"]{20})\""))) key = m[1];
      act(*this);
      backend.loop().quit(0);
    };
    ASSERT_EQ(start(backend, std::move(inputs)), 0);
  }

  std::optional<platform::SchemeResponse> post(const std::string& command, const std::string& origin,
                                               const std::string& invoke_key, const std::string& body = "{}") {
    platform::SchemeRequest request;
    request.method = "POST";
    request.uri = "ipc://localhost/" + command;
    request.headers = {{"Content-Type", "application/json"}, {"Origin", origin}, {"quorva-callback", "11"},
                       {"quorva-error", "12"}, {"quorva-invoke-key", invoke_key}};
    request.body.assign(body.begin(), body.end());
    return backend.request("ipc", "main", std::move(request));
  }
};

std::string text_of(const platform::SchemeResponse& r) { return {r.body.begin(), r.body.end()}; }
std::string header(const platform::SchemeResponse& r, const std::string& name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return "";
}

TEST(Bridge, SchemeRequestsPassTheKeyTheGateAndTheFamilies) {
  Shell shell;
  shell.run([](Shell& s) {
    ASSERT_EQ(s.key.size(), 20u);
    struct Case {
      std::string command, origin, outcome, body;
    };
    const std::vector<Case> cases = {
        {"plugin%3Aevent%7Cemit", "quorva://localhost", "ok", "null"},
        {"plugin%3Aevent%7Cemit", "https://app.quorva.ai", "error",
         json("Command plugin:event|emit not allowed by ACL").dump()},
        {"plugin%3Awindow%7Cshow", "quorva://localhost", "ok", "null"},
        {"plugin%3Anowhere%7Cshow", "quorva://localhost", "error",
         json("Command plugin:nowhere|show not allowed by ACL").dump()},
        {"hello", "quorva://localhost", "error", json("Command hello not found").dump()},
        {"hello", "https://app.quorva.ai", "error", json("Command hello not allowed by ACL").dump()},
        {"plugin%3A__quorva_channel__%7Cfetch", "https://app.quorva.ai", "error",
         json("missing channel id header").dump()},
    };
    for (const auto& c : cases) {
      auto r = s.post(c.command, c.origin, s.key, R"({"event":"x"})");
      ASSERT_TRUE(r) << c.command;
      EXPECT_EQ(r->status, 200);
      EXPECT_EQ(header(*r, "quorva-outcome"), c.outcome) << c.command << " from " << c.origin;
      EXPECT_EQ(text_of(*r), c.body) << c.command << " from " << c.origin;
      EXPECT_EQ(header(*r, "access-control-allow-origin"), "*");
    }
    // A wrong key: no response, one line on standard error that shows neither key.
    ::testing::internal::CaptureStderr();
    auto wrong = s.post("plugin%3Aevent%7Cemit", "quorva://localhost", "00000000000000000000");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(wrong.has_value());
    EXPECT_NE(err.find("wrong invoke key"), std::string::npos) << err;
    EXPECT_EQ(err.find(s.key), std::string::npos);
    EXPECT_EQ(err.find("00000000000000000000"), std::string::npos);
    // A bad event name is answered by the family with the invalid-args text.
    auto bad = s.post("plugin%3Aevent%7Cemit", "quorva://localhost", s.key, R"({"event":"a.b"})");
    ASSERT_TRUE(bad);
    EXPECT_EQ(header(*bad, "quorva-outcome"), "error");
  });
}

// A reply made while its message is delivered goes back as the message's
// answer; one made later, or one that would overtake a script still waiting for
// the web view, goes as a reply script in order.
TEST(Bridge, MessagesAreAnsweredWithTheMessageOrByReplyScripts) {
  Shell shell;
  shell.run([](Shell& s) {
    auto* window = s.backend.window("main");
    s.backend.fake_loop().drain();
    const std::size_t before = window->scripts().size();
    json message = {{"cmd", "plugin:event|emit"}, {"callback", 5}, {"error", 6}, {"payload", {{"event", "x"}}},
                    {"__QUORVA_INVOKE_KEY__", s.key}};
    s.backend.post_message("main", "ipc", message.dump(), "quorva://localhost/index.html");
    ASSERT_EQ(window->answers().size(), 1u);
    EXPECT_EQ(window->answers().back(), "[5,null]");

    message["cmd"] = "plugin:window|show";
    s.backend.post_message("main", "ipc", message.dump(), "https://app.quorva.ai/");
    ASSERT_EQ(window->answers().size(), 2u);
    EXPECT_EQ(window->answers().back(), "[6,\"Command plugin:window|show not allowed by ACL\"]");
    EXPECT_EQ(window->scripts().size(), before);

    // Not decodable: a console error and no reply.
    s.backend.post_message("main", "ipc", "{", "quorva://localhost/index.html");
    EXPECT_TRUE(window->scripts().back().starts_with("console.error(")) << window->scripts().back();
    EXPECT_EQ(window->answers().size(), 2u);

    // A script handed over from another thread waits in the loop: the reply
    // goes after it, as a script.
    std::thread([bridge = find_bridge(*s.app)] { (void)bridge->post_script("main", "early();"); }).join();
    message["cmd"] = "plugin:event|emit";
    message["callback"] = 7;
    s.backend.post_message("main", "ipc", message.dump(), "quorva://localhost/index.html");
    EXPECT_EQ(window->answers().size(), 2u);
    ASSERT_GE(window->scripts().size(), 2u);
    EXPECT_EQ(window->scripts()[window->scripts().size() - 2], "early();");
    EXPECT_EQ(window->scripts().back(), protocol::reply_script(protocol::Reply::ok(), 7, 8));
  });
}

TEST(Bridge, EveryWebViewGetsThePageScriptsInOrderAsOneScript) {
  Shell shell;
  shell.run([](Shell& s) {
    const auto& window_spec = s.backend.window("main")->window_spec();
    ASSERT_EQ(window_spec.document_start_scripts.size(), 1u);
    const std::string& joined = window_spec.document_start_scripts[0];
    // Each part once, in injection order.
    const std::vector<std::string> parts = {
        "Object.defineProperty(window, 'ipc'",  // the web view layer
        "__QUORVA__",                           // presence
        "var invokeKey",                        // transport
        "currentWindow:{label:\"main\"}",      // metadata
        "brownfield",                           // core
        "__serviceScript",                      // a service's family
        "plugin:notification|notify",           // notification
        "delimiter",                            // path
        "unregisterListener",                   // event
        "data-quorva-drag-region",              // window
        "plugin:webview|print",                 // webview
    };
    std::size_t last = 0;
    for (const auto& part : parts) {
      const auto at = joined.find(part, last);
      ASSERT_NE(at, std::string::npos) << part << " missing or out of order";
      last = at;
    }
    // The key appears once, in the transport part.
    const auto key_at = joined.find(s.key);
    ASSERT_NE(key_at, std::string::npos);
    EXPECT_EQ(joined.find(s.key, key_at + 1), std::string::npos);
    EXPECT_LT(joined.find("var invokeKey"), key_at);
    EXPECT_GT(joined.find("currentWindow"), key_at);
    ASSERT_EQ(window_spec.message_handlers.size(), 1u);
    EXPECT_EQ(window_spec.message_handlers[0].first, "ipc");
  });
}

// A reply still on its way when the web view starts another load (navigation,
// reload, a new web content process) never reaches the next document.
TEST(Bridge, RepliesGoOnlyToTheDocumentThatMadeTheCall) {
  struct Case {
    std::optional<platform::WindowEventKind> between;
    bool answered;
  };
  const Case cases[] = {{std::nullopt, true},
                        {platform::WindowEventKind::PageLoadStarted, false},
                        {platform::WindowEventKind::PageCommitted, false},
                        {platform::WindowEventKind::WebProcessTerminated, false}};
  for (const auto& c : cases) {
    Shell shell;
    shell.run([&c](Shell& s) {
      auto* window = s.backend.window("main");
      s.backend.fake_loop().drain();
      json message = {{"cmd", "plugin:window|get_all_windows"}, {"callback", 5}, {"error", 6},
                      {"payload", json::object()}, {"__QUORVA_INVOKE_KEY__", s.key}};
      // The reply is made on the main thread, after the call has returned: the
      // message goes straight to the handler, leaving the loop to the test.
      for (const auto& [name, handler] : window->window_spec().message_handlers)
        if (name == "ipc") handler("main", message.dump(), "quorva://localhost/index.html");
      if (c.between) window->fire(*c.between);
      s.backend.fake_loop().drain();
      auto replies_to = [&](int id) {
        const std::string call = ".runCallback(" + std::to_string(id) + ", ";
        return std::count_if(window->scripts().begin(), window->scripts().end(),
                             [&](const std::string& script) { return script.find(call) != std::string::npos; });
      };
      EXPECT_EQ(replies_to(5), c.answered ? 1 : 0);
      // A call of the new document is answered.
      message["callback"] = 7;
      s.backend.post_message("main", "ipc", message.dump(), "quorva://localhost/index.html");
      s.backend.fake_loop().drain();
      EXPECT_EQ(replies_to(7), 1);
    });
  }
}

}  // namespace
}  // namespace quorva::bridge
