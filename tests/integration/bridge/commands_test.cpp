// The "window", "webview" and "app" families from a page in real WebKit, on the
// real window under the headless desktop (one Xvfb monitor of 1920x1200).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/integration/support/process.hpp"

namespace quorva::testing {
namespace {

// Reports keep the member order the page saw.
using Json = nlohmann::ordered_json;

// Drives the bridge shell as a child process and checks what its window commands answer against
// what X shows. A test first calls start_local or start_remote, since the other helpers use shell_
// and the tests use window_ without checking them. Each call goes out as an "eval" line, the page
// answers with a "page {json}" line, and report picks out the answer by its tag. invoke returns
// that answer whole, ok unwraps a success, and until repeats a call while the window manager is
// still catching up.
class CommandsOnScreen : public ::testing::Test {
 protected:
  // shell_ is still null when a test ends before the shell was started, for instance when the http
  // server did not come up.
  void TearDown() override {
    if (shell_) {
      shell_->send("exit 0");
      shell_->wait_exit(5s);
    }
  }

  void start(std::vector<std::string> argv) {
    shell_ = std::make_unique<ChildProcess>(std::move(argv));
    // The page's own report comes first: it shows that the page's scripts have run, which every
    // later eval relies on.
    ASSERT_TRUE(report("loaded", 30s)) << "the page did not load; stderr: " << shell_->stderr_text();
    window_ = find_window(shell_->pid(), "QUORVA");
    ASSERT_TRUE(window_) << "no window";
  }
  void start_local() {
    start({build_path("tests/integration/bridge/quorva_bridge_shell"), "--start-url", "index.html", "--assets-dir",
           source_path("tests/pages/bridge")});
  }
  void start_remote() {
    // With -u the "Serving HTTP on" line is not held in Python's output buffer, and port 0 lets
    // the system pick a free port. The directory is the one start_local uses, so the two starts
    // differ in origin, not in pages.
    server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
        source_path("tests/pages/bridge"), "0"});
    auto serving = server_->wait_for("Serving HTTP on", 10s);
    ASSERT_TRUE(serving) << "the http server did not start";
    std::smatch m;
    // A line with "port 40123" gives m[1] = "40123". The match points into the text of serving,
    // which therefore has to stay alive until m[1] is read below.
    ASSERT_TRUE(std::regex_search(*serving, m, std::regex("port ([0-9]+)")));
    start({build_path("tests/integration/bridge/quorva_bridge_shell"), "--start-url",
           "http://127.0.0.1:" + m[1].str() + "/index.html"});
  }

  std::optional<Json> report(const std::string& tag, std::chrono::milliseconds timeout = 15s) {
    // One deadline covers the whole search, not each line: with 15 s, an unrelated line after 4 s
    // leaves 11 s for the rest. Lines passed over are not kept here, so wait for one tag before
    // going on to the next.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      auto line = shell_->read_line(left);
      if (!line) return std::nullopt;
      if (!line->starts_with("page ")) continue;
      // With exceptions switched off, a malformed line becomes a discarded value and is skipped.
      // An object without a tag reads as null there, which equals no tag string.
      Json value = Json::parse(line->substr(5), nullptr, false);
      if (!value.is_discarded() && value["tag"] == tag) return value;
    }
  }

  // The page invokes `command` with `payload` (JavaScript); its {ok} or {error}.
  Json invoke(const std::string& command, const std::string& payload = "{}") {
    // Tags run t1, t2 and so on within a test, so a late reply to a call that timed out is not
    // taken for the reply to the next one.
    const std::string tag = "t" + std::to_string(++calls_);
    // The payload is pasted in as JavaScript source, which is why callers may write {label: 7}
    // with a bare key. The command lands between single quotes and must not contain one.
    shell_->send("eval bridgeTest.attempt('" + tag + "', () => __QUORVA_INTERNALS__.invoke('" + command + "', " +
                 payload + "))");
    auto r = report(tag);
    EXPECT_TRUE(r) << "no reply to " << command;
    // A timeout yields an object that matches no expected reply, so the caller's comparison fails
    // too and the test can go on.
    if (!r) return Json{{"missing", command}};
    // Without the tag the result can be compared whole, as in {"ok":null}.
    r->erase("tag");
    return *r;
  }
  Json ok(const std::string& command, const std::string& payload = "{}") {
    Json r = invoke(command, payload);
    EXPECT_TRUE(r.contains("ok")) << command << " " << payload << ": " << r.dump();
    // Null comes back both for a reply of null and for a failed call; the expectation above is
    // what tells them apart.
    return r.value("ok", Json());
  }
  bool until(const std::string& command, const Json& wanted) {
    // Every round sends a fresh call through ok, so a round that answers with an error fails the
    // test even if a later one matches.
    return eventually([&] { return ok(command) == wanted; }, 10s);
  }

  // Declared before shell_ and so destroyed after it: the server outlives the shell that loads
  // pages from it.
  std::unique_ptr<ChildProcess> server_;
  std::unique_ptr<ChildProcess> shell_;
  std::optional<std::string> window_;
  int calls_ = 0;
};

