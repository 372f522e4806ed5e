// The family "notification" through the real start-up on the fake window shell:
// scheme requests from a local page (and the remote start address) through the
// gate, the family and delivery to the fake notification server.
#include "notifications/commands.hpp"

#include <gtest/gtest.h>

#include <regex>

#include "bridge/protocol/names.hpp"
#include "bridge/protocol/reply.hpp"
#include "src/startup.hpp"
#include "tests/fake/fake_backend.hpp"

namespace quorva::notifications {
namespace {

using nlohmann::json;

// Sends notification commands to the running application as a page would and checks both the
// answer and what reaches the fake notification server. Shell starts the application, reads the
// invoke key out of the start script of "main", and runs the test while the loop is active. Its
// post() adds that key to a scheme request and returns the outcome header with the body, which the
// tests compare with pairs built by ok() and error(). One test uses the message transport instead
// and finds its answer on the window.
constexpr const char* kLocal = "quorva://localhost";
constexpr const char* kRemote = "https://app.quorva.ai";

struct Shell {
  fake::FakeBackend backend;
  // run() moves this into start(), so one Shell serves for one run.
  StartupInputs inputs;
  // Empty until run() has found it in the start script; post() sends it with each request.
  std::string key;

  void run(const std::function<void(Shell&)>& act) {
    static const std::uint8_t page[] = "<html></html>";
    inputs.config.start_url = "index.html";
    inputs.config.assets = app::AssetTable({{"index.html", "text/html", {page, sizeof page - 1}}});
    backend.while_running = [&](fake::FakeBackend&) {
      std::smatch m;
      const auto& transport = backend.window("main")->window_spec().document_start_scripts.at(0);
      // The key is exactly 20 characters between the quotes. Without a match it stays empty and
      // the requests go out with an empty key header. The match points into `transport`, which is
      // a reference to the window's own text and so outlives it.
      if (std::regex_search(transport, m, std::regex("var invokeKey = \"([^\"]{20})\""))) key = m[1];
      act(*this);
      backend.loop().quit(0);
    };
    ASSERT_EQ(start(backend, std::move(inputs)), 0);
  }

  // The outcome header and the body of the answer to `operation`.
  std::pair<std::string, std::string> post(const std::string& operation, const std::string& body,
                                           const char* origin = kLocal) {
    platform::SchemeRequest request;
    request.method = "POST";
    // "%3A" is ":" and "%7C" is "|", so the path names the command "plugin:notification|" followed
    // by the operation.
    request.uri = "ipc://localhost/plugin%3Anotification%7C" + operation;
    request.headers = {{"Content-Type", "application/json"}, {"Origin", origin}, {"quorva-callback", "1"},
                       {"quorva-error", "2"}, {"quorva-invoke-key", key}};
    request.body.assign(body.begin(), body.end());
    auto response = backend.request("ipc", "main", std::move(request));
    backend.fake_loop().drain();
    // An outcome that neither ok() nor error() can produce, so a missing answer fails the
    // comparison.
    if (!response) return {"no response", ""};
    // Stays empty if the header is absent, which also matches no expected pair.
    std::string outcome;
    for (const auto& [name, value] : response->headers)
      if (name == "quorva-outcome") outcome = value;
    return {outcome, std::string(response->body.begin(), response->body.end())};
  }
};

// The body is compared as text, so the value is written in nlohmann's compact form: null for
// notify, "granted" in quotes for a permission.
std::pair<std::string, std::string> ok(const json& value) { return {"ok", value.dump()}; }
// An error travels as a JSON string; dump() adds the quotes and escapes those inside the text.
std::pair<std::string, std::string> error(const std::string& text) { return {"error", json(text).dump()}; }

// The names are collected in the order the family iterates them, here alphabetical. Adding an
// operation means extending this list, and each one must run as a task.
TEST(NotificationFamily, HandlesThreeOperationsAsTasks) {
  auto family = notification_family();
  EXPECT_EQ(family.name, "notification");
  std::vector<std::string> names;
  for (const auto& [name, op] : family.operations) {
    names.push_back(name);
    EXPECT_EQ(op.runs, bridge::commands::Runs::AsTask) << name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"is_permission_granted", "notify", "request_permission"}));
}

