// Notifications in the real shell: the page's Notification shim and the family
// over the real bridge, and delivery to the desktop's notification server
// (dunst), watched from the bus with dbus-monitor.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/integration/support/page_reports.hpp"
#include "tests/integration/support/process.hpp"

namespace quorva::testing {
namespace {

using nlohmann::json;

// A temporary folder, removed at the end.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    char tmpl[] = "/tmp/quorva-notify.XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// A session bus of the test's own, with no service it could start.
class PrivateBus {
 public:
  PrivateBus() {
    std::filesystem::create_directories(dir_.path / "services");
    socket_ = (dir_.path / "bus").string();
    std::ofstream(dir_.path / "bus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
           "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:path=" << socket_ << "</listen>"
        << "<auth>EXTERNAL</auth><servicedir>" << (dir_.path / "services").string() << "</servicedir>"
        << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>\n";
    daemon_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + (dir_.path / "bus.conf").string()});
    ready_ = daemon_->read_line(10s).has_value();
  }
  bool ready() const { return ready_; }
  std::string error() const { return "the bus did not start: " + daemon_->stderr_text(); }
  // DBUS_SESSION_BUS_ADDRESS=..., for a process's environment.
  std::string variable() const { return "DBUS_SESSION_BUS_ADDRESS=unix:path=" + socket_; }

 private:
  TempDir dir_;
  std::string socket_;
  std::unique_ptr<ChildProcess> daemon_;
  bool ready_ = false;
};

// One message seen on the bus.
struct BusMessage {
  std::string header;
  std::vector<std::string> lines;
  bool is_call(const std::string& member) const {
    return header.starts_with("method call") && header.find("member=" + member) != std::string::npos;
  }
  // The string values of the body, in order.
  std::vector<std::string> strings() const {
    std::vector<std::string> out;
    static const std::regex kString(R"re(^\s*(?:variant\s+)?string "(.*)"$)re");
    std::smatch m;
    for (const auto& l : lines)
      if (std::regex_match(l, m, kString)) out.push_back(m[1]);
    return out;
  }
  std::string text() const {
    std::string all = header;
    for (const auto& l : lines) all += "\n" + l;
    return all;
  }
};

// dbus-monitor on the session bus, for everything of the notification interface.
class BusMonitor {
 public:
  BusMonitor()
      : process_({"/usr/bin/dbus-monitor", "--session", "interface='org.freedesktop.Notifications'"}) {
    // It reports its own NameLost once it has become a monitor.
    ready_ = process_.wait_for("signal", 10s).has_value() && eventually([&] {
      pump();
      for (const auto& m : messages_)
        if (m.header.find("member=NameLost") != std::string::npos) return true;
      return false;
    });
  }
  bool ready() const { return ready_; }

  // The calls of `member` seen so far (after reading what has arrived).
  std::vector<BusMessage> calls(const std::string& member) {
    pump();
    std::vector<BusMessage> out;
    for (const auto& m : messages_)
      if (m.is_call(member)) out.push_back(m);
    return out;
  }
  // Waits until `count` calls of `member` were seen.
  std::vector<BusMessage> wait_calls(const std::string& member, std::size_t count) {
    std::vector<BusMessage> seen;
    eventually([&] { return (seen = calls(member)).size() >= count; }, 15s);
    return seen;
  }

