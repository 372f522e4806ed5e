// The Page Bridge in the real shell and real WebKit, under the headless desktop.
// Pages come from tests/pages/bridge: of local origin through the app-protocol,
// of remote origin through a loopback http server started by the test.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/integration/support/page_reports.hpp"
#include "tests/integration/support/process.hpp"

namespace quorva::testing {
namespace {

using nlohmann::json;

constexpr auto kReplyTimeout = 15s;

std::optional<json> field(const json& report, const std::string& key) {
  if (!report.contains(key)) return std::nullopt;
  return report[key];
}

class PageBridge : public ::testing::Test {
 protected:
  void TearDown() override {
    if (shell_) {
      shell_->send("exit 0");
      shell_->wait_exit(5s);
    }
  }

  // Starts the shell on `page` of local origin and waits for the page to load.
  void start_local(const std::string& page, std::vector<std::string> more = {}) {
    std::vector<std::string> argv{build_path("tests/integration/bridge/quorva_bridge_shell"), "--start-url", page,
                                  "--assets-dir", source_path("tests/pages/bridge")};
    argv.insert(argv.end(), more.begin(), more.end());
    start(std::move(argv));
  }

  // The same where every call takes the ipc scheme, on every engine that
  // serves it (on Qt WebEngine only byte-carrying calls take it by choice).
  void start_local_all_over_the_scheme(const std::string& page) {
    start_local(page, scheme_served() ? std::vector<std::string>{"--scheme-transport", "all"}
                                      : std::vector<std::string>{});
  }

  // Serves the test pages over http on a free loopback port and starts the
  // shell there; `local_pages` also gives it the pages as its own assets.
  void start_remote(const std::string& page, bool local_pages = false) {
    server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
        source_path("tests/pages/bridge"), "0"});
    auto serving = server_->wait_for("Serving HTTP on", 10s);
    ASSERT_TRUE(serving) << "the http server did not start";
    std::smatch m;
    ASSERT_TRUE(std::regex_search(*serving, m, std::regex("port ([0-9]+)")));
    std::vector<std::string> argv{build_path("tests/integration/bridge/quorva_bridge_shell"), "--start-url",
                                  "http://127.0.0.1:" + m[1].str() + "/" + page};
    if (local_pages) argv.insert(argv.end(), {"--assets-dir", source_path("tests/pages/bridge")});
    start(std::move(argv));
  }

  void start(std::vector<std::string> argv) {
    shell_ = std::make_unique<ChildProcess>(std::move(argv));
    auto loaded = report("loaded", 30s);
    ASSERT_TRUE(loaded) << "the page did not load; stderr: " << shell_->stderr_text();
    origin_ = (*loaded)["origin"].get<std::string>();
  }

  void eval(const std::string& script) { shell_->send("eval " + script); }

  // The next report of the page with this tag (reports with other tags are kept).
  std::optional<json> report(const std::string& tag, std::chrono::milliseconds timeout = kReplyTimeout) {
    return reports_.next(*shell_, tag, timeout);
  }

  // Runs `expression` (a promise) in the page and returns its report.
  json attempt(const std::string& tag, const std::string& expression) {
    eval("bridgeTest.attempt('" + tag + "', () => " + expression + ")");
    auto r = report(tag);
    EXPECT_TRUE(r) << "no report for " << tag;
    return r.value_or(json{{"tag", tag}, {"missing", true}});
  }

  json invoke(const std::string& tag, const std::string& command, const std::string& payload = "undefined") {
    return attempt(tag, "__QUORVA_INTERNALS__.invoke('" + command + "', " + payload + ")");
  }

