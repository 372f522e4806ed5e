// The page Commands of "global-shortcut", on the fake window shell.
#include "shortcuts/commands.hpp"

#include <gtest/gtest.h>

#include "bridge/protocol/channel.hpp"
#include "shortcuts/accelerator.hpp"
#include "tests/fake/fake_backend.hpp"

namespace quorva::shortcuts {
namespace {

using bridge::protocol::Reply;
using nlohmann::json;
using platform::HotKeyState;

// Without an argument this is the JSON null with which register, unregister and unregister_all
// answer on success.
Reply ok(const json& value = nullptr) { return Reply::ok(value); }
Reply error(std::string_view text) { return Reply::error(text); }

// Builds the expected script with the protocol's own function, so the tests fix the channel,
// payload and index but not the wording of the script. The index counts the messages of one
// channel from 0.
std::string message_script(std::uint32_t channel, const std::string& text, std::uint64_t index) {
  return bridge::protocol::channel_inline_script(channel, bridge::protocol::JsonText{text}, index);
}
// The second number is how many messages the channel carried before it ended: 0 when no event was
// sent, 1 after a single press.
std::string end_script(std::uint32_t channel, std::uint64_t sent) {
  return bridge::protocol::channel_end_script(channel, sent);
}

// Runs the page operations against a real ShortcutService on a fake backend. Channel scripts and
// calls of the app handler go into one list, so a test can check their order relative to each
// other.
class ShortcutCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The "app " prefix tells these entries apart from channel scripts in the shared list.
    auto owned = std::make_unique<ShortcutService>(
        [this](app::App&, const KeyCombination& c, const ShortcutEvent&) { scripts.push_back("app " + canonical_text(c)); });
    // The plain pointer is taken before ownership moves to the application, which then keeps the
    // service alive for the rest of the test.
    service = owned.get();
    app.register_service(std::move(owned));
    ASSERT_TRUE(service->init(app));
    // Stands in for the webview: a script is recorded instead of run, and one meant for another
    // webview than "main" fails the test.
    channels.sink = [this](const std::string& label, std::string script) {
      EXPECT_EQ(label, "main");
      scripts.push_back(std::move(script));
    };
    channels.queue = std::make_shared<bridge::protocol::ChannelDataQueue>();
  }

  // Does what the bridge would do with one call from the page: it builds the invocation, finds the
  // operation in the family, runs its handler on this thread and returns the reply.
  Reply invoke(const std::string& operation, json body) {
    bridge::protocol::Invocation invocation;
    invocation.command = "plugin:global-shortcut|" + operation;
    invocation.body = std::move(body);
    invocation.webview_label = "main";
    // The responder writes here by reference, which works because the handlers are expected to
    // answer before they return.
    std::optional<Reply> reply;
    bridge::commands::Call call(app, std::move(invocation), operation, {},
                                bridge::protocol::Responder([&](Reply r) { reply = std::move(r); }), channels);
    auto op = family.operations.find(operation);
    EXPECT_NE(op, family.operations.end()) << operation;
    // The EXPECT above records the failure but does not stop, and going on would dereference the
    // end iterator.
    if (op == family.operations.end()) return error("no such operation");
    // This helper calls the handler directly, which stands for the real call only if the operation
    // is meant to run on delivery.
    EXPECT_EQ(op->second.runs, bridge::commands::Runs::OnDelivery);
    op->second.handler(call);
    EXPECT_TRUE(reply) << "answered before returning";
    // A missing answer becomes an error reply, so the caller's comparison fails instead of reading
    // an empty optional.
    return reply.value_or(error("no answer"));
  }

  // Plays the part of the OS: the Accelerator is parsed and turned into a hot key the same way as
  // for registration, so other spellings of the same keys hit the same grab.
  void fire(std::string_view accelerator, HotKeyState state) {
    auto c = parse_accelerator(accelerator);
    ASSERT_TRUE(c);
    backend.hotkeys->fire(hot_key_for(*c), state);
  }

  // Reads the result without a check, so pass only an Accelerator that parses.
  static std::uint32_t id_of(std::string_view accelerator) { return parse_accelerator(accelerator)->id; }