TEST(NotificationCommands, AnswerLocalPagesAndDeliver) {
  Shell shell;
  shell.run([](Shell& s) {
    // An empty body is accepted for an operation without arguments, just like "{}" below.
    EXPECT_EQ(s.post("request_permission", ""), ok("granted"));
    EXPECT_EQ(s.post("is_permission_granted", "{}"), ok(true));
    EXPECT_EQ(s.post("notify", R"({"options":{"title":"Hello","body":"World","tag":"x","silent":true}})"),
              ok(nullptr));
    // Without a title the summary falls back to the application's name, and the sound name given
    // here is delivered as "message-new-instant".
    EXPECT_EQ(s.post("notify", R"({"options":{"sound":"NSUserNotificationDefaultSoundName"}})"), ok(nullptr));
    ASSERT_EQ(s.backend.notifications_sent.size(), 2u);
    EXPECT_EQ(s.backend.notifications_sent[0].app_name, "QUORVA");
    EXPECT_EQ(s.backend.notifications_sent[0].summary, "Hello");
    EXPECT_EQ(s.backend.notifications_sent[0].body, "World");
    EXPECT_EQ(s.backend.notifications_sent[1].summary, "QUORVA");
    EXPECT_EQ(s.backend.notifications_sent[1].sound_name, "message-new-instant");
    // No desktop entry in the data folders: no identity.
    EXPECT_FALSE(s.backend.notifications_sent[0].desktop_entry);
    // The server's answer makes them ours; a click closes ours.
    ASSERT_TRUE(s.backend.notifier->answer_next(41));
    // Answers are handed out in sending order: the first notification gets 41, this one 42.
    ASSERT_TRUE(s.backend.notifier->answer_next(42));
    s.backend.notifier->fire_action_invoked(42, "default");
    // The server never gave out 43 for a notification sent here, so its click must close nothing;
    // the list below holds 42 alone.
    s.backend.notifier->fire_action_invoked(43, "default");
    EXPECT_EQ(s.backend.notifications_closed, (std::vector<platform::ServerNotificationId>{42}));
    EXPECT_EQ(s.backend.notifier->unanswered(), 0u);
  });
}

// Three layers can refuse: the record's decoder, the family for an unknown operation, and the gate
// for a remote page. The texts differ, so each shows how far a request came.
TEST(NotificationCommands, RefuseWithTheTextsPagesSee) {
  Shell shell;
  shell.run([](Shell& s) {
    const std::string prefix = "invalid args `options` for command `notify`: ";
    struct Case {
      std::string operation, body;
      std::pair<std::string, std::string> answer;
    };
    // The repeated "title" has to be noticed in the body's text, since a parsed JSON object keeps
    // only one of the two. The last row shows that this check covers the options only.
    const std::vector<Case> cases = {
        {"notify", "{}", error(prefix + "command notify missing required key options")},
        {"notify", R"({"options":null})", error(prefix + "invalid type: null, expected a notification record")},
        {"notify", R"({"options":{"silent":null}})", error(prefix + "invalid type: null, expected a boolean")},
        {"notify", R"({"options":{"title":"a","title":"b"}})", error(prefix + "duplicate field `title`")},
        {"notify", R"({"options":{"schedule":{"every":{"interval":"Fortnight","count":1}}}})",
         error(prefix + "unknown every kind 'Fortnight'")},
        // a repeat outside the options is no concern of the record
        {"notify", R"({"options":{"title":"a"},"other":1,"other":2})", ok(nullptr)},
    };
    for (const auto& c : cases) EXPECT_EQ(s.post(c.operation, c.body), c.answer) << c.body;
    // These pass the gate from a local page and fail in the family, so the text has the bare
    // operation; the gate's refusal below has the full command name.
    for (const char* op : {"batch", "cancel", "check_permissions", "create_channel", "delete_channel", "get_active",
                           "get_pending", "list_channels", "permission_state", "register_action_types",
                           "register_listener", "remove_active", "show"})
      EXPECT_EQ(s.post(op, "{}"), error("Command " + std::string(op) + " not found"));
    // From the remote start address, everything is refused at the gate.
    for (const char* op : {"notify", "request_permission", "is_permission_granted", "show"})
      EXPECT_EQ(s.post(op, R"({"options":{}})", kRemote),
                error("Command plugin:notification|" + std::string(op) + " not allowed by ACL"));
    // The one sent comes from the table's last row; none of the refused requests reached the
    // server.
    EXPECT_EQ(s.backend.notifications_sent.size(), 1u);
  });
}