  // Listens, emits and receives the page's own events; then the target filters.
  void check_own_events() {
    auto any = attempt("listen-any", "bridgeTest.listen('any', 'greeting', {kind: 'Any'})");
    ASSERT_TRUE(any.contains("ok")) << any;
    auto window = attempt("listen-window", "bridgeTest.listen('window', 'greeting', {kind: 'Window', label: 'main'})");
    ASSERT_TRUE(window.contains("ok")) << window;

    auto emitted = attempt("emit", "__QUORVA_INTERNALS__.invoke('plugin:event|emit', {event: 'greeting', payload: "
                                   "{text: 'h\\u00e9llo \\u2028 end', n: 1}})");
    EXPECT_EQ(field(emitted, "ok"), json(nullptr));
    auto got_any = report("any", 3s);
    ASSERT_TRUE(got_any);
    EXPECT_EQ((*got_any)["event"]["event"], "greeting");
    EXPECT_EQ((*got_any)["event"]["payload"], (json{{"text", "h\u00e9llo \u2028 end"}, {"n", 1}}));
    EXPECT_EQ((*got_any)["event"]["id"], any["ok"]);
    auto got_window = report("window", 3s);
    ASSERT_TRUE(got_window);
    EXPECT_EQ((*got_window)["event"]["id"], window["ok"]);
    // The listeners hear an emit before its call settles: the reply never
    // overtakes the event scripts sent before it.
    auto ordered = attempt("emit-order", "__QUORVA_INTERNALS__.invoke('plugin:event|emit', {event: 'greeting'})"
                                         ".then(() => [bridgeTest.heard.any, bridgeTest.heard.window])");
    EXPECT_EQ(field(ordered, "ok"), json({2, 2}));
    ASSERT_TRUE(report("any", 3s));
    ASSERT_TRUE(report("window", 3s));

    // Aimed at the web view "main": the "Any" listener gets it, the "Window" one does not.
    attempt("emit-webview", "__QUORVA_INTERNALS__.invoke('plugin:event|emit_to', {target: {kind: 'Webview', "
                            "label: 'main'}, event: 'greeting'})");
    auto second = report("any", 3s);
    ASSERT_TRUE(second);
    EXPECT_EQ((*second)["event"]["payload"], json(nullptr));
    // Unlisten the "Any" listener; the next emit reaches only the "Window" one.
    attempt("unlisten", "__QUORVA_INTERNALS__.invoke('plugin:event|unlisten', {event: 'greeting', eventId: " +
                            any["ok"].dump() + "})");
    attempt("emit-window", "__QUORVA_INTERNALS__.invoke('plugin:event|emit_to', {target: {kind: 'Window', label: "
                           "'main'}, event: 'greeting', payload: 2})");
    auto third = report("window", 3s);
    ASSERT_TRUE(third);
    EXPECT_EQ((*third)["event"]["payload"], 2);
    EXPECT_FALSE(report("any", 3s).has_value()) << "the unlistened listener was called";
  }

  // The page collects a Channel's messages until it has as many as the end
  // message counts (fetched ones arrive late), and reports them in send order.
  static constexpr const char* kCollect =
      "new Promise(resolve => { var got = [], count = -1; function done() { if (count < 0 || got.length < count) "
      "return; got.sort((a, b) => a.index - b.index); resolve({count: count, messages: got.map(g => ({index: "
      "g.index, kind: g.message instanceof ArrayBuffer ? 'buffer' : Array.isArray(g.message) ? 'array' : typeof "
      "g.message, size: g.message instanceof ArrayBuffer ? g.message.byteLength : g.message.length, first: "
      "g.message instanceof ArrayBuffer ? new Uint8Array(g.message)[0] : g.message[0]}))}); "
      "__QUORVA_INTERNALS__.unregisterCallback(id); } var id = "
      "__QUORVA_INTERNALS__.transformCallback(m => { if (m.end) count = m.index; else got.push(m); done(); }); "
      "bridgeTest.report({tag: 'channel-id', id: id}); })";

  // The messages waiting in the shell's Channel Data Queue. Ask only when no page
  // report is on its way: the lines read past are not kept for report().
  std::optional<int> queue_size() {
    auto answer = shell_->ask("queue-size", "queue-size ");
    if (!answer) return std::nullopt;
    return std::stoi(answer->substr(11));
  }

  // Calls answered and refused, a listener heard and let go, a Channel with
  // inline and fetched messages: once all is done, nothing waits on either side.
  void check_nothing_waits_after_use() {
    EXPECT_EQ(field(invoke("ok", "plugin:event|emit", "{event: 'x'}"), "ok"), json(nullptr));
    EXPECT_TRUE(invoke("refused", "plugin:window|maximize").contains("error"));
    EXPECT_TRUE(invoke("bad-args", "plugin:event|emit", "{event: 'a b'}").contains("error"));
    auto listening = attempt("listen", "bridgeTest.listen('heard', 'idle', {kind: 'Any'})");
    ASSERT_TRUE(listening.contains("ok")) << listening;
    invoke("emit", "plugin:event|emit", "{event: 'idle', payload: 1}");
    ASSERT_TRUE(report("heard"));
    EXPECT_EQ(field(attempt("unlisten", "(__QUORVA_EVENT_PLUGIN_INTERNALS__.unregisterListener('idle', " +
                                            listening["ok"].dump() + "), __QUORVA_INTERNALS__.invoke("
                                            "'plugin:event|unlisten', {event: 'idle', eventId: " +
                                            listening["ok"].dump() + "}))"),
                    "ok"),
              json(nullptr));
    auto done = run_channel();
    ASSERT_TRUE(done.contains("ok")) << done;
    EXPECT_EQ(done["ok"]["messages"].size(), 5u);

    EXPECT_EQ(field(attempt("registry", "Promise.resolve(__QUORVA_INTERNALS__.callbacks.size)"), "ok"), json(0));
    EXPECT_EQ(queue_size(), 0);
  }

  json run_channel() {
    eval(std::string("bridgeTest.attempt('channel', () => ") + kCollect + ")");
    auto id = report("channel-id");
    EXPECT_TRUE(id);
    if (!id) return {};
    shell_->send("channel " + (*id)["id"].dump() + " json 8191 json 8192 bytes 1023 bytes 1024 json 2");
    auto done = report("channel");
    EXPECT_TRUE(done);
    return done.value_or(json{});
  }

