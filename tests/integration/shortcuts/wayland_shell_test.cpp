// The real shell as a Wayland client of a headless compositor (weston, from
// scripts/lib/wayland.sh): global shortcuts through a test portal on the session
// bus, the fallback to X11 grabs without the portal, and neither.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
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

// The fallback test looks for this text in the shell's stderr character by character, final
// newline included, so a change to the shell's wording has to be made here as well.
constexpr const char* kFallbackNotice =
    "QUORVA: this Wayland desktop offers no global shortcuts (no desktop portal with GlobalShortcuts), so "
    "Control+Shift+R and the page's shortcuts work only while an X11 window has focus; to bring the QUORVA "
    "window back from elsewhere, choose \"Open QUORVA\" in its tray menu or launch QUORVA again.\n";

// The shell on the test compositor, with or without the X display of the desktop.
std::vector<std::string> wayland_shell_command(bool with_x_display) {
  const char* socket = std::getenv("QUORVA_TEST_WAYLAND_DISPLAY");
  const char* runtime = std::getenv("QUORVA_TEST_XDG_RUNTIME_DIR");
  std::vector<std::string> argv{"/usr/bin/env"};
  // The child inherits the test's environment, so DISPLAY has to be taken out explicitly. env
  // accepts options only before the assignments, which is why this comes before the next insert.
  if (!with_x_display) argv.insert(argv.end(), {"-u", "DISPLAY"});
  // An unset variable turns into an empty assignment, because building a std::string from a null
  // pointer is undefined.
  argv.insert(argv.end(), {std::string("WAYLAND_DISPLAY=") + (socket ? socket : ""),
                           std::string("XDG_RUNTIME_DIR=") + (runtime ? runtime : ""), "GDK_BACKEND=wayland",
                           build_path("tests/integration/quorva_test_shell"), "--start-url", "index.html",
                           "--assets-dir", source_path("tests/pages/shortcuts")});
  return argv;
}

// Starts no process by itself. A test that wants the portal calls start_portal before start_shell;
// a test of the fallback calls only start_shell.
class WaylandShell : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("QUORVA_TEST_WAYLAND_DISPLAY"), nullptr)
        << "needs the headless compositor: source scripts/lib/wayland.sh; wayland_up (scripts/test does)";
  }

  void TearDown() override {
    // A shell that has not left after these 5 seconds is ended by the ChildProcess destructor.
    if (shell && shell->running()) {
      shell->send("exit 0");
      shell->wait_exit(5s);
    }
  }

  void start_portal() {
    // The two options name the triggers for Control+Alt+J and Control+Alt+L, the bindings that
    // APageShortcutGoesThroughThePortal expects to be refused.
    portal = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/python3", source_path("tests/integration/shortcuts/test_portal.py"), "--cancel", "CTRL+ALT+j",
        "--leave-unbound", "CTRL+ALT+l"});
    ASSERT_TRUE(portal->wait_for("ready", 10s)) << portal->stderr_text();
  }

  void start_shell(bool with_x_display) {
    shell = std::make_unique<ChildProcess>(wayland_shell_command(with_x_display));
    // Waiting for the page's own report means that its script is there when a test sends its first
    // eval.
    auto loaded = report("loaded", 30s);
    ASSERT_TRUE(loaded) << "the page did not load; stderr: " << shell->stderr_text();
    ASSERT_EQ(state()["visible"], true);
  }

  json state() {
    // The prefix "state " has 6 characters, and the JSON starts after them. Without an answer the
    // result is an empty object, whose fields read as null and equal neither true nor false, so a
    // polling caller simply tries again.
    auto line = shell->ask("state", "state ");
    return line ? json::parse(line->substr(6)) : json::object();
  }
  bool visible_is(bool visible) {
    return eventually([&] {
      auto s = state();
      return s["visible"] == visible && s["minimized"] == false;
    });
  }
  // Asks the window to close as its close button does: the shell hides it.
  void close_window() {
    shell->ask("close", "ok");
    // wait_for drops the lines it passes over, so the two waits have to follow the order of the
    // output: first the ok, then the event.
    ASSERT_TRUE(shell->wait_for("event CloseRequested", 5s));
    ASSERT_TRUE(visible_is(false));
  }

  // The next report of the page with this tag (others are kept for later).
  std::optional<json> report(const std::string& tag, std::chrono::milliseconds timeout = 10s) {
    // Kept reports are older than anything still unread, so looking here first preserves the order
    // of reports with the same tag.
    for (auto it = pending.begin(); it != pending.end(); ++it)
      if ((*it)["tag"] == tag) {
        json found = *it;
        pending.erase(it);
        return found;
      }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      // The time left is worked out again for each line, so a stream of other reports cannot
      // stretch the wait beyond the timeout.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      auto line = shell->read_line(left);
      if (!line) return std::nullopt;
      if (!line->starts_with("page ")) continue;
      // With false as the last argument, bad JSON gives a discarded value instead of an exception.
      json value = json::parse(line->substr(5), nullptr, false);
      if (value.is_discarded()) continue;
      if (value["tag"] == tag) return value;
      pending.push_back(std::move(value));
    }
  }
  // `shortcuts` is the source text of a JavaScript array. The reply has a tag of its own: for "k"
  // it is "k-reply", while key events arrive as "k". Without a reply the empty object makes ["ok"]
  // equal to null, so it is the EXPECT_TRUE here that fails the test.
  json register_shortcuts(const std::string& tag, const std::string& shortcuts) {
    shell->send("eval shortcutTest.register('" + tag + "', " + shortcuts + ")");
    auto r = report(tag + "-reply");
    EXPECT_TRUE(r) << "no answer for " << tag;
    return r.value_or(json::object());
  }

  // Declared before the shell, so it is destroyed after it and the portal outlives its client.
  std::unique_ptr<ChildProcess> portal;
  std::unique_ptr<ChildProcess> shell;
  std::vector<json> pending;
};

