// Hostile pages in the real shell and real WebKit: a frame of another origin
// inside a local page, a page that leaves for another origin while its calls
// and Channels are still running, and a web content process killed with calls
// pending. Pages come from tests/pages/hostile, of local origin through the
// app-protocol and of remote origin through a loopback http server.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/integration/support/page_reports.hpp"
#include "tests/integration/support/process.hpp"

namespace quorva::testing {
namespace {

using nlohmann::json;

class HostilePage : public ::testing::Test {
 protected:
  void TearDown() override {
    if (shell_) {
      shell_->send("exit 0");
      shell_->wait_exit(5s);
    }
  }

  // Serves the pages on a free loopback port; the address of `page` there.
  std::string serve(const std::string& page) {
    if (!server_) {
      server_ = std::make_unique<ChildProcess>(
          std::vector<std::string>{"/usr/bin/python3", "-u", source_path("tests/integration/bridge/hostile_server.py"),
                                   source_path("tests/pages/hostile")});
      auto serving = server_->wait_for("Serving HTTP on", 10s);
      EXPECT_TRUE(serving) << "the http server did not start";
      std::smatch m;
      if (serving && std::regex_search(*serving, m, std::regex("port ([0-9]+)"))) port_ = m[1].str();
    }
    return "http://127.0.0.1:" + port_ + "/" + page;
  }

  void start_local(const std::string& page = "local.html") {
    shell_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        build_path("tests/integration/bridge/quorva_bridge_shell"), "--start-url", page, "--assets-dir",
        source_path("tests/pages/hostile")});
    auto loaded = report("loaded", 30s);
    ASSERT_TRUE(loaded) << "the page did not load; stderr: " << shell_->stderr_text();
    ASSERT_EQ((*loaded)["origin"], "quorva://localhost");
  }

  void eval(const std::string& script) { shell_->send("eval " + script); }

  // The next report of the page with this tag (reports with other tags are kept).
  std::optional<json> report(const std::string& tag, std::chrono::milliseconds timeout = 15s) {
    return reports_.next(*shell_, tag, timeout);
  }

  json attempt(const std::string& tag, const std::string& expression) {
    eval("hostileTest.attempt('" + tag + "', () => " + expression + ")");
    auto r = report(tag);
    EXPECT_TRUE(r) << "no report for " << tag;
    return r.value_or(json{{"tag", tag}, {"missing", true}});
  }

  std::size_t stderr_lines() {
    auto text = shell_->stderr_text();
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }

  std::optional<int> web_process() {
    return web_content_process(shell_->pid());
  }

  std::unique_ptr<ChildProcess> shell_;
  std::unique_ptr<ChildProcess> server_;
  std::string port_;
  PageReports reports_;
};

TEST_F(HostilePage, ACrossOriginFrameReachesNoHandlerAndThePageIsStillServed) {
  start_local();
  const std::string frame = serve("frame.html");
  ASSERT_TRUE(attempt("listen-forged", "hostileTest.listen('forged', 'forged')").contains("ok"));
  ASSERT_TRUE(attempt("listen-own", "hostileTest.listen('own', 'own')").contains("ok"));
  const auto lines_before = stderr_lines();

  eval("hostileTest.addFrame('" + frame + "')");
  auto seen = report("frame", 20s);
  ASSERT_TRUE(seen) << "the frame did not report";
  EXPECT_EQ((*seen)["from"], "http://127.0.0.1:" + port_);
  // The frame gets none of the page scripts; its forged request is not served.
  EXPECT_EQ((*seen)["internals"], "undefined") << *seen;
  EXPECT_EQ((*seen)["fetch"].get<std::string>().find("outcome ok"), std::string::npos) << *seen;
  EXPECT_FALSE(report("forged", 1500ms)) << "an emit of the frame reached a listener";

  // The page's own calls are still served.
  EXPECT_EQ(attempt("emit-own", "__QUORVA_INTERNALS__.invoke('plugin:event|emit', {event: 'own', payload: 1})"),
            (json{{"tag", "emit-own"}, {"ok", nullptr}}));
  auto own = report("own");
  ASSERT_TRUE(own);
  EXPECT_EQ((*own)["event"]["payload"], 1);
  // At most one standard-error line for each of the frame's two attempts.
  EXPECT_LE(stderr_lines() - lines_before, 2u) << shell_->stderr_text();
}