 private:
  void pump() {
    while (auto line = process_.read_line(10ms)) {
      if (!line->empty() && line->front() != ' ') messages_.push_back(BusMessage{*line, {}});
      else if (!messages_.empty()) messages_.back().lines.push_back(*line);
    }
  }
  ChildProcess process_;
  std::vector<BusMessage> messages_;
  bool ready_ = false;
};

int dunst_displayed() { return std::atoi(run("dunstctl count displayed 2>/dev/null").c_str()); }

// What dunst keeps of closed notifications: {summary, body, appname, id} each.
json dunst_history() {
  json raw = json::parse(run("dunstctl history 2>/dev/null"), nullptr, false);
  json out = json::array();
  if (raw.is_discarded() || !raw.contains("data") || raw["data"].empty()) return out;
  for (const auto& n : raw["data"][0])
    out.push_back({{"summary", n["summary"]["data"]},
                   {"body", n["body"]["data"]},
                   {"appname", n["appname"]["data"]},
                   {"id", n["id"]["data"]}});
  return out;
}

class Notifications : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(monitor_.ready()) << "dbus-monitor did not start";
    ASSERT_TRUE(eventually([] { return !run("dunstctl count displayed 2>/dev/null").empty(); }))
        << "no notification server on the bus";
    // Nothing of earlier tests on the server.
    run("dunstctl close-all 2>/dev/null");
  }

  void TearDown() override {
    if (shell_ && shell_->running()) {
      shell_->send("exit 0");
      shell_->wait_exit(5s);
    }
    run("dunstctl close-all 2>/dev/null");
  }

  // Starts the shell on the local test page, with `env` (NAME=value each) added.
  void start_local(std::vector<std::string> env = {}) {
    std::vector<std::string> argv{"/usr/bin/env"};
    if (env.empty()) env.push_back("XDG_DATA_HOME=" + data_home_.path.string());
    for (auto& e : env) argv.push_back(std::move(e));
    for (auto a : {build_path("tests/integration/quorva_test_shell"), std::string("--start-url"),
                   std::string("index.html"), std::string("--assets-dir"),
                   source_path("tests/pages/notifications")})
      argv.push_back(a);
    start(std::move(argv));
    ASSERT_EQ(origin_, "quorva://localhost");
  }

  void start_remote() {
    server_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/python3", "-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
        source_path("tests/pages/notifications"), "0"});
    auto serving = server_->wait_for("Serving HTTP on", 10s);
    ASSERT_TRUE(serving) << "the http server did not start";
    std::smatch m;
    ASSERT_TRUE(std::regex_search(*serving, m, std::regex("port ([0-9]+)")));
    start({"/usr/bin/env", "XDG_DATA_HOME=" + data_home_.path.string(),
           build_path("tests/integration/quorva_test_shell"), "--start-url",
           "http://127.0.0.1:" + m[1].str() + "/index.html"});
  }

  void start(std::vector<std::string> argv) {
    shell_ = std::make_unique<ChildProcess>(std::move(argv));
    auto loaded = report("loaded", 30s);
    ASSERT_TRUE(loaded) << "the page did not load; stderr: " << shell_->stderr_text();
    origin_ = (*loaded)["origin"].get<std::string>();
  }

  void eval(const std::string& script) { shell_->send("eval " + script); }

  // The next report of the page with this tag (others are kept for later).
  std::optional<json> report(const std::string& tag, std::chrono::milliseconds timeout = 15s) {
    return reports_.next(*shell_, tag, timeout);
  }

  // Runs `expression` in the page and returns its report ({ok} or {error}).
  json attempt(const std::string& tag, const std::string& expression) {
    eval("notificationTest.attempt('" + tag + "', () => " + expression + ")");
    auto r = report(tag);
    EXPECT_TRUE(r) << "no report for " << tag;
    return r.value_or(json{{"tag", tag}, {"missing", true}});
  }

  json permission() { return attempt("permission", "Notification.permission")["ok"]; }

  json service_state() {
    auto line = shell_->ask("notifications", "notifications ");
    return line ? json::parse(line->substr(14)) : json();
  }
  json window_state() {
    auto line = shell_->ask("state", "state ");
    return line ? json::parse(line->substr(6)) : json();
  }

  // The shell's own Notify calls.
  std::vector<BusMessage> notify_calls(std::size_t count) { return monitor_.wait_calls("Notify", count); }

  BusMonitor monitor_;
  TempDir data_home_;
  std::unique_ptr<ChildProcess> server_;
  std::unique_ptr<ChildProcess> shell_;
  std::string origin_;
  PageReports reports_;
};