  // Declared before the application, whose shortcuts still hold Channels when it ends.
  std::vector<std::string> scripts;  // channel scripts and app-handler calls, in order
  // Members are destroyed in reverse order, so the application goes first and can still send its
  // end scripts through this sink into the list above.
  bridge::protocol::ChannelContext channels;
  fake::FakeBackend backend;
  app::App app{backend, [](const std::string&) {}};
  ShortcutService* service = nullptr;
  bridge::commands::Family family = shortcut_family();
};

// The id is the modifiers shifted left by 16 plus the number of the key. Shift is 0x200 and Super
// 0x2000, together 0x2200 or 8704; 8704 * 65536 + 29 for KeyK gives 570425373. The text is
// compared as a string, so the order of members counts.
TEST(ShortcutEventJson, MembersInFixedOrder) {
  auto k = KeyCombination::make(kSuper | kShift, KeyCode::KeyK);
  EXPECT_EQ(shortcut_event_json(k, {k.id, ShortcutState::Pressed}),
            "{\"shortcut\":\"shift+super+KeyK\",\"id\":570425373,\"state\":\"Pressed\"}");
  EXPECT_EQ(shortcut_event_json(k, {k.id, ShortcutState::Released}),
            "{\"shortcut\":\"shift+super+KeyK\",\"id\":570425373,\"state\":\"Released\"}");
}

TEST(ShortcutFamily, OperationsAreExactlyTheFour) {
  auto family = shortcut_family();
  EXPECT_EQ(family.name, "global-shortcut");
  std::vector<std::string> names;
  for (const auto& [name, op] : family.operations) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"is_registered", "register", "unregister", "unregister_all"}));
}

// CommandOrControl means Super, so the Super spelling fired below finds the same registration.
// Each event goes first to the channel and then to the app handler, and the message index moves
// from 0 to 1 between press and release.
TEST_F(ShortcutCommandsTest, RegisteredShortcutSendsEventsOnItsChannelThenSummons) {
  EXPECT_EQ(invoke("register", {{"shortcuts", {"CommandOrControl+Shift+K"}}, {"handler", "__CHANNEL__:7"}}), ok());
  EXPECT_TRUE(backend.grabbed.contains({platform::kHotKeySuper | platform::kHotKeyShift, "KeyK"}));

  fire("Super+Shift+K", HotKeyState::Pressed);
  fire("Super+Shift+K", HotKeyState::Released);
  const auto id = std::to_string(id_of("Shift+Super+K"));
  EXPECT_EQ(scripts,
            (std::vector<std::string>{
                message_script(7, "{\"shortcut\":\"shift+super+KeyK\",\"id\":" + id + ",\"state\":\"Pressed\"}", 0),
                "app shift+super+KeyK",
                message_script(7, "{\"shortcut\":\"shift+super+KeyK\",\"id\":" + id + ",\"state\":\"Released\"}", 1),
                "app shift+super+KeyK"}));
}

// The whole list is parsed before the first grab. Ctrl+K is valid, yet it is not grabbed because
// Ctrl+F25 after it fails.
TEST_F(ShortcutCommandsTest, AParseFailureRegistersNothing) {
  auto reply = invoke("register", {{"shortcuts", {"Ctrl+K", "Ctrl+F25"}}, {"handler", "__CHANNEL__:7"}});
  EXPECT_EQ(reply, error("Couldn't recognize \"F25\" as a valid key for hotkey, if you feel like it should be, "
                         "please report this to https://issues.quorva.ai/desktop"));
  EXPECT_TRUE(backend.grabbed.empty());
  EXPECT_EQ(invoke("is_registered", {{"shortcut", "Ctrl+K"}}), ok(false));
  // The Channel was never kept.
  EXPECT_EQ(scripts, (std::vector<std::string>{end_script(7, 0)}));
}