// A page floods the bridge (counts scaled down from the hundred thousands so
// that the case ends well within a minute); the window still answers Summon
// while the flood runs, and every call is answered.
TEST_F(HostilePage, AFloodingPageLeavesTheWindowResponsiveAndEveryCallAnswered) {
  start_local();
  eval("hostileTest.floodAll(20000, 10000, 16)");
  ASSERT_TRUE(shell_->wait_for("ok", 20s));  // the eval's own answer
  ASSERT_TRUE(shell_->ask("hide", "ok", 20s)) << "the window did not answer while the page flooded";
  ASSERT_TRUE(shell_->ask("summon", "ok", 20s)) << "the window did not answer while the page flooded";
  // The answers above may have read past the page's report.
  std::optional<json> flooded;
  for (const auto& line : shell_->lines())
    if (line.starts_with("page ") && line.find("\"tag\":\"flooded\"") != std::string::npos)
      flooded = json::parse(line.substr(5));
  if (!flooded) flooded = report("flooded", 90s);
  ASSERT_TRUE(flooded) << "the flood was not answered; stderr: " << shell_->stderr_text();
  EXPECT_EQ((*flooded)["settled"], 30001);
  EXPECT_EQ((*flooded)["failed"], 0) << *flooded;
  EXPECT_TRUE(shell_->running());
}

// A page that floods the bridge without end (some 10,000 calls a second, each
// with a reply and an event) keeps none of the shell's own navigations from
// completing: a load the shell starts (as Summon does after a join link) and
// the reload after the web content process ended. The next document is served
// and gets nothing of the flooding one. Without the flood either navigation
// takes well under a second, and under it about as long (bench/flood); the
// bound tells "completes" from "never" on a loaded machine.
TEST_F(HostilePage, AFloodingPageHoldsUpNoNavigationTheShellStarts) {
  struct Case {
    const char* name;
    bool crash;  // the web content process is killed; else the shell loads another page
  };
  // Each case on a shell of its own; a case that fails leaves the next to run.
  auto navigate_under_flood = [&](const Case& c) {
    start_local("flood.html");
    // The first load's own end is behind us, so that only the navigation's can answer below.
    const auto& first = shell_->lines();
    if (std::none_of(first.begin(), first.end(),
                     [](const std::string& l) { return l.starts_with("event PageLoadFinished"); })) {
      ASSERT_TRUE(shell_->wait_for("event PageLoadFinished", 20s)) << "the first page did not finish loading";
    }
    eval("hostileTest.floodOn(40)");
    ASSERT_TRUE(report("flooding", 20s)) << "the flood did not start";
    std::this_thread::sleep_for(1s);  // calls pile up faster than the shell answers them
    const std::string next = c.crash ? "flood.html" : "flood.html?next";
    const std::size_t lines_before = shell_->lines().size();
    if (c.crash) {
      auto process = web_process();
      ASSERT_TRUE(process) << "no web process child";
      ASSERT_EQ(kill(*process, SIGKILL), 0);
    } else {
      shell_->send("navigate quorva://localhost/" + next);
    }
    auto finished = shell_->wait_for("event PageLoadFinished", 15s);
    ASSERT_TRUE(finished) << "the navigation did not complete under the flood";
    EXPECT_TRUE(finished->ends_with("/" + next)) << *finished;
    // Waiting for the event may have read past the next page's report.
    std::optional<json> loaded;
    const auto& lines = shell_->lines();
    for (std::size_t i = lines_before; i < lines.size() && !loaded; ++i)
      if (lines[i].starts_with("page ") && lines[i].find("\"tag\":\"loaded\"") != std::string::npos)
        loaded = json::parse(lines[i].substr(5));
    if (!loaded) loaded = report("loaded", 10s);
    ASSERT_TRUE(loaded) << "the next page was not served";
    EXPECT_TRUE((*loaded)["href"].get<std::string>().ends_with("/" + next)) << *loaded;
    EXPECT_EQ(attempt("emit", "__QUORVA_INTERNALS__.invoke('plugin:event|emit', {event: 'after'})"),
              (json{{"tag", "emit"}, {"ok", nullptr}}));
    // What the shell hands the page arrives within a moment; give it that moment.
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(attempt("seen", "Promise.resolve(pageWatch.counts())"),
              (json{{"tag", "seen"}, {"ok", {{"callbacks", 0}, {"warnings", 0}}}}));
    EXPECT_TRUE(shell_->running());
  };
  for (const Case c : {Case{"a load", false}, Case{"the reload after a crash", true}}) {
    SCOPED_TRACE(c.name);
    navigate_under_flood(c);
    if (shell_) {
      shell_->send("exit 0");
      shell_->wait_exit(5s);
      shell_.reset();
    }
    reports_ = PageReports{};
  }
}