  // Whether the engine serves a page's own fetch() to the ipc scheme, bodies
  // and headers and all: WebKitGTK does, Qt WebEngine from 6.7. Qt WebEngine
  // 6.4 refuses such a fetch(), so there every call travels as a message.
  static bool scheme_served() {
#if QUORVA_TEST_QT_SERVES_SCHEME
    return true;
#else
    return !engine_is("qtwebengine");
#endif
  }
  // Whether every call, a plain one too, goes over the scheme (WebKitGTK); on
  // Qt WebEngine only calls that carry bytes do, where it serves the scheme.
  static bool scheme_carries_calls() { return !engine_is("qtwebengine"); }
  // Whether a scheme answer's status reaches the page: Qt WebEngine answers
  // every request it serves with 200.
  static bool scheme_status_shown() { return !engine_is("qtwebengine"); }

  std::unique_ptr<ChildProcess> server_;
  std::unique_ptr<ChildProcess> shell_;
  PageReports reports_;
  std::string origin_;
};

TEST_F(PageBridge, RemotePageIsRefusedEveryGrantedCommandAndPrint) {
  start_remote("index.html");
  ASSERT_TRUE(origin_.starts_with("http://127.0.0.1:"));
  EXPECT_EQ(field(invoke("show", "plugin:window|show"), "error"), json("Command plugin:window|show not allowed by ACL"));
  EXPECT_EQ(field(invoke("listen", "plugin:event|emit", "{event: 'x'}"), "error"),
            json("Command plugin:event|emit not allowed by ACL"));
  // print() is the webview family's bridge call, refused the same way.
  EXPECT_EQ(field(attempt("print", "window.print()"), "error"),
            json("Command plugin:webview|print not allowed by ACL"));
  // The channel-fetch command passes the gate from any origin.
  EXPECT_EQ(field(invoke("fetch", "plugin:__quorva_channel__|fetch", "null"), "error"),
            json("missing channel id header"));
}

// A remote document that keeps calling while the window navigates to a local
// page: none of its calls, however late they arrive, gets the local page's rights.
TEST_F(PageBridge, ARemoteDocumentsLateCallsNeverGetTheNextLocalPagesRights) {
  start_remote("index.html", true);
  // Each call asks for a listener, which only a local page may register and
  // which outlives the document that asked for it.
  const std::string listen = "__QUORVA_INTERNALS__.invoke('plugin:event|listen', {event: 'leak', target: {kind: "
                             "'Any'}, handler: __QUORVA_INTERNALS__.transformCallback(function () {})})";
  EXPECT_EQ(field(attempt("listen", listen), "error"), json("Command plugin:event|listen not allowed by ACL"));
  // Calls at a pace the shell keeps up with, until the document goes.
  eval("setInterval(function () { " + listen + ".catch(function () {}); " + listen + ".catch(function () {}); }, 4)");
  std::this_thread::sleep_for(200ms);
  shell_->send("navigate quorva://localhost/index.html");
  auto loaded = report("loaded", 30s);
  ASSERT_TRUE(loaded) << "the local page did not load";
  ASSERT_EQ((*loaded)["origin"], "quorva://localhost");
  // Whatever of the old document's calls was still on its way has arrived.
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(shell_->ask("listeners leak", "listeners "), "listeners 0");
  // The local page itself registers one.
  EXPECT_TRUE(attempt("local-listen", listen).contains("ok"));
  EXPECT_EQ(shell_->ask("listeners leak", "listeners "), "listeners 1");
}

TEST_F(PageBridge, LocalPageReachesTheFamiliesThroughTheGate) {
  start_local("index.html");
  ASSERT_EQ(origin_, "quorva://localhost");
  EXPECT_EQ(field(invoke("show", "plugin:window|show"), "ok"), json(nullptr));
  EXPECT_EQ(field(invoke("maximize", "plugin:window|maximize"), "error"),
            json("Command plugin:window|maximize not allowed by ACL"));
  EXPECT_EQ(field(invoke("app", "hello"), "error"), json("Command hello not found"));
  EXPECT_EQ(field(invoke("unknown-op", "plugin:event|nothing"), "error"),
            json("Command plugin:event|nothing not allowed by ACL"));
  // A Command without a value resolves with null.
  EXPECT_EQ(field(invoke("unlisten", "plugin:event|unlisten", "{event: 'x', eventId: 4000000000}"), "ok"), json(nullptr));
}

TEST_F(PageBridge, LocalPageListensAndEmitsOverTheSchemeTransport) {
  start_local_all_over_the_scheme("index.html");
  check_own_events();
}