// The one Xvfb monitor, as every monitor Command gives it.
const Json kScreen = Json::parse(
    R"({"name":"screen","size":{"width":1920,"height":1200},"position":{"x":0,"y":0},)"
    R"("workArea":{"position":{"x":0,"y":0},"size":{"width":1920,"height":1200}},"scaleFactor":1})");

// Every granted Command of the three families, with a payload and what a local
// page gets back (a reply, or {"error": text}); null: checked separately.
struct Row {
  const char* command;
  // The payload is JavaScript source, the reply strict JSON holding the whole of what invoke
  // returns.
  const char* payload;
  const char* reply;
};
// The rows share one window and run in order, so none may disturb a later one. That is why hide
// names a window that does not exist and internal_toggle_maximize gets a label of the wrong type:
// visibility and size stay as the other rows expect.
const Row kGranted[] = {
    {"plugin:window|activity_name", "{}", R"({"error":"Command activity_name not found"})"},
    {"plugin:window|available_monitors", "{}", nullptr},
    {"plugin:window|current_monitor", "{}", nullptr},
    {"plugin:window|cursor_position", "{}", R"({"ok":{"x":123,"y":456}})"},
    {"plugin:window|get_all_windows", "{}", R"({"ok":["main"]})"},
    {"plugin:window|hide", "{label: 'nowhere'}", R"({"error":"window not found"})"},
    {"plugin:window|inner_position", "{}", nullptr},
    {"plugin:window|inner_size", "{}", R"({"ok":{"width":1280,"height":800}})"},
    {"plugin:window|internal_toggle_maximize", "{label: 7}",
     R"({"error":"invalid args `label` for command `internal_toggle_maximize`: invalid type: integer `7`, expected a string"})"},
    {"plugin:window|is_always_on_top", "{}", R"({"ok":false})"},
    {"plugin:window|is_closable", "{}", R"({"ok":true})"},
    {"plugin:window|is_decorated", "{}", R"({"ok":true})"},
    {"plugin:window|is_enabled", "{}", R"({"ok":true})"},
    {"plugin:window|is_focused", "{}", R"({"ok":true})"},
    {"plugin:window|is_fullscreen", "{}", R"({"ok":false})"},
    {"plugin:window|is_maximizable", "{}", R"({"ok":true})"},
    {"plugin:window|is_maximized", "{}", R"({"ok":false})"},
    {"plugin:window|is_minimizable", "{}", R"({"ok":true})"},
    {"plugin:window|is_minimized", "{}", R"({"ok":false})"},
    {"plugin:window|is_resizable", "{label: ''}", R"({"ok":true})"},
    {"plugin:window|is_visible", "{label: 'main'}", R"({"ok":true})"},
    {"plugin:window|monitor_from_point", "{x: 5000, y: 10}", R"({"ok":null})"},
    {"plugin:window|outer_position", "{}", nullptr},
    {"plugin:window|outer_size", "{}", nullptr},
    {"plugin:window|primary_monitor", "{}", nullptr},
    {"plugin:window|scale_factor", "{}", R"({"ok":1})"},
    {"plugin:window|scene_identifier", "{}", R"({"error":"Command scene_identifier not found"})"},
    {"plugin:window|set_focus", "{label: null}", R"({"ok":null})"},
    {"plugin:window|show", "{label: ''}", R"({"ok":null})"},
    {"plugin:window|theme", "{}", R"({"ok":"light"})"},
    {"plugin:window|title", "{}", R"({"ok":"QUORVA"})"},
    {"plugin:window|unminimize", "{}", R"({"ok":null})"},
    {"plugin:webview|get_all_webviews", "{}", R"({"ok":[{"window_label":"main","label":"main"}]})"},
    {"plugin:webview|internal_toggle_devtools", "{}", R"({"error":"Command internal_toggle_devtools not found"})"},
    {"plugin:webview|webview_position", "{}", nullptr},  // below the menu bar, checked below
    {"plugin:webview|webview_size", "{label: 'other'}", R"({"error":"webview not found"})"},
    {"plugin:app|bundle_type", "{}", R"({"ok":null})"},
    {"plugin:app|default_window_icon", "{}", nullptr},  // a new image id each time
    {"plugin:app|identifier", "{}", R"({"ok":"ai.quorva.app"})"},
    {"plugin:app|name", "{}", R"({"ok":"QUORVA"})"},
    {"plugin:app|register_listener", "{}", R"({"error":"Command register_listener not found"})"},
    {"plugin:app|remove_listener", "{}", R"({"error":"Command remove_listener not found"})"},
    {"plugin:app|shell_version", "{}", R"({"ok":"1.0.0"})"},
    {"plugin:app|supports_multiple_windows", "{}", R"({"ok":true})"},
    {"plugin:app|version", "{}", R"({"ok":"1.0.0"})"},
};