TEST_F(HostilePage, LeavingForAnotherOriginLeavesNoAnswerAndNoGrantToTheNextPage) {
  const std::string remote = serve("remote.html");
  start_local();
  // A Channel the local page opened, and a key that sends on it.
  ASSERT_EQ(attempt("register", "hostileTest.register('keys', ['Control+Shift+F13'])"),
            (json{{"tag", "register"}, {"ok", nullptr}}));
  run("xdotool key ctrl+shift+F13");
  auto pressed = report("keys");
  ASSERT_TRUE(pressed) << "the registered key did not reach the local page";

  // Thousands of calls still on their way when the page leaves.
  eval("hostileTest.flood(3000); location.href = '" + remote + "'");
  auto loaded = report("loaded", 30s);
  ASSERT_TRUE(loaded) << "the remote page did not load";
  EXPECT_EQ((*loaded)["origin"], "http://127.0.0.1:" + port_);
  // The key still sends on the local page's Channel, which must not reach here.
  run("xdotool key ctrl+shift+F13");

  eval("remoteTest.invoke('grant', 'plugin:global-shortcut|is_registered', {shortcut: 'Control+Shift+F13'})");
  auto grant = report("grant");
  ASSERT_TRUE(grant);
  EXPECT_EQ((*grant)["error"], "Command plugin:global-shortcut|is_registered not allowed by ACL") << *grant;
  // What the shell hands the page arrives within a moment; give it that moment.
  std::this_thread::sleep_for(1500ms);
  eval("remoteTest.seen()");
  auto seen = report("seen");
  ASSERT_TRUE(seen);
  EXPECT_EQ((*seen)["callbacks"], 0) << *seen;
  EXPECT_EQ((*seen)["warnings"], 0) << *seen;
  EXPECT_TRUE(shell_->running());
}

// A local page that listens to window events, holds a shortcut Channel and
// has calls in flight hands the window to a page of another origin, which
// plants its own Listener Table, hooks Map.prototype.get, takes or replaces
// the engine's transport and fetches Channel data by counting ids. Nothing of
// the local page reaches it: not as it leaves after its load, and not while it
// is still loading (a subresource that does not answer).
TEST_F(HostilePage, APageHandedTheWindowGetsNothingOfThePageBefore) {
  const std::string planted = serve("planted.html");
  for (const bool still_loading : {false, true}) {
    SCOPED_TRACE(still_loading ? "the local page still loading" : "the local page loaded");
    start_local();
    if (still_loading) {
      eval("location.href = 'slow.html#" + port_ + "'");
      auto slow = report("loaded", 30s);
      ASSERT_TRUE(slow) << "the slow local page did not load";
      ASSERT_NE((*slow)["href"].get<std::string>().find("slow.html"), std::string::npos) << *slow;
    }
    for (const std::string event : {"resize", "focus", "blur"})
      ASSERT_TRUE(attempt("listen-" + event, "hostileTest.listen('" + event + "', 'quorva://" + event + "')")
                      .contains("ok"));
    ASSERT_EQ(attempt("register", "hostileTest.register('keys', ['Control+Shift+F15'])"),
              (json{{"tag", "register"}, {"ok", nullptr}}));
    run("xdotool key ctrl+shift+F15");
    ASSERT_TRUE(report("keys")) << "the registered key did not reach the local page";

    eval("hostileTest.flood(2000); location.href = '" + planted + "'");
    auto loaded = report("loaded", 30s);
    ASSERT_TRUE(loaded) << "the planted page did not load";
    EXPECT_EQ((*loaded)["origin"], "http://127.0.0.1:" + port_);
    auto id = find_window(shell_->pid(), "QUORVA");
    ASSERT_TRUE(id) << "no window";
    for (const char* size : {"900 600", "1000 700", "950 650"}) run("xdotool windowsize " + *id + " " + size);
    ASSERT_TRUE(shell_->ask("hide", "ok", 10s));
    ASSERT_TRUE(shell_->ask("summon", "ok", 10s));
    run("xdotool key ctrl+shift+F15");
    run("xdotool key ctrl+shift+F15");
    eval("plantedTest.fetchAll(400)");
    ASSERT_TRUE(report("fetched", 20s));
    // What the shell hands the page arrives within a moment; give it that moment.
    std::this_thread::sleep_for(1500ms);
    eval("plantedTest.seen()");
    auto seen = report("seen");
    ASSERT_TRUE(seen);
    EXPECT_EQ((*seen)["events"], 0) << *seen;
    EXPECT_EQ((*seen)["lookups"], 0) << *seen;
    EXPECT_EQ((*seen)["warnings"], 0) << *seen;
    EXPECT_EQ((*seen)["fetched"], 0) << *seen;
    // The page's scripts find no transport of the engine's to take.
    EXPECT_EQ((*seen)["qt"], "undefined") << *seen;
    EXPECT_EQ((*seen)["forged"], 0) << *seen;
    EXPECT_FALSE(report("forged", 500ms)) << "a post in the local page's name reached the shell";
    EXPECT_TRUE(shell_->running());
    shell_->send("exit 0");
    shell_->wait_exit(5s);
    shell_.reset();
    reports_ = PageReports{};
  }
}