TEST_F(PageBridge, LocalPageListensAndEmitsOverTheMessageTransport) {
  start_local("blocked.html");
  auto violations = [&] {
    auto blocked = attempt("blocked", "Promise.resolve(window.blockedRequests)");
    EXPECT_TRUE(blocked.contains("ok")) << blocked;
    return blocked.value("ok", json::array());
  };
  if (scheme_served() && !scheme_carries_calls()) {
    // Plain calls never try the scheme; the first call that carries bytes
    // does, is refused by the page's policy, and is sent again as a message
    // (where its bytes become a JSON array).
    EXPECT_EQ(field(invoke("plain", "plugin:event|emit", "{event: 'x'}"), "ok"), json(nullptr));
    EXPECT_TRUE(violations().empty());
    EXPECT_EQ(field(invoke("bytes", "plugin:event|emit", "new Uint8Array([1, 2])"), "error"),
              json("invalid args `event` for command `emit`: command emit missing required key event"));
  }
  check_own_events();
  // The page's policy refused every request to the ipc scheme.
  auto blocked = violations();
  if (!scheme_served()) {
    // The transport starts on messages here: the scheme is never tried.
    EXPECT_TRUE(blocked.empty()) << blocked;
    return;
  }
  ASSERT_FALSE(blocked.empty());
  EXPECT_TRUE(blocked[0].get<std::string>().starts_with("ipc")) << blocked;
}

// Calls whose payload the encoder sends as bytes (a typed array, an
// ArrayBuffer, a DataView, a plain array) take the scheme wherever the engine
// serves it, and are answered there as the scheme answers them; without the
// scheme they are messages, whose payload is JSON.
TEST_F(PageBridge, ByteCarryingCallsAreAnsweredOverTheScheme) {
  start_local("index.html");
  // A fall back to messages would say so on the console.
  eval("window.warnings = []; console.warn = function (text) { window.warnings.push(String(text)); };");
  struct Case {
    std::string command, payload;
    json over_scheme, over_messages;
  };
  const json bytes_text =
      "invalid args `event` for command `emit`: command emit expected a value for key event but the IPC call used a "
      "bytes payload";
  const json json_text = "invalid args `event` for command `emit`: command emit missing required key event";
  const std::vector<Case> cases = {
      // An optional key read from bytes is refused; from a JSON array it is absent.
      {"plugin:window|show", "new Uint8Array([1, 2, 3])",
       {{"error", "invalid args `label` for command `show`: command show expected a value for key label but the IPC "
                  "call used a bytes payload"}},
       {{"ok", nullptr}}},
      // A Command that reads no argument answers either form alike.
      {"plugin:app|version", "new Uint8Array(0)", {{"ok", "1.0.0"}}, {{"ok", "1.0.0"}}},
      {"plugin:window|maximize", "new ArrayBuffer(4)",
       {{"error", "Command plugin:window|maximize not allowed by ACL"}},
       {{"error", "Command plugin:window|maximize not allowed by ACL"}}},
      {"hello", "new Uint8Array(0)", {{"error", "Command hello not found"}}, {{"error", "Command hello not found"}}},
      {"plugin:event|emit", "[1, 2, 3]", {{"error", bytes_text}}, {{"error", json_text}}},
      {"plugin:event|emit", "new DataView(new ArrayBuffer(2))", {{"error", bytes_text}}, {{"error", json_text}}},
      {"plugin:event|emit", "new Float32Array([0.5])", {{"error", bytes_text}}, {{"error", json_text}}},
  };
  for (const auto& c : cases) {
    json r = invoke(c.command, c.command, c.payload);
    r.erase("tag");
    EXPECT_EQ(r, scheme_served() ? c.over_scheme : c.over_messages) << c.command << " " << c.payload;
  }
  EXPECT_EQ(field(attempt("warnings", "Promise.resolve(window.warnings)"), "ok"), json::array());
}

// Qt WebEngine's scheme hands the shell at most 64 MiB of a request's body: a
// larger call is refused with a text, never cut short.
TEST_F(PageBridge, ACallOverTheBodyLimitIsRefusedWithItsText) {
  if (!engine_is("qtwebengine") || !scheme_served()) GTEST_SKIP() << "only Qt WebEngine's scheme limits bodies";
  start_local("index.html");
  EXPECT_EQ(field(invoke("over", "plugin:event|emit", "new Uint8Array(64 * 1024 * 1024 + 1)"), "error"),
            json("the request body is larger than 64 MiB"));
  EXPECT_EQ(field(invoke("at", "plugin:event|emit", "new Uint8Array(64 * 1024 * 1024)"), "error"),
            json("invalid args `event` for command `emit`: command emit expected a value for key event but the IPC "
                 "call used a bytes payload"));
}

// The engine hands a large request body over whole: a call of 1 MiB over
// the scheme comes back to the page's listener unchanged.
TEST_F(PageBridge, ALargeCallCrossesTheSchemeWhole) {
  start_local_all_over_the_scheme("index.html");
  auto same = attempt(
      "big", "new Promise((resolve, reject) => { var b = __QUORVA_INTERNALS__; var big = Array.from({length: 65536}, "
             "(_, i) => i.toString(36).padStart(16, '.')).join(''); var h = b.transformCallback(e => "
             "resolve(e.payload === big ? 'same' : 'differs: ' + String(e.payload).length), true); "
             "b.invoke('plugin:event|listen', {event: 'big', target: {kind: 'Any'}, handler: h}).then(() => "
             "b.invoke('plugin:event|emit', {event: 'big', payload: big})).catch(reject); })");
  EXPECT_EQ(field(same, "ok"), json("same")) << same.dump().substr(0, 200);
}