// A refusal by the OS, unlike a parse failure, comes midway: Ctrl+K is already in place, F24
// fails, and Ctrl+L is not tried. The page gets an error although one shortcut is now active.
TEST_F(ShortcutCommandsTest, ARefusedGrabKeepsTheEarlierOnes) {
  backend.fail_grab["F24"] = "Unable to register hotkey: Unknown scancode for F24";
  auto reply = invoke("register", {{"shortcuts", {"Ctrl+K", "F24", "Ctrl+L"}}, {"handler", "__CHANNEL__:7"}});
  EXPECT_EQ(reply, error("Unable to register hotkey: Unknown scancode for F24"));
  EXPECT_EQ(invoke("is_registered", {{"shortcut", "ctrl + k"}}), ok(true));
  EXPECT_EQ(invoke("is_registered", {{"shortcut", "Ctrl+L"}}), ok(false));
  EXPECT_TRUE(scripts.empty()) << "Ctrl+K still holds the Channel";

  // Ctrl+K is the one shortcut that took hold, so its removal releases the Channel, with 0
  // messages sent.
  EXPECT_EQ(invoke("unregister", {{"shortcuts", {"Ctrl+K"}}}), ok());
  EXPECT_EQ(scripts, (std::vector<std::string>{end_script(7, 0)}));
}

// One Channel is shared by the shortcuts of a register call and ends when the last of them lets
// go, either by unregister or by a new registration that replaces it.
TEST_F(ShortcutCommandsTest, TheChannelEndsWhenItsLastShortcutLeaves) {
  ASSERT_EQ(invoke("register", {{"shortcuts", {"Ctrl+K", "Ctrl+L"}}, {"handler", "__CHANNEL__:7"}}), ok());
  fire("Ctrl+L", HotKeyState::Pressed);
  ASSERT_EQ(invoke("unregister", {{"shortcuts", {"Ctrl+K"}}}), ok());
  ASSERT_EQ(scripts.size(), 2u) << "one message and the app handler, no end yet";

  // Registering Ctrl+L again with another Channel replaces the last holder of 7.
  ASSERT_EQ(invoke("register", {{"shortcuts", {"Control+L"}}, {"handler", "__CHANNEL__:8"}}), ok());
  ASSERT_EQ(scripts.size(), 3u);
  // The count is 1 for the single press of Ctrl+L sent on channel 7.
  EXPECT_EQ(scripts[2], end_script(7, 1));
  fire("Ctrl+L", HotKeyState::Released);
  ASSERT_EQ(scripts.size(), 5u);
  // Compares only the first 40 characters, because the message text was left empty when building
  // the expected script. The state is looked for separately.
  EXPECT_TRUE(scripts[3].starts_with(message_script(8, "", 0).substr(0, 40)));
  EXPECT_NE(scripts[3].find("\"state\":\"Released\""), std::string::npos);
}

// The page and the shell share one registry. A shortcut registered through the service, without
// any Channel, is visible to the page and can be removed by it.
TEST_F(ShortcutCommandsTest, IsRegisteredCountsTheShellsOwnShortcut) {
  ASSERT_TRUE(service->register_shortcut(KeyCombination::make(kControl | kShift, KeyCode::KeyR)));
  EXPECT_EQ(invoke("is_registered", {{"shortcut", "Control+Shift+R"}}), ok(true));
  EXPECT_EQ(invoke("is_registered", {{"shortcut", "shift+ctrl+r"}}), ok(true));
  // This alias stands for Super, so it is another combination than the registered Control one.
  EXPECT_EQ(invoke("is_registered", {{"shortcut", "CommandOrControl+Shift+R"}}), ok(false));
  EXPECT_EQ(invoke("is_registered", {{"shortcut", "R+Shift"}}),
            error("Invalid hotkey format: \"R+Shift\", an hotkey should have the modifiers first and only one main "
                  "key, for example: \"Shift + Alt + K\""));

  // unregister with that Accelerator removes it.
  EXPECT_EQ(invoke("unregister", {{"shortcuts", {"Control+Shift+R"}}}), ok());
  EXPECT_EQ(invoke("is_registered", {{"shortcut", "Control+Shift+R"}}), ok(false));
  EXPECT_TRUE(backend.grabbed.empty());
}