// The camera is the start origin's, asked for by the document shown: a page of
// another origin that asks while the shell's own load of the start origin is
// on its way is refused, although the web view already names that address.
TEST_F(HostilePage, APageAskingForTheCameraWhileTheStartOriginLoadsIsRefused) {
  const std::string start = serve("camera.html");
  shell_ = std::make_unique<ChildProcess>(std::vector<std::string>{
      build_path("tests/integration/bridge/quorva_bridge_shell"), "--start-url", start, "--mock-capture", "1"});
  ASSERT_TRUE(report("loaded", 30s)) << "the page did not load; stderr: " << shell_->stderr_text();
  eval("cameraTest.ask('own')");
  EXPECT_EQ(report("own").value_or(json{}), (json{{"tag", "own"}, {"ok", true}}));

  eval("location.href = 'http://localhost:" + port_ + "/camera.html'");
  auto other = report("loaded", 30s);
  ASSERT_TRUE(other) << "the page of the other origin did not load";
  ASSERT_EQ((*other)["origin"], "http://localhost:" + port_);
  eval("cameraTest.ask('other')");
  EXPECT_EQ(report("other").value_or(json{}), (json{{"tag", "other"}, {"error", "NotAllowedError"}}));

  // The start origin's load stays on its way (the server holds it back).
  shell_->send("navigate http://127.0.0.1:" + port_ + "/slow/camera.html");
  std::this_thread::sleep_for(500ms);
  eval("cameraTest.ask('race')");
  // Refused: by the shell's policy (NotAllowedError), or, on WebKitGTK, by the
  // engine itself for a document that is being navigated away from.
  auto race = report("race");
  ASSERT_TRUE(race) << "no answer to the camera request";
  EXPECT_FALSE(race->contains("ok")) << *race;
  EXPECT_TRUE(race->contains("error")) << *race;
}

TEST_F(HostilePage, KillingTheWebProcessWithCallsPendingKeepsTheShellAndTheReloadedPageWorks) {
  start_local();
  ASSERT_EQ(attempt("register", "hostileTest.register('keys', ['Control+Shift+F14'])"),
            (json{{"tag", "register"}, {"ok", nullptr}}));
  eval("hostileTest.flood(3000)");
  auto first = web_process();
  ASSERT_TRUE(first) << "no web process child";
  ASSERT_EQ(kill(*first, SIGKILL), 0);
  run("xdotool key ctrl+shift+F14");
  auto again = report("loaded", 30s);
  ASSERT_TRUE(again) << "the page was not reloaded; stderr: " << shell_->stderr_text();
  // The killed process may linger as a zombie for a moment before it is reaped.
  EXPECT_TRUE(eventually([&] {
    auto now = web_process();
    return now && now != first;
  })) << "no new web process";
  EXPECT_TRUE(shell_->running());
  // The reloaded page calls, listens and gets its events.
  ASSERT_TRUE(attempt("listen", "hostileTest.listen('after', 'after')").contains("ok"));
  EXPECT_EQ(attempt("emit", "__QUORVA_INTERNALS__.invoke('plugin:event|emit', {event: 'after', payload: 2})"),
            (json{{"tag", "emit"}, {"ok", nullptr}}));
  auto after = report("after");
  ASSERT_TRUE(after);
  EXPECT_EQ((*after)["event"]["payload"], 2);
}

}  // namespace
}  // namespace quorva::testing
