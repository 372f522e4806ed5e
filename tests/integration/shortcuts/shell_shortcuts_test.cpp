// Global shortcuts in the real shell, with real key presses: the Summon Shortcut
// and the page Commands. The shell runs the local page tests/pages/shortcuts.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/integration/support/process.hpp"

namespace quorva::testing {
namespace {

using nlohmann::json;

// Lets go of keys pressed with xdotool keydown, whatever happens in the test.
struct KeysUp {
  std::string keys;
  ~KeysUp() { run("xdotool keyup " + keys); }
};

std::vector<std::string> shell_command() {
  return {build_path("tests/integration/quorva_test_shell"), "--start-url", "index.html", "--assets-dir",
          source_path("tests/pages/shortcuts")};
}

class ShellShortcuts : public ::testing::Test {
 protected:
  void SetUp() override {
    shell = std::make_unique<ChildProcess>(shell_command());
    auto loaded = report("loaded", 30s);
    ASSERT_TRUE(loaded) << "the page did not load; stderr: " << shell->stderr_text();
    ASSERT_EQ((*loaded)["origin"], "quorva://localhost");
    ASSERT_TRUE(eventually([&] { return state()["focused"] == true; }));
  }

  void TearDown() override {
    if (shell && shell->running()) {
      shell->send("exit 0");
      shell->wait_exit(5s);
    }
  }

  json state() {
    auto line = shell->ask("state", "state ");
    return line ? json::parse(line->substr(6)) : json::object();
  }

  // Hides the window and waits until the window shell says it is hidden.
  void hide() {
    shell->ask("hide", "ok");
    ASSERT_TRUE(eventually([&] { return state()["visible"] == false; }));
  }

  // Shown and not minimized. While a grabbed key is held the keyboard belongs to
  // the grab, so the window gets focus only once the keys are up.
  bool brought_back() {
    return eventually([&] {
      auto s = state();
      return s["visible"] == true && s["minimized"] == false;
    });
  }
  bool summoned() { return brought_back() && eventually([&] { return state()["focused"] == true; }); }

  // The next report of the page with this tag (others are kept for later).
  std::optional<json> report(const std::string& tag, std::chrono::milliseconds timeout = 10s) {
    for (auto it = pending.begin(); it != pending.end(); ++it)
      if ((*it)["tag"] == tag) {
        json found = *it;
        pending.erase(it);
        return found;
      }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      auto line = shell->read_line(left);
      if (!line) return std::nullopt;
      if (!line->starts_with("page ")) continue;
      json value = json::parse(line->substr(5), nullptr, false);
      if (value.is_discarded()) continue;
      if (value["tag"] == tag) return value;
      pending.push_back(std::move(value));
    }
  }

  // Calls a Command from the page; its report ({ok} or {error}).
  json call(const std::string& tag, const std::string& operation, const std::string& args) {
    shell->send("eval shortcutTest.call('" + tag + "', '" + operation + "', " + args + ")");
    auto r = report(tag);
    EXPECT_TRUE(r) << "no answer for " << tag;
    return r.value_or(json::object());
  }

  json register_shortcuts(const std::string& tag, const std::string& shortcuts) {
    shell->send("eval shortcutTest.register('" + tag + "', " + shortcuts + ")");
    auto r = report(tag + "-reply");
    EXPECT_TRUE(r) << "no answer for " << tag;
    return r.value_or(json::object());
  }