TEST_F(ShortcutCommandsTest, EmptyListsAndUnknownShortcutsChangeNothing) {
  ASSERT_EQ(invoke("register", {{"shortcuts", {"Ctrl+K"}}, {"handler", "__CHANNEL__:7"}}), ok());
  // Grabs and ungrabs are written to the backend's log, so an unchanged length shows that the
  // calls below did not reach the OS.
  auto before = backend.log.size();
  EXPECT_EQ(invoke("register", {{"shortcuts", json::array()}, {"handler", "__CHANNEL__:8"}}), ok());
  EXPECT_EQ(invoke("unregister", {{"shortcuts", json::array()}}), ok());
  EXPECT_EQ(invoke("unregister", {{"shortcuts", {"Alt+F1"}}}), ok());
  EXPECT_EQ(backend.log.size(), before) << "no grab or ungrab";
  EXPECT_EQ(invoke("is_registered", {{"shortcut", "Ctrl+K"}}), ok(true));
  // An unregister whose list does not parse changes nothing either.
  EXPECT_EQ(invoke("unregister", {{"shortcuts", {"Ctrl+K", "Ctrl+"}}}),
            error("Found empty token while parsing hotkey: Ctrl+"));
  // Ctrl+K came before the bad entry in the list and is still registered, so unregister too parses
  // everything first.
  EXPECT_EQ(invoke("is_registered", {{"shortcut", "Ctrl+K"}}), ok(true));
}

TEST_F(ShortcutCommandsTest, UnregisterAllTakesEverythingIncludingTheShellsOwn) {
  ASSERT_TRUE(service->register_shortcut(KeyCombination::make(kControl | kShift, KeyCode::KeyR)));
  ASSERT_EQ(invoke("register", {{"shortcuts", {"Ctrl+K", "Ctrl+L"}}, {"handler", "__CHANNEL__:7"}}), ok());
  EXPECT_EQ(invoke("unregister_all", json::object()), ok());
  EXPECT_TRUE(backend.grabbed.empty());
  EXPECT_EQ(invoke("is_registered", {{"shortcut", "Control+Shift+R"}}), ok(false));
  // Two shortcuts held the Channel, but it ends once, when the second lets go. The shell's own
  // shortcut had none and adds no script.
  EXPECT_EQ(scripts, (std::vector<std::string>{end_script(7, 0)}));
}

// Each message names the argument and the command at fault, except the one for a malformed channel
// string, which has a wording of its own. is_registered takes a single `shortcut`, so a body with
// the plural key counts as missing it.
TEST_F(ShortcutCommandsTest, ArgumentErrors) {
  struct Case {
    std::string operation;
    json body;
    std::string error;
  };
  const Case cases[] = {
      {"register", {{"handler", "__CHANNEL__:1"}},
       "invalid args `shortcuts` for command `register`: command register missing required key shortcuts"},
      {"register", {{"shortcuts", "Ctrl+K"}, {"handler", "__CHANNEL__:1"}},
       "invalid args `shortcuts` for command `register`: invalid type: string \"Ctrl+K\", expected an array"},
      {"register", {{"shortcuts", {"Ctrl+K"}}},
       "invalid args `handler` for command `register`: command register missing required key handler"},
      {"register", {{"shortcuts", {"Ctrl+K"}}, {"handler", "channel 1"}},
       "invalid channel value `channel 1`, expected a string in the `__CHANNEL__:ID` format"},
      {"unregister", {{"shortcuts", {1}}},
       "invalid args `shortcuts` for command `unregister`: invalid type: integer `1`, expected a string"},
      {"is_registered", {{"shortcuts", {"Ctrl+K"}}},
       "invalid args `shortcut` for command `is_registered`: command is_registered missing required key shortcut"},
  };
  for (const auto& c : cases) EXPECT_EQ(invoke(c.operation, c.body), error(c.error)) << c.body.dump();
  // The register cases include valid shortcuts with a missing or bad handler, so this also shows
  // that arguments are checked before anything is grabbed.
  EXPECT_TRUE(backend.grabbed.empty());
}

}  // namespace
}  // namespace quorva::shortcuts