// A message carries the command, the key and the arguments in a single JSON text, so the search
// for repeated members has to find the options inside "payload".
TEST(NotificationCommands, RepeatedMembersAreFoundOnTheMessageTransportToo) {
  Shell shell;
  shell.run([](Shell& s) {
    auto* window = s.backend.window("main");
    // The key is spliced in under the field name that the protocol defines. The callback ids 5 and
    // 6 come back in the expected answer.
    const std::string message = R"({"cmd":"plugin:notification|notify","callback":5,"error":6,"payload":)"
                                R"({"options":{"body":"x","body":"y"}},")" +
                                std::string(bridge::protocol::kInvokeKeyField) + R"(":")" + s.key + R"("})";
    s.backend.post_message("main", "ipc", message, "quorva://localhost/index.html");
    s.backend.fake_loop().drain();
    // Refused while it is delivered: the refusal goes back as the message's answer.
    ASSERT_FALSE(window->answers().empty());
    EXPECT_EQ(window->answers().back(),
              bridge::protocol::reply_answer(
                  bridge::protocol::Reply::error("invalid args `options` for command `notify`: duplicate field `body`"),
                  5, 6));
    EXPECT_TRUE(s.backend.notifications_sent.empty());
  });
}

// Three notifications cause a single look for the desktop entry, and the result is kept for the
// later ones.
TEST(NotificationCommands, TheInstalledIdentityIsCheckedOnceAndCarried) {
  Shell shell;
  // Set before the start, so the file is there at the first look. The identity sent along is the
  // file's name without its folder and ".desktop".
  shell.backend.data_files = {"applications/ai.quorva.app.desktop"};
  shell.run([](Shell& s) {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(s.post("notify", R"({"options":{}})"), ok(nullptr));
    EXPECT_EQ(s.backend.data_file_lookups.load(), 1);
    ASSERT_EQ(s.backend.notifications_sent.size(), 3u);
    for (const auto& sent : s.backend.notifications_sent) EXPECT_EQ(sent.desktop_entry, "ai.quorva.app");
  });
}

TEST(NotificationCommands, TheShimComesWithTheServicesScripts) {
  Shell shell;
  shell.run([](Shell& s) {
    // After the core bundle, before the built-in families' scripts, rendered.
    const auto& scripts = s.backend.window("main")->window_spec().document_start_scripts;
    // The scripts arrive joined in one text, so their order can be checked by comparing positions
    // in it.
    ASSERT_EQ(scripts.size(), 1u);
    const auto shim = scripts[0].find("plugin:notification|is_permission_granted");
    ASSERT_NE(shim, std::string::npos);
    EXPECT_LT(scripts[0].find("brownfield"), shim);
    EXPECT_GT(scripts[0].find("delimiter"), shim);
    // The placeholder must have been replaced when the script was rendered.
    EXPECT_EQ(scripts[0].find("@BRIDGE@"), std::string::npos);
  });
}

}  // namespace
}  // namespace quorva::notifications