TEST_F(CommandsOnScreen, EveryGrantedCommandAnswersALocalPage) {
  start_local();
  // Changes together with the table, so a row cannot drop out unnoticed.
  ASSERT_EQ(std::size(kGranted), 45u);
  // Puts the pointer where the cursor_position row expects it.
  run("xdotool mousemove 123 456");
  // The is_focused row asks just once, so focus has to have arrived before the loop.
  ASSERT_TRUE(until("plugin:window|is_focused", true)) << "the window never got focus";
  for (const auto& row : kGranted) {
    if (row.reply) {
      // Ordered objects compare member by member in sequence, so a reply with the right members in
      // another order fails as well.
      EXPECT_EQ(invoke(row.command, row.payload), Json::parse(row.reply)) << row.command;
    }
  }

  // The monitor and the window on it.
  EXPECT_EQ(ok("plugin:window|available_monitors"), Json::array({kScreen}));
  EXPECT_EQ(ok("plugin:window|primary_monitor"), kScreen);
  EXPECT_EQ(ok("plugin:window|current_monitor"), kScreen);
  // The right edge is exclusive: a monitor 1920 wide at x 0 holds 1919.5 but no longer 1920, which
  // gives null.
  EXPECT_EQ(ok("plugin:window|monitor_from_point", "{x: 1919.5, y: 0}"), kScreen);
  EXPECT_EQ(ok("plugin:window|monitor_from_point", "{x: 1920, y: 0}"), Json(nullptr));
  EXPECT_EQ(invoke("plugin:window|monitor_from_point", "{x: '1', y: 0}"),
            Json::parse(R"({"error":"invalid args `x` for command `monitor_from_point`: invalid type: string \"1\", expected a number"})"));

  // The frame holds the content area; openbox places and decorates the window.
  const Json outer = ok("plugin:window|outer_position"), inner = ok("plugin:window|inner_position");
  const Json outer_size = ok("plugin:window|outer_size");
  ASSERT_EQ(outer.size(), 2u);
  EXPECT_EQ(outer.begin().key(), "x");
  EXPECT_EQ(outer_size.begin().key(), "width");
  // The frame may have no border at the sides, so equal x passes; the title bar makes y strictly
  // greater. The sizes below follow the same reasoning.
  EXPECT_GE(inner["x"].get<int>(), outer["x"].get<int>());
  EXPECT_GT(inner["y"].get<int>(), outer["y"].get<int>()) << "no title bar above the content";
  EXPECT_GE(outer_size["width"].get<int>(), 1280);
  EXPECT_GT(outer_size["height"].get<int>(), 800);
  // Where X puts the content area.
  const std::string geometry = run("xwininfo -id " + *window_);
  std::smatch m;
  // The sign is optional because X reports negative coordinates for a window that reaches past the
  // left or top edge.
  ASSERT_TRUE(std::regex_search(geometry, m,
                                std::regex("Absolute upper-left X: +(-?[0-9]+)\\n +Absolute upper-left Y: +(-?[0-9]+)")))
      << geometry;
  EXPECT_EQ(inner, Json({{"x", std::stoi(m[1])}, {"y", std::stoi(m[2])}}));
  // The web view fills the content area below the menu bar.
  const Json webview_position = ok("plugin:webview|webview_position");
  EXPECT_EQ(webview_position["x"], 0);
  const int menu_bar = webview_position["y"].get<int>();
  EXPECT_GT(menu_bar, 0) << "no menu bar above the web view";
  // The web view's position counts from the content area, so its y is the height of the menu bar:
  // a bar of 30 would leave 770 of the 800.
  EXPECT_EQ(ok("plugin:webview|webview_size"), Json({{"width", 1280}, {"height", 800 - menu_bar}}));
}