TEST_F(WaylandShell, ThePortalsActivatedSummonsTheClosedWindow) {
  start_portal();
  start_shell(false);
  auto bound = portal->wait_for("bound ", 10s);
  ASSERT_TRUE(bound) << "the Summon Shortcut goes to the portal";
  EXPECT_TRUE(bound->ends_with(" CTRL+SHIFT+r")) << *bound;

  // This mark lives only in the loaded document. Reading it back at the end tells a window that
  // was hidden and shown from one whose page was loaded again.
  shell->send("eval document.body.dataset.kept = 'typed'");
  close_window();
  portal->send("activate CTRL+SHIFT+r summon-token");
  EXPECT_TRUE(visible_is(true));
  // The release does nothing.
  close_window();
  portal->send("deactivate CTRL+SHIFT+r");
  // Nothing is printed when a release is ignored, so the test can only wait a while and see that
  // the window is still hidden.
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(state()["visible"], false);
  portal->send("activate CTRL+SHIFT+r");
  EXPECT_TRUE(visible_is(true));
  // The same page, not reloaded.
  shell->send("eval window.__quorvaNative.post('test', JSON.stringify({tag: 'kept', "
              "value: document.body.dataset.kept}))");
  auto kept = report("kept");
  ASSERT_TRUE(kept);
  EXPECT_EQ((*kept)["value"], "typed");

}

TEST_F(WaylandShell, APageShortcutGoesThroughThePortal) {
  start_portal();
  start_shell(false);
  ASSERT_EQ(register_shortcuts("k", "['Control+Alt+K']")["ok"], nullptr);
  // The lines are taken in the order of binding, the Summon Shortcut from start-up first. Waiting
  // for the page's shortcut directly would drop the earlier line.
  auto bound = portal->wait_for("bound ", 10s);
  ASSERT_TRUE(bound && bound->ends_with(" CTRL+SHIFT+r"));
  bound = portal->wait_for("bound ", 10s);
  ASSERT_TRUE(bound && bound->ends_with(" CTRL+ALT+k"));

  portal->send("activate CTRL+ALT+k");
  auto pressed = report("k");
  ASSERT_TRUE(pressed);
  EXPECT_EQ((*pressed)["message"], "{\"shortcut\":\"control+alt+KeyK\",\"id\":589853,\"state\":\"Pressed\"}");
  portal->send("deactivate CTRL+ALT+k");
  auto released = report("k");
  ASSERT_TRUE(released);
  EXPECT_EQ((*released)["message"], "{\"shortcut\":\"control+alt+KeyK\",\"id\":589853,\"state\":\"Released\"}");

  // The user cancels one binding, or leaves one without a trigger.
  for (std::string key : {"J", "L"}) {
    // For "J" this registers 'Control+Alt+J' and expects an error that ends in KeyJ.
    auto refused = register_shortcuts(key, "['Control+Alt+" + key + "']");
    EXPECT_EQ(refused["error"], "Unable to register hotkey: RegisterEventHotKey failed for Key" + key);
  }
}

TEST_F(WaylandShell, WithoutThePortalXGrabsAreUsedAndALineSaysSo) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs the X display of the headless desktop";
  start_shell(true);
  std::string err = shell->stderr_text();
  auto at = err.find(kFallbackNotice);
  ASSERT_NE(at, std::string::npos) << err;
  // The second search starts one character after the first match, so it finds only a repeated
  // notice.
  EXPECT_EQ(err.find(kFallbackNotice, at + 1), std::string::npos) << "said once";

  close_window();
  run("xdotool key ctrl+shift+r");
  EXPECT_TRUE(visible_is(true));
}

TEST_F(WaylandShell, WithNeitherThePortalNorAnXDisplayStartUpEnds) {
  // Started directly, since start_shell would fail while waiting for a page that is not going to
  // load. No portal runs and DISPLAY is removed, which leaves no way to register the Summon
  // Shortcut.
  ChildProcess alone(wayland_shell_command(false));
  auto status = alone.wait_exit(30s);
  ASSERT_TRUE(status) << "the shell kept running";
  EXPECT_EQ(*status, 101);
  EXPECT_NE(alone.stderr_text().find(
                "Failed to setup app: Unable to register hotkey: this Wayland desktop offers no global shortcuts "
                "(no desktop portal with GlobalShortcuts and no X display) for KeyR"),
            std::string::npos)
      << alone.stderr_text();
}

}  // namespace
}  // namespace quorva::testing