TEST_F(Notifications, ALocalPageNotificationReachesTheServer) {
  start_local();
  auto made = attempt("made",
                      "{ const o = {body: 'World', tag: 'x', silent: true}; const n = new Notification('Hello', o); "
                      "return {frozen: Object.isFrozen(o), title: o.title, own: Object.getOwnPropertyNames(n).length, "
                      "type: typeof n}; }");
  EXPECT_EQ(made["ok"], (json{{"frozen", true}, {"title", "Hello"}, {"own", 0}, {"type", "object"}})) << made;
  auto calls = notify_calls(1);
  ASSERT_EQ(calls.size(), 1u);
  // app name, app icon, summary, body, then the actions and the hints.
  auto s = calls[0].strings();
  ASSERT_GE(s.size(), 6u) << calls[0].text();
  EXPECT_EQ(std::vector<std::string>(s.begin(), s.begin() + 6),
            (std::vector<std::string>{"QUORVA", "", "Hello", "World", "default", ""}))
      << calls[0].text();
  const auto text = calls[0].text();
  EXPECT_NE(text.find("suppress-sound"), std::string::npos) << text;
  EXPECT_EQ(text.find("desktop-entry"), std::string::npos) << "no desktop entry is installed: " << text;
  EXPECT_NE(text.find("int32 -1"), std::string::npos) << text;

  // Without a title: the product name. The Command answers null.
  attempt("untitled", "new Notification(undefined, {body: 'no title'})");
  auto answer = attempt("notify", "__QUORVA_INTERNALS__.invoke('plugin:notification|notify', {options: {}})");
  EXPECT_EQ(answer, (json{{"tag", "notify"}, {"ok", nullptr}}));
  calls = notify_calls(3);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].strings().at(2), "QUORVA");
  EXPECT_EQ(calls[1].strings().at(3), "no title");

  // What the server shows, once closed into its history.
  ASSERT_TRUE(eventually([] { return dunst_displayed() == 3; }));
  run("dunstctl close-all");
  ASSERT_TRUE(eventually([] { return dunst_displayed() == 0; }));
  auto history = dunst_history();
  json hello;
  for (const auto& n : history)
    if (n["summary"] == "Hello") hello = n;
  EXPECT_EQ(hello["body"], "World") << history;
  EXPECT_EQ(hello["appname"], "QUORVA") << history;
  EXPECT_FALSE(report("unhandled", 500ms)) << "a notification was refused";
}

TEST_F(Notifications, ALocalPageHasPermissionThatItCannotAssign) {
  start_local();
  ASSERT_TRUE(eventually([&] { return permission() == "granted"; })) << "the start-up check did not grant";
  EXPECT_EQ(attempt("request", "Notification.requestPermission()")["ok"], "granted");
  EXPECT_EQ(permission(), "granted");
  auto assigned = attempt("assign", "{ Notification.permission = 'denied'; return 'no error'; }");
  EXPECT_EQ(assigned["error"], "Readonly property") << assigned;
  EXPECT_EQ(permission(), "granted");
  EXPECT_EQ(attempt("enumerable", "Object.keys(Notification).includes('permission')")["ok"], true);
  // Unhandled operations of the family.
  auto show = attempt("show", "__QUORVA_INTERNALS__.invoke('plugin:notification|show', {})");
  EXPECT_EQ(show["error"], "Command show not found") << show;
}

TEST_F(Notifications, ARemotePageIsRefusedAndItsPermissionStaysDefault) {
  start_remote();
  ASSERT_TRUE(origin_.starts_with("http://127.0.0.1:"));
  auto request = attempt("request", "Notification.requestPermission()");
  EXPECT_EQ(request["error"], "Command plugin:notification|request_permission not allowed by ACL") << request;
  EXPECT_EQ(permission(), "default");
  eval("new Notification('Refused', {body: 'never shown'})");
  auto unhandled = report("unhandled");
  ASSERT_TRUE(unhandled);
  EXPECT_EQ((*unhandled)["reason"], "Command plugin:notification|notify not allowed by ACL");
  EXPECT_FALSE(report("unhandled", 1s)) << "the refusal was reported twice";
  auto granted = attempt("granted", "__QUORVA_INTERNALS__.invoke('plugin:notification|is_permission_granted')");
  EXPECT_EQ(granted["error"], "Command plugin:notification|is_permission_granted not allowed by ACL");
  EXPECT_EQ(permission(), "default");
  EXPECT_TRUE(monitor_.calls("Notify").empty());
}