TEST_F(PageBridge, ACallbackIdThatIsTakenIsDrawnAgain) {
  start_local("index.html");
  // Ids come from batches of random values. Once the batch in use runs out,
  // the random source gives the same id twice, then another: the second
  // callback must not take the first one's place.
  eval("(function () {"
       "  var real = window.crypto.getRandomValues;"
       "  window.crypto.getRandomValues = function (a) {"
       "    for (var i = 0; i < a.length; i++) a[i] = 1000 + i;"
       "    a[0] = 5; a[1] = 5; a[2] = 6; return a;"
       "  };"
       "  var b = window.__QUORVA_INTERNALS__, seen = [], first = 0;"
       "  for (var n = 0; n < 100000 && first !== 5; n++) {"
       "    first = b.transformCallback(function () { seen.push('first'); });"
       "    if (first !== 5) b.unregisterCallback(first);"
       "  }"
       "  var second = b.transformCallback(function () { seen.push('second'); });"
       "  window.crypto.getRandomValues = real;"
       "  b.runCallback(first, null); b.runCallback(second, null);"
       "  bridgeTest.report({tag: 'ids', first: first, second: second, seen: seen});"
       "})()");
  auto ids = report("ids");
  ASSERT_TRUE(ids);
  EXPECT_EQ((*ids)["first"], 5);
  EXPECT_EQ((*ids)["second"], 6);
  EXPECT_EQ((*ids)["seen"], json({"first", "second"}));
}

TEST_F(PageBridge, BadEventArgumentsAreAnsweredWithTheirTexts) {
  start_local("index.html");
  const std::string name_text =
      "invalid args `event` for command `emit`: Event name must include only alphanumeric characters, `-`, `/`, "
      "`:` and `_`.";
  EXPECT_EQ(field(invoke("space", "plugin:event|emit", "{event: 'a b'}"), "error"), json(name_text));
  EXPECT_EQ(field(invoke("dot", "plugin:event|emit", "{event: 'a.b'}"), "error"), json(name_text));
  EXPECT_EQ(field(invoke("unicode", "plugin:event|emit", "{event: 'gr\\u00fc\\u00dfe-\\u0661:x/y_z'}"), "ok"),
            json(nullptr));
  EXPECT_EQ(field(invoke("target", "plugin:event|listen", "{event: 'e', target: {kind: 'Nowhere'}, handler: 1}"),
                  "error"),
            json("invalid args `target` for command `listen`: unknown variant `Nowhere`, expected one of `Any`, "
                 "`AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`"));
  EXPECT_EQ(field(invoke("label", "plugin:event|listen", "{event: 'e', target: {kind: 'Window'}, handler: 1}"),
                  "error"),
            json("invalid args `target` for command `listen`: missing field `label`"));
  EXPECT_EQ(field(invoke("handler", "plugin:event|listen", "{event: 'e', target: {kind: 'Any'}}"), "error"),
            json("invalid args `handler` for command `listen`: command listen missing required key handler"));
  // The empty name is a name; a payload-less emit reaches its listener with null.
  ASSERT_TRUE(attempt("listen-empty", "bridgeTest.listen('empty', '', {kind: 'App'})").contains("ok"));
  invoke("emit-empty", "plugin:event|emit_to", "{target: {kind: 'App'}, event: ''}");
  auto got = report("empty");
  ASSERT_TRUE(got);
  EXPECT_EQ((*got)["event"]["payload"], json(nullptr));
}

TEST_F(PageBridge, WindowEventsReachTheListenersOfTheWindow) {
  start_local("index.html");
  ASSERT_TRUE(attempt("l1", "bridgeTest.listen('resize', 'quorva://resize', {kind: 'Window', label: 'main'})")
                  .contains("ok"));
  ASSERT_TRUE(attempt("l2", "bridgeTest.listen('focus', 'quorva://focus', {kind: 'Window', label: 'main'})")
                  .contains("ok"));
  ASSERT_TRUE(attempt("l3", "bridgeTest.listen('webview-resize', 'quorva://resize', {kind: 'Webview', label: "
                            "'main'})")
                  .contains("ok"));
  auto id = find_window(shell_->pid(), "QUORVA");
  ASSERT_TRUE(id) << "no window";
  run("xdotool windowsize " + *id + " 1000 700");
  // Physical pixels: the scale factor of the headless screen is 1. The window
  // may report sizes on its way there.
  const json wanted = {{"width", 1000}, {"height", 700}};
  std::optional<json> resized;
  while ((resized = report("resize")) && (*resized)["event"]["payload"] != wanted) {
  }
  ASSERT_TRUE(resized) << "no resize event to 1000x700";
  EXPECT_EQ((*resized)["event"]["event"], "quorva://resize");

  shell_->send("hide");
  shell_->send("summon");
  auto focus = report("focus");
  ASSERT_TRUE(focus) << "no focus event";
  EXPECT_EQ((*focus)["event"]["payload"], json(nullptr));
  EXPECT_FALSE(report("webview-resize", 1s)) << "a Webview listener got a window event";
}

