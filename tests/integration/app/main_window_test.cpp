// The Main Window on the real backend: size, title, close hides, Summon.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/integration/support/process.hpp"

namespace quorva::testing {
namespace {

// Drives the test shell as a child process and checks outcomes from two sides: the state the shell
// reports as JSON after "state ", and what the X server says about the window id found in SetUp.
// Each test gets a new process with its page already loaded. Window changes take effect
// asynchronously, so most checks poll through eventually. When no reply comes, state() yields
// null, whose fields equal neither true nor false, so a poll simply goes on.
nlohmann::json state(ChildProcess& shell) {
  auto line = shell.ask("state", "state ");
  if (!line) return {};
  return nlohmann::json::parse(line->substr(6));
}

// The shell with the local test page, loaded and on screen.
class MainWindow : public ::testing::Test {
 protected:
  // A failed ASSERT here skips the test body, so the tests can rely on both load_id and window
  // being set.
  void SetUp() override {
    auto loaded = shell.wait_for("page loaded ", 30s);
    ASSERT_TRUE(loaded) << shell.stderr_text();
    // "page loaded " is 12 characters long; the rest of the line identifies this one load of the
    // page.
    load_id = loaded->substr(12);
    auto id = find_window(shell.pid(), "QUORVA");
    ASSERT_TRUE(id);
    window = *id;
  }

  // Asks the page for its state; the line it posts.
  nlohmann::json page_report() {
    auto line = shell.ask("eval report()", "page report ");
    if (!line) return {};
    return nlohmann::json::parse(line->substr(12));
  }

  ChildProcess shell{{build_path("tests/integration/quorva_test_shell"), "--start-url", "index.html", "--assets-dir",
                      source_path("tests/pages/app")}};
  std::string load_id;
  std::string window;
};

TEST_F(MainWindow, OpensTitledWithItsContentSizeAndMinimum) {
  auto info = x_window_info(window);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->viewable);
  EXPECT_EQ(info->width, 1280);
  EXPECT_EQ(info->height, 800);
  auto s = state(shell);
  EXPECT_EQ(s["title"], "QUORVA");
  // The relative start URL index.html is resolved against the shell's own scheme and host.
  EXPECT_EQ(s["url"], "quorva://localhost/index.html");
  EXPECT_TRUE(eventually([&] { return state(shell)["focused"] == true; }));

  // The window manager keeps it at 900 x 600 at the least.
  run("xdotool windowsize " + window + " 400 300");
  EXPECT_TRUE(eventually([&] {
    auto i = x_window_info(window);
    return i && i->width == 900 && i->height == 600;
  })) << x_window_info(window)->width << "x" << x_window_info(window)->height;
  // A size above the minimum is granted as asked, so the 900 x 600 before came from the limit and
  // not from a window that ignores resizing.
  run("xdotool windowsize " + window + " 1000 700");
  EXPECT_TRUE(eventually([&] {
    auto i = x_window_info(window);
    return i && i->width == 1000 && i->height == 700;
  }));
}

TEST_F(MainWindow, CloseRequestHidesAndTheProcessKeepsRunning) {
  // With -i wmctrl takes the window as an id, and -c asks it to close, which leaves the decision
  // to the shell.
  run("wmctrl -i -c " + window);
  ASSERT_TRUE(shell.wait_for("event CloseRequested"));
  EXPECT_TRUE(eventually([&] { return !x_window_info(window)->viewable; }));
  auto s = state(shell);
  EXPECT_EQ(s["exists"], true);
  EXPECT_EQ(s["visible"], false);
  EXPECT_TRUE(shell.running());
  // Closed again while hidden makes no difference either.
  run("wmctrl -i -c " + window);
  EXPECT_TRUE(shell.running());
}

TEST_F(MainWindow, SummonBringsBackTheSamePageWithItsState) {
  // Neither value survives a reload: the counter lives only in the page's global object and the
  // typed text only in its document.
  shell.ask("eval window.counter = 41; document.getElementById('text').value = 'typed text'", "ok");
  run("wmctrl -i -c " + window);
  ASSERT_TRUE(eventually([&] { return state(shell)["visible"] == false; }));

  ASSERT_TRUE(shell.ask("summon", "ok"));
  EXPECT_TRUE(eventually([&] {
    auto s = state(shell);
    return s["visible"] == true && s["focused"] == true;
  }));
  // The X server maps the window a moment after GTK shows it.
  EXPECT_TRUE(eventually([&] { return x_window_info(window)->viewable; }));
  auto report = page_report();
  EXPECT_EQ(report["loadId"], load_id) << "the page was reloaded";
  EXPECT_EQ(report["counter"], 41);
  EXPECT_EQ(report["text"], "typed text");
  EXPECT_EQ(std::count_if(shell.lines().begin(), shell.lines().end(),
                          [](const std::string& l) { return l.starts_with("page loaded "); }),
            1);
}

TEST_F(MainWindow, SummonRestoresAMinimizedWindowAndFocusesIt) {
  run("xdotool windowminimize " + window);
  ASSERT_TRUE(eventually([&] { return state(shell)["minimized"] == true; }));
  // Shell and X server are both waited for, so that the summon meets a window that is really
  // minimized.
  ASSERT_TRUE(eventually([&] { return !x_window_info(window)->viewable; }));

  ASSERT_TRUE(shell.ask("summon", "ok"));
  EXPECT_TRUE(eventually([&] {
    auto s = state(shell);
    return s["visible"] == true && s["minimized"] == false && s["focused"] == true;
  })) << state(shell).dump();
  EXPECT_TRUE(x_window_info(window)->viewable);
  EXPECT_TRUE(eventually([&] { return active_window() == window; }));
}

TEST_F(MainWindow, TwoSummonsInARowLeaveItVisibleAndFocused) {
  shell.send("hide");
  ASSERT_TRUE(eventually([&] { return state(shell)["visible"] == false; }));
  // Sent without waiting for its reply, so the second summon can arrive while the first is still
  // taking effect.
  shell.send("summon");
  ASSERT_TRUE(shell.ask("summon", "ok"));
  EXPECT_TRUE(eventually([&] {
    auto s = state(shell);
    return s["visible"] == true && s["focused"] == true;
  }));
  EXPECT_TRUE(eventually([&] { return active_window() == window; }));
  EXPECT_EQ(shell.stderr_text(), "");
}

TEST_F(MainWindow, SummonFromAnotherThreadIsCarriedOutInOrder) {
  run("wmctrl -i -c " + window);
  ASSERT_TRUE(eventually([&] { return state(shell)["visible"] == false; }));
  ASSERT_TRUE(shell.ask("summon-thread", "ok"));
  EXPECT_TRUE(eventually([&] {
    auto s = state(shell);
    return s["visible"] == true && s["focused"] == true;
  }));
}

}  // namespace
}  // namespace quorva::testing