TEST_F(Notifications, ClicksAndClosesRemoveOursAndReachNothingElse) {
  start_local();
  shell_->ask("hide", "ok");
  ASSERT_TRUE(eventually([&] { return window_state()["visible"] == false; }));
  eval("new Notification('First'); new Notification('Second');");
  ASSERT_EQ(notify_calls(2).size(), 2u);
  ASSERT_TRUE(eventually([&] { return service_state()["ours"].size() == 2; })) << service_state();
  auto ours = service_state()["ours"];
  EXPECT_NE(ours[0], ours[1]);
  ASSERT_TRUE(eventually([] { return dunst_displayed() == 2; }));

  // A click on one: the shell closes it.
  run("dunstctl action 0");
  auto closes = monitor_.wait_calls("CloseNotification", 1);
  ASSERT_EQ(closes.size(), 1u);
  ASSERT_TRUE(eventually([] { return dunst_displayed() == 1; }));
  // The user closes the other: the shell closes it too.
  run("dunstctl close");
  closes = monitor_.wait_calls("CloseNotification", 2);
  ASSERT_EQ(closes.size(), 2u);
  ASSERT_TRUE(eventually([] { return dunst_displayed() == 0; }));
  ASSERT_TRUE(eventually([&] { return service_state()["ours"].empty(); })) << service_state();

  // Both were ours, with different ids; the window was not summoned and the page got nothing.
  // Both reached the server's history under our ids (the server may hold
  // notifications of earlier tests too).
  json summaries = json::array();
  for (const auto& n : dunst_history())
    if (n["id"] == ours[0] || n["id"] == ours[1]) {
      EXPECT_EQ(n["appname"], "QUORVA");
      summaries.push_back(n["summary"]);
    }
  std::sort(summaries.begin(), summaries.end());
  EXPECT_EQ(summaries, json::array({"First", "Second"})) << dunst_history();
  // The window was not summoned and the page got nothing.
  EXPECT_EQ(window_state()["visible"], false);
  EXPECT_FALSE(report("unhandled", 500ms));
  EXPECT_EQ(service_state()["pending"], 0);
}

TEST_F(Notifications, AnInstalledDesktopEntryGivesTheServerTheIdentity) {
  std::filesystem::create_directories(data_home_.path / "applications");
  std::ofstream(data_home_.path / "applications" / "ai.quorva.app.desktop")
      << "[Desktop Entry]\nType=Application\nName=QUORVA\nExec=quorva\n";
  start_local({"XDG_DATA_HOME=" + data_home_.path.string()});
  eval("new Notification('One'); new Notification('Two', {sound: 'NSUserNotificationDefaultSoundName'});");
  auto calls = notify_calls(2);
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& call : calls) {
    auto s = call.strings();
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s[1], "ai.quorva.app") << "the app icon name";
    const auto text = call.text();
    EXPECT_TRUE(std::regex_search(text, std::regex(R"(string "desktop-entry"\s+variant\s+string "ai\.quorva\.app")")))
        << text;
  }
  // The two are sent by tasks side by side: the one with the sound is "Two".
  const auto& two = calls[0].strings().size() > 2 && calls[0].strings()[2] == "Two" ? calls[0] : calls[1];
  EXPECT_EQ(two.strings().at(2), "Two");
  EXPECT_TRUE(std::regex_search(two.text(), std::regex(R"(string "sound-name"\s+variant\s+string "message-new-instant")")))
      << two.text();
}

TEST_F(Notifications, WithoutAServerNotifyStillAnswersAndNothingWaits) {
  // A bus of our own whose only services are its own: Notify fails with ServiceUnknown.
  PrivateBus bus;
  ASSERT_TRUE(bus.ready()) << bus.error();
  start_local({bus.variable(), "XDG_DATA_HOME=" + data_home_.path.string()});

  for (int i = 0; i < 3; ++i) {
    auto answer = attempt("notify", "__QUORVA_INTERNALS__.invoke('plugin:notification|notify', {options: {title: "
                                    "'nobody listens'}})");
    EXPECT_EQ(answer, (json{{"tag", "notify"}, {"ok", nullptr}}));
  }
  ASSERT_TRUE(eventually([&] { return service_state()["pending"] == 0; })) << service_state();
  EXPECT_TRUE(service_state()["ours"].empty());
  EXPECT_TRUE(window_state()["exists"] == true);
  // Nothing reached the desktop's server.
  EXPECT_TRUE(monitor_.calls("Notify").empty());
  shell_->send("exit 0");
  EXPECT_EQ(shell_->wait_exit(10s), 0);
  EXPECT_EQ(shell_->stderr_text(), "");
}