  std::unique_ptr<ChildProcess> shell;
  std::vector<json> pending;
};

TEST_F(ShellShortcuts, ControlShiftRSummonsTheHiddenWindow) {
  hide();
  run("xdotool key ctrl+shift+r");
  EXPECT_TRUE(summoned());
}

TEST_F(ShellShortcuts, ControlShiftRSummonsTheMinimizedWindow) {
  shell->ask("minimize", "ok");
  ASSERT_TRUE(eventually([&] { return state()["minimized"] == true; }));
  run("xdotool key ctrl+shift+r");
  EXPECT_TRUE(summoned());
}

TEST_F(ShellShortcuts, TheReleaseDoesNothing) {
  hide();
  KeysUp up{"r ctrl shift"};
  run("xdotool keydown ctrl+shift+r");
  ASSERT_TRUE(brought_back());
  hide();
  run("xdotool keyup r keyup ctrl+shift");
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(state()["visible"], false);
}

TEST_F(ShellShortcuts, SummonsWithCapsLockAndNumLockOn) {
  for (const char* lock : {"Caps_Lock", "Num_Lock"}) {
    SCOPED_TRACE(lock);
    run(std::string("xdotool key ") + lock);
    hide();
    run("xdotool key ctrl+shift+r");
    EXPECT_TRUE(summoned());
  }
  std::string leds = run("xset q");
  run("xdotool key Caps_Lock key Num_Lock");
  EXPECT_NE(leds.find("Caps Lock:   on"), std::string::npos) << leds;
  EXPECT_NE(leds.find("Num Lock:    on"), std::string::npos) << leds;
}

TEST_F(ShellShortcuts, APageShortcutReportsPressAndReleaseAndSummons) {
  auto reply = register_shortcuts("k", "['CommandOrControl+Shift+K']");
  ASSERT_EQ(reply["ok"], nullptr) << reply;
  hide();
  KeysUp up{"k super shift"};
  run("xdotool keydown super+shift+k");
  auto pressed = report("k");
  ASSERT_TRUE(pressed);
  EXPECT_EQ((*pressed)["message"], "{\"shortcut\":\"shift+super+KeyK\",\"id\":570425373,\"state\":\"Pressed\"}");
  EXPECT_EQ((*pressed)["index"], 0);
  EXPECT_TRUE(brought_back()) << "the press also summons the window";
  EXPECT_FALSE(report("k", 300ms)) << "nothing more while the key is held";
  run("xdotool keyup k keyup super+shift");
  auto released = report("k");
  ASSERT_TRUE(released);
  EXPECT_EQ((*released)["message"], "{\"shortcut\":\"shift+super+KeyK\",\"id\":570425373,\"state\":\"Released\"}");
  EXPECT_EQ((*released)["index"], 1);
  EXPECT_TRUE(summoned());

  // Unregistering the last shortcut of the Channel ends it; the key is free again.
  EXPECT_EQ(call("unregister", "unregister", "{shortcuts: ['Super+Shift+K']}")["ok"], nullptr);
  auto end = report("k");
  ASSERT_TRUE(end);
  EXPECT_EQ((*end)["end"], true);
  EXPECT_EQ((*end)["index"], 2);
  run("xdotool key super+shift+k");
  EXPECT_FALSE(report("k", 700ms));
}

TEST_F(ShellShortcuts, IsRegisteredAnswersForTheSummonShortcut) {
  EXPECT_EQ(call("summon", "is_registered", "{shortcut: 'Control+Shift+R'}")["ok"], true);
  EXPECT_EQ(call("other", "is_registered", "{shortcut: 'Control+Shift+T'}")["ok"], false);
  EXPECT_EQ(call("bad", "is_registered", "{shortcut: 'R+Control'}")["error"],
            "Invalid hotkey format: \"R+Control\", an hotkey should have the modifiers first and only one main key, "
            "for example: \"Shift + Alt + K\"");
}

TEST_F(ShellShortcuts, FunctionKeysFollowTheKeymap) {
  EXPECT_EQ(register_shortcuts("f25", "['F25']")["error"],
            "Couldn't recognize \"F25\" as a valid key for hotkey, if you feel like it should be, please report this "
            "to https://issues.quorva.ai/desktop");

  // Without a key for F13 in the keymap the OS side cannot grab it.
  std::string keycodes = run("xmodmap -pke | awk '$4 == \"F13\" {print $2}'");
  ASSERT_FALSE(keycodes.empty()) << "the desktop maps F13";
  std::string keycode = keycodes.substr(0, keycodes.find('\n'));
  run("xmodmap -e 'keycode " + keycode + " ='");
  auto missing = register_shortcuts("f13-missing", "['F13']");
  run("xmodmap -e 'keycode " + keycode + " = F13'");
  EXPECT_EQ(missing["error"], "Unable to register hotkey: Unknown scancode for F13");

  ASSERT_EQ(register_shortcuts("f13", "['F13']")["ok"], nullptr);
  run("xdotool key F13");
  auto pressed = report("f13");
  ASSERT_TRUE(pressed);
  EXPECT_EQ((*pressed)["message"], "{\"shortcut\":\"F13\",\"id\":172,\"state\":\"Pressed\"}");
}

// Another client takes the key while the shell runs: the page's register fails
// with the grab's text, the keys registered before it stay, the shell goes on,
// and the key can be registered once the other client lets go.
TEST_F(ShellShortcuts, AKeyGrabRefusedAtRunTimeFailsTheRegisterAndTheShellGoesOn) {
  auto holder = std::make_unique<ChildProcess>(std::vector<std::string>{
      build_path("tests/integration/shortcuts/quorva_hold_hotkey"), "k"});
  ASSERT_TRUE(holder->wait_for("held", 10s));
  auto reply = register_shortcuts("held", "['Control+Shift+J', 'Control+Shift+K', 'Control+Shift+L']");
  EXPECT_EQ(reply["error"], "Unable to register hotkey: RegisterEventHotKey failed for KeyK") << reply;
  EXPECT_EQ(call("j", "is_registered", "{shortcut: 'Control+Shift+J'}")["ok"], true);
  EXPECT_EQ(call("k", "is_registered", "{shortcut: 'Control+Shift+K'}")["ok"], false);
  EXPECT_EQ(call("l", "is_registered", "{shortcut: 'Control+Shift+L'}")["ok"], false);
  EXPECT_TRUE(shell->running());

  holder->close_stdin();
  ASSERT_TRUE(holder->wait_exit(10s));
  ASSERT_EQ(register_shortcuts("free", "['Control+Shift+K']")["ok"], nullptr);
  run("xdotool key ctrl+shift+k");
  auto pressed = report("free");
  ASSERT_TRUE(pressed);
  EXPECT_EQ((*pressed)["message"], "{\"shortcut\":\"shift+control+KeyK\",\"id\":34078749,\"state\":\"Pressed\"}");
}

TEST(ShellShortcutsStart, AnotherClientHoldingControlShiftREndsStartUp) {
  ChildProcess holder({build_path("tests/integration/shortcuts/quorva_hold_hotkey")});
  ASSERT_TRUE(holder.wait_for("held", 10s));
  ChildProcess shell(shell_command());
  auto status = shell.wait_exit(30s);
  ASSERT_TRUE(status) << "the shell kept running";
  EXPECT_EQ(*status, 101);
  EXPECT_NE(shell.stderr_text().find("Failed to setup app: Unable to register hotkey: RegisterEventHotKey failed for KeyR"),
            std::string::npos)
      << shell.stderr_text();
}

}  // namespace
}  // namespace quorva::testing