// A close request from the window manager: the page hears it (a listener for
// "Any" does not keep the window) and the window is hidden, not closed.
TEST_F(PageBridge, CloseRequestsReachThePageAndHideTheWindow) {
  start_local("index.html");
  ASSERT_TRUE(attempt("l", "bridgeTest.listen('close', 'quorva://close-requested', {kind: 'Any'})").contains("ok"));
  ASSERT_TRUE(attempt("m", "bridgeTest.listen('move', 'quorva://move', {kind: 'WebviewWindow', label: 'main'})")
                  .contains("ok"));
  auto id = find_window(shell_->pid(), "QUORVA");
  ASSERT_TRUE(id);
  run("xdotool windowmove " + *id + " 40 50");
  auto moved = report("move");
  ASSERT_TRUE(moved) << "no move event";
  EXPECT_TRUE((*moved)["event"]["payload"].contains("x"));
  run("wmctrl -i -c " + *id);
  auto close = report("close");
  ASSERT_TRUE(close) << "no close-requested event";
  EXPECT_EQ((*close)["event"]["payload"], json(nullptr));
  EXPECT_TRUE(eventually([&] {
    auto info = x_window_info(*id);
    return info && !info->viewable;
  })) << "the window was not hidden";
  EXPECT_TRUE(shell_->running());
}

TEST_F(PageBridge, ThemeChangesReachTheWindowListeners) {
  start_local("index.html");
  ASSERT_TRUE(attempt("l", "bridgeTest.listen('theme', 'quorva://theme-changed', {kind: 'Window', label: 'main'})")
                  .contains("ok"));
  shell_->send("theme dark");
  auto dark = report("theme");
  ASSERT_TRUE(dark) << "no theme event";
  EXPECT_EQ((*dark)["event"]["payload"], "dark");
  shell_->send("theme light");
  auto light = report("theme");
  ASSERT_TRUE(light) << "no theme event";
  EXPECT_EQ((*light)["event"]["payload"], "light");
}

// A real drag from another window of the desktop, with the mouse driven by XTEST.
TEST_F(PageBridge, FileDragsBecomeDragEventsForTheWebView) {
  start_local("index.html");
  for (const std::string e : {"drag-enter", "drag-over", "drag-drop", "drag-leave"})
    ASSERT_TRUE(attempt("l-" + e, "bridgeTest.listen('" + e + "', 'quorva://" + e + "', {kind: 'Webview', label: 'main'})")
                    .contains("ok"));
  // A Window listener does not get them: they are aimed at "AnyLabel" "main".
  ASSERT_TRUE(attempt("l-window", "bridgeTest.listen('window-drop', 'quorva://drag-drop', {kind: 'App'})").contains("ok"));
  auto id = find_window(shell_->pid(), "QUORVA");
  ASSERT_TRUE(id);
  shell_->send("drag-source /tmp/quorva drop/file one.txt");
  ASSERT_TRUE(find_window(shell_->pid(), "drag source"));
  std::smatch m;
  const std::string geometry = run("xdotool getwindowgeometry --shell " + *id);
  ASSERT_TRUE(std::regex_search(geometry, m, std::regex("X=([0-9]+)\\nY=([0-9]+)"))) << geometry;
  const int x = std::stoi(m[1]) + 300, y = std::stoi(m[2]) + 200;
  auto drag_to = [&](int to_x, int to_y) {
    for (int step = 1; step <= 10; ++step)
      run("xdotool mousemove " + std::to_string(60 + (to_x - 60) * step / 10) + " " +
          std::to_string(60 + (to_y - 60) * step / 10) + " sleep 0.05");
  };

  // In, over, and back out without dropping.
  run("xdotool mousemove 60 60 mousedown 1");
  drag_to(x, y);
  auto entered = report("drag-enter");
  ASSERT_TRUE(entered) << "no drag-enter";
  EXPECT_EQ((*entered)["event"]["payload"]["paths"], json({"/tmp/quorva drop/file one.txt"}));
  EXPECT_TRUE((*entered)["event"]["payload"]["position"].contains("x"));
  auto over = report("drag-over");
  ASSERT_TRUE(over) << "no drag-over";
  EXPECT_FALSE((*over)["event"]["payload"].contains("paths"));
  drag_to(60, 60);
  auto left = report("drag-leave");
  ASSERT_TRUE(left) << "no drag-leave";
  EXPECT_EQ((*left)["event"]["payload"], json(nullptr));
  run("xdotool mouseup 1");

  // In again and dropped (once the refused first drag has ended).
  std::this_thread::sleep_for(1500ms);
  run("xdotool mousemove 60 60 mousedown 1");
  drag_to(x, y);
  run("xdotool sleep 0.3 mouseup 1");
  auto dropped = report("drag-drop");
  ASSERT_TRUE(dropped) << "no drag-drop";
  EXPECT_EQ((*dropped)["event"]["payload"]["paths"], json({"/tmp/quorva drop/file one.txt"}));
  EXPECT_FALSE(report("drag-leave", 1s)) << "a drop also reported a leave";
  EXPECT_FALSE(report("window-drop", 1s)) << "an App listener got a drag event";
  for (const std::string type : {"dragenter", "dragover", "drop"})
    EXPECT_FALSE(report("page-" + type, 0ms)) << "the page's own " << type << " listener got the file drag";
}