// The server is killed while two of our notifications wait for its answer, and
// a new one takes its place: the waits end with the old server, its ids are
// forgotten (the new one hands the same numbers to others), and only the new
// server's own reports about our new notifications are acted on.
TEST_F(Notifications, AServerKilledWhileDeliveriesWaitTakesItsIdsAlong) {
  PrivateBus bus;
  ASSERT_TRUE(bus.ready()) << bus.error();
  auto start_server = [&] {
    auto server = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/env", bus.variable(), "/usr/bin/python3", source_path("tests/integration/notifications/test_server.py")});
    EXPECT_TRUE(server->wait_for("ready", 20s)) << server->stderr_text();
    return server;
  };
  auto old_server = start_server();
  start_local({bus.variable(), "XDG_DATA_HOME=" + data_home_.path.string()});
  eval("new Notification('Shown')");
  ASSERT_TRUE(old_server->wait_for("notify Shown 1"));
  ASSERT_TRUE(eventually([&] { return service_state()["ours"] == json::array({1}); })) << service_state();

  const auto sent = std::chrono::steady_clock::now();
  eval("new Notification('Hold one')");
  EXPECT_EQ(attempt("notify", "__QUORVA_INTERNALS__.invoke('plugin:notification|notify', {options: {title: 'Hold "
                              "two'}})"),
            (json{{"tag", "notify"}, {"ok", nullptr}}));
  ASSERT_TRUE(old_server->wait_for("held ", 10s));
  ASSERT_TRUE(old_server->wait_for("held ", 10s));
  ASSERT_EQ(service_state()["pending"], 2) << service_state();
  ::kill(old_server->pid(), SIGKILL);
  old_server->wait_exit(5s);
  ASSERT_TRUE(eventually([&] {
    auto state = service_state();
    return state["pending"] == 0 && state["ours"].empty();
  })) << service_state();
  // Before the 2 seconds a delivery waits for an answer at most, counted from
  // before the deliveries started.
  EXPECT_LT(std::chrono::steady_clock::now() - sent, 1900ms) << "the deliveries waited for their time limit";
  EXPECT_TRUE(shell_->running());

  auto new_server = start_server();
  // Someone else's notification gets the id the old server gave ours; the new
  // server's click on it and its closing are not ours to act on.
  run(bus.variable() + " gdbus call --session -d org.freedesktop.Notifications -o /org/freedesktop/Notifications -m "
                       "org.freedesktop.Notifications.Notify -- \"'other'\" 0 \"''\" \"'Other'\" \"''\" '[]' '{}' -1");
  ASSERT_TRUE(new_server->wait_for("notify Other 1"));
  new_server->send("click 1");
  new_server->send("close 1");

  // Ours after the restart reach the new server.
  eval("new Notification('After one'); new Notification('After two');");
  ASSERT_TRUE(new_server->wait_for("notify After", 10s));
  ASSERT_TRUE(new_server->wait_for("notify After", 10s));
  ASSERT_TRUE(eventually([&] { return service_state()["ours"] == json::array({2, 3}); })) << service_state();
  // A click sent by anyone but the server is not the server's report ...
  run(bus.variable() + " gdbus emit --session -o /org/freedesktop/Notifications -s "
                       "org.freedesktop.Notifications.ActionInvoked -- 'uint32 2' \"'default'\"");
  // ... and one sent by the server is: the shell closes that notification, and
  // that is the only close the server hears.
  new_server->send("click 3");
  ASSERT_TRUE(new_server->wait_for("closed 3", 10s));
  std::vector<std::string> closes;
  for (const auto& line : new_server->lines())
    if (line.starts_with("closed ")) closes.push_back(line);
  EXPECT_EQ(closes, std::vector<std::string>{"closed 3"});
  EXPECT_EQ(service_state()["ours"], json::array({2}));

  shell_->send("exit 0");
  EXPECT_EQ(shell_->wait_exit(10s), 0);
  EXPECT_EQ(shell_->stderr_text(), "");
}

}  // namespace
}  // namespace quorva::testing