TEST_F(CommandsOnScreen, ARemotePageIsRefusedEveryOne) {
  start_remote();
  // The refusal is the same for every row, including those that answer a local page with "not
  // found" or "invalid args", and it names the command with its plugin prefix.
  for (const auto& row : kGranted)
    EXPECT_EQ(invoke(row.command, row.payload),
              Json({{"error", std::string("Command ") + row.command + " not allowed by ACL"}}))
        << row.command;
}

TEST_F(CommandsOnScreen, ShowHideFocusAndUnminimizeActOnTheRealWindow) {
  start_local();
  // Asks X rather than the shell, so the shell's replies are checked against an outside source. A
  // window X gives no information on counts as not viewable.
  auto viewable = [&] {
    auto info = x_window_info(*window_);
    return info && info->viewable;
  };
  ASSERT_EQ(ok("plugin:window|hide"), Json(nullptr));
  // The reply may come before X has unmapped the window, hence the wait.
  EXPECT_TRUE(eventually([&] { return !viewable(); })) << "hide left the window on screen";
  EXPECT_EQ(ok("plugin:window|is_visible"), false);
  ASSERT_EQ(ok("plugin:window|show"), Json(nullptr));
  EXPECT_TRUE(eventually(viewable)) << "show did not map the window";
  EXPECT_TRUE(until("plugin:window|is_focused", true)) << "show did not focus the window";

  // Minimized: set_focus leaves it minimized and unfocused.
  run("xdotool windowminimize " + *window_);
  ASSERT_TRUE(until("plugin:window|is_minimized", true)) << "the window manager did not minimize the window";
  // The null reply only says that the command was accepted; the three checks below show that the
  // window did not change.
  EXPECT_EQ(ok("plugin:window|set_focus"), Json(nullptr));
  EXPECT_EQ(ok("plugin:window|is_minimized"), true);
  EXPECT_FALSE(viewable());
  EXPECT_EQ(ok("plugin:window|is_focused"), false);

  // Unminimize, then set_focus: in front and focused.
  EXPECT_EQ(ok("plugin:window|unminimize"), Json(nullptr));
  EXPECT_EQ(ok("plugin:window|set_focus"), Json(nullptr));
  EXPECT_TRUE(eventually(viewable)) << "unminimize did not restore the window";
  EXPECT_TRUE(until("plugin:window|is_focused", true)) << "set_focus after unminimize did not focus the window";
  EXPECT_EQ(ok("plugin:window|is_minimized"), false);
  EXPECT_TRUE(eventually([&] { return active_window() == *window_; })) << "not the active window";
}

// The Command, and a double click on a drag region of the page, which invokes it.
TEST_F(CommandsOnScreen, ToggleMaximizeMaximizesAndRestoresTheSize) {
  start_local();
  const Json normal = {{"width", 1280}, {"height", 800}};
  ASSERT_TRUE(until("plugin:window|inner_size", normal));
  EXPECT_EQ(ok("plugin:window|internal_toggle_maximize"), Json(nullptr));
  ASSERT_TRUE(until("plugin:window|is_maximized", true)) << "not maximized";
  // The new size may follow the maximized state a little later, so it is polled. Only the width is
  // compared, with the monitor's full 1920.
  EXPECT_TRUE(eventually([&] { return ok("plugin:window|inner_size")["width"] == 1920; }));

  shell_->send(
      "eval var bar = document.createElement('div'); bar.setAttribute('data-quorva-drag-region', ''); "
      "bar.style.cssText = 'position:fixed;left:0;top:0;width:100%;height:60px;background:#888'; "
      "document.body.appendChild(bar); bridgeTest.report({tag: 'bar'});");
  // The script reports after adding the bar, so the click cannot come before the drag region
  // exists.
  ASSERT_TRUE(report("bar"));
  // Read only now, because maximizing moved the content area.
  const Json at = ok("plugin:window|inner_position");
  // The bar starts below the menu bar and is 60 high, while the position is that of the whole
  // content area. With a menu bar of 24 the bar spans 24 to 84, and the click at 30 lands on it.
  // Two clicks 80 ms apart count as a double click.
  run("xdotool mousemove " + std::to_string(at["x"].get<int>() + 400) + " " + std::to_string(at["y"].get<int>() + 30) +
      " click --repeat 2 --delay 80 1");
  ASSERT_TRUE(until("plugin:window|is_maximized", false)) << "the double click on the drag region did not restore";
  EXPECT_TRUE(until("plugin:window|inner_size", normal)) << "the size before maximizing did not come back";
}

}  // namespace
}  // namespace quorva::testing