TEST_F(PageBridge, WrongInvokeKeyGetsNoReplyAndTheNextCallIsServed) {
  start_local("index.html");
  // A request made by the page itself with a key of its own.
  auto scheme = attempt(
      "scheme", "bridgeTest.within(fetch('ipc://localhost/plugin%3Aevent%7Cemit', {method: 'POST', headers: "
                "{'Content-Type': 'application/json', 'quorva-callback': '1', 'quorva-error': '2', "
                "'quorva-invoke-key': 'not-the-key-0123456789'}, body: '{\"event\":\"x\"}'}).then(r => 'status ' + "
                "r.status), 1500)");
  if (scheme_served())
    EXPECT_EQ(field(scheme, "ok"), json("no reply"));
  else
    EXPECT_TRUE(scheme.contains("error")) << "the engine let the page's own request through: " << scheme;
  auto message = attempt(
      "message", "bridgeTest.within(new Promise((resolve, reject) => { var b = __QUORVA_INTERNALS__; var ok = "
                 "b.transformCallback(resolve, true); var err = b.transformCallback(reject, true); "
                 "ipc.postMessage(JSON.stringify({cmd: 'plugin:event|emit', callback: ok, error: err, payload: "
                 "{event: 'x'}, __QUORVA_INVOKE_KEY__: 'not-the-key-0123456789'})); }), 1500)");
  EXPECT_EQ(field(message, "ok"), json("no reply"));
  EXPECT_EQ(field(invoke("next", "plugin:event|emit", "{event: 'x'}"), "ok"), json(nullptr));

  // One line each on standard error, naming neither key.
  const std::string err = shell_->stderr_text();
  std::size_t lines = 0;
  for (std::size_t at = err.find("invoke key"); at != std::string::npos; at = err.find("invoke key", at + 1)) ++lines;
  EXPECT_EQ(lines, scheme_served() ? 2u : 1u) << err;
  EXPECT_EQ(err.find("not-the-key"), std::string::npos) << err;
}

TEST_F(PageBridge, MalformedSchemeRequestsAreAnswered500WithTheirTexts) {
  start_local("index.html");
  struct Case {
    std::string tag, headers, body, expected;
  };
  const std::string good = "'quorva-callback': '1', 'quorva-error': '2', 'quorva-invoke-key': 'k'";
  const std::vector<Case> cases = {
      {"text-plain", "{'Content-Type': 'text/plain', " + good + "}", "'x'",
       "500 content type text/plain is not implemented"},
      {"bad-type-no-key", "{'Content-Type': 'not a type', 'quorva-callback': '1'}", "''",
       "500 unknown content type"},
      {"no-key", "{'Content-Type': 'application/json', 'quorva-callback': '1', 'quorva-error': '2'}", "'{}'",
       "500 missing quorva-invoke-key header"},
      {"bad-callback", "{'Content-Type': 'application/json', 'quorva-callback': '-1', 'quorva-error': '2', "
                       "'quorva-invoke-key': 'k'}",
       "'{}'", "500 quorva-callback header value must be a numeric string"},
      {"big-error", "{'Content-Type': 'application/json', 'quorva-callback': '+1', 'quorva-error': '4294967296', "
                    "'quorva-invoke-key': 'k'}",
       "'{}'", "500 quorva-error header value must be a numeric string"},
      {"no-error", "{'Content-Type': 'application/json', 'quorva-callback': '1', 'quorva-invoke-key': 'k'}", "'{}'",
       "500 missing quorva-error header"},
      // The web view's name is the shell's to give: one the page sets is not
      // taken (the view still exists, so the key is what is missing).
      {"own-webview-name", "{'Content-Type': 'application/json', 'X-Quorva-WebView': 'elsewhere', "
                           "'quorva-callback': '1', 'quorva-error': '2'}",
       "'{}'", "500 missing quorva-invoke-key header"},
  };
  // Where the engine refuses the page's requests to the scheme, each is
  // refused before it reaches the shell, and the bridge stays usable.
  // Where the engine shows no status, it answers 200 with the same text.
  auto shown = [](std::string expected) {
    return scheme_status_shown() ? expected : "200" + expected.substr(expected.find(' '));
  };
  auto expect_answer = [&](const json& r, const std::string& expected, const std::string& tag) {
    if (scheme_served())
      EXPECT_EQ(field(r, "ok"), json(shown(expected))) << tag;
    else
      EXPECT_TRUE(r.contains("error")) << tag << " reached the shell: " << r;
  };
  for (const auto& c : cases) {
    auto r = attempt(c.tag, "fetch('ipc://localhost/plugin%3Aevent%7Cemit', {method: 'POST', headers: " + c.headers +
                                ", body: " + c.body + "}).then(r => r.text().then(t => r.status + ' ' + t))");
    expect_answer(r, c.expected, c.tag);
  }
  auto json_error = attempt("bad-json", "fetch('ipc://localhost/x', {method: 'POST', headers: {'Content-Type': "
                                        "'application/json', " + good + "}, body: '{'}).then(r => r.text().then(t "
                                        "=> r.status + ' ' + t))");
  if (scheme_served())
    EXPECT_TRUE(json_error.value("ok", "").starts_with(shown("500 parse error"))) << json_error;
  else
    EXPECT_TRUE(json_error.contains("error")) << json_error;
  auto method = attempt("put", "fetch('ipc://localhost/x', {method: 'PUT'}).then(r => r.text().then(t => r.status "
                               "+ ' ' + t))");
  expect_answer(method, "405 only POST and OPTIONS are allowed", "put");
  // None of it left the bridge unusable.
  EXPECT_EQ(field(invoke("after", "plugin:event|emit", "{event: 'x'}"), "ok"), json(nullptr));
}

TEST_F(PageBridge, ChannelMessagesArriveInOrderInlineAndFetchedOverTheScheme) {
  start_local("index.html");
  auto done = run_channel();
  ASSERT_TRUE(done.contains("ok")) << done;
  const json& got = done["ok"];
  EXPECT_EQ(got["count"], 5);
  ASSERT_EQ(got["messages"].size(), 5u) << got;
  // JSON string texts of 8191 and 8192 bytes hold 8189 and 8190 characters.
  // Where the scheme is not served, a fetched byte string arrives as an
  // array of numbers, as on the message transport.
  json expected = json::parse(R"([
    {"index":0,"kind":"string","size":8189,"first":"a"},
    {"index":1,"kind":"string","size":8190,"first":"b"},
    {"index":2,"kind":"buffer","size":1023,"first":2},
    {"index":3,"kind":"buffer","size":1024,"first":3},
    {"index":4,"kind":"string","size":0}])");
  if (!scheme_served()) expected[3]["kind"] = "array";
  EXPECT_EQ(got["messages"], expected);
}

TEST_F(PageBridge, ChannelMessagesArriveInOrderOverTheMessageTransport) {
  start_local("blocked.html");
  auto done = run_channel();
  ASSERT_TRUE(done.contains("ok")) << done;
  const json& got = done["ok"];
  ASSERT_EQ(got["messages"].size(), 5u) << got;
  // A fetched byte string arrives as an array of numbers on this transport.
  EXPECT_EQ(got["messages"][1]["size"], 8190);
  EXPECT_EQ(got["messages"][2]["kind"], "buffer");
  EXPECT_EQ(got["messages"][3]["kind"], "array");
  EXPECT_EQ(got["messages"][3]["size"], 1024);
  EXPECT_EQ(got["messages"][3]["first"], 3);
}

TEST_F(PageBridge, NothingWaitsOnEitherSideAfterUseOverTheSchemeTransport) {
  start_local_all_over_the_scheme("index.html");
  check_nothing_waits_after_use();
}

TEST_F(PageBridge, NothingWaitsOnEitherSideAfterUseOverTheMessageTransport) {
  start_local("blocked.html");
  check_nothing_waits_after_use();
}

// Fetched Channel messages whose page is busy and then killed: the queue keeps
// none of them once the page is loaded again.
TEST_F(PageBridge, QueuedMessagesOfAKilledPageAreDropped) {
  start_local("index.html");
  eval("var until = Date.now() + 10000; while (Date.now() < until) {}");
  shell_->send("channel 1 json 9000 bytes 2000 json 10");
  ASSERT_EQ(queue_size(), 2) << "the messages were not queued";
  auto web = web_content_process(shell_->pid());
  ASSERT_TRUE(web) << "no web process";
  ASSERT_EQ(kill(*web, SIGKILL), 0);
  ASSERT_TRUE(report("loaded", 30s)) << "the page was not loaded again";
  EXPECT_EQ(queue_size(), 0);
  // Nothing stays waiting in the new page either (a call may still be settling).
  EXPECT_TRUE(eventually([&] {
    return field(attempt("registry", "Promise.resolve(__QUORVA_INTERNALS__.callbacks.size)"), "ok") == json(0);
  }));
}

}  // namespace
}  // namespace quorva::testing
