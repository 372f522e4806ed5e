// The shell as a screen reader finds it, on the real accessibility bus: each
// test has a session bus of its own with the accessibility bus's launcher on
// it, and a client (screen_reader.py) that turns the screen reader flag on and
// listens as a screen reader does. The menu bar, the offline page's heading,
// text and "Try again" button, a page of the start origin, the keyboard path
// to "Try again", and a screen reader that starts after the shell.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/integration/support/page_reports.hpp"
#include "tests/integration/support/process.hpp"

namespace quorva::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kHeading = "QUORVA can't reach the service";

// A loopback port with nothing listening on it.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

// The nodes of a tree (screen_reader.py's list) with this role, and this name when one is given.
std::vector<json> nodes(const json& tree, const std::string& role, const std::optional<std::string>& name = {}) {
  std::vector<json> found;
  if (!tree.is_array()) return found;
  for (const auto& node : tree)
    if (node["role"] == role && (!name || node["name"] == *name)) found.push_back(node);
  return found;
}

// Whether some node says `words`, as its name or as its own text.
bool says(const json& tree, const std::string& words) {
  if (!tree.is_array()) return false;
  for (const auto& node : tree)
    if (node["name"] == words || node.value("text", "") == words) return true;
  return false;
}

// Whether some node's name or own text holds `words`.
bool mentions(const json& tree, const std::string& words) {
  if (!tree.is_array()) return false;
  for (const auto& node : tree)
    if (std::string(node["name"]).find(words) != std::string::npos ||
        node.value("text", "").find(words) != std::string::npos)
      return true;
  return false;
}

bool has_state(const json& node, const std::string& state) {
  for (const auto& s : node["states"])
    if (s == state) return true;
  return false;
}

class ScreenReader : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/quorva-a11y.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    runtime_ = dir;
    chmod(dir, 0700);
    // A session bus of the test's own, which starts nothing by itself.
    bus_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/dbus-daemon", "--config-file=" + source_path("tests/integration/a11y/session.conf"), "--nofork",
        "--print-address=1"});
    auto address = bus_->wait_for("unix:", 10s);
    ASSERT_TRUE(address) << bus_->stderr_text();
    session_ = *address;
    // The accessibility bus, as a desktop session starts it. Without a display
    // it leaves the display's root window alone, which other tests share; its
    // socket goes in the test's own runtime folder.
    launcher_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/env", "-u", "DISPLAY", "XDG_RUNTIME_DIR=" + runtime_, "DBUS_SESSION_BUS_ADDRESS=" + session_,
        "GSETTINGS_BACKEND=memory", "/usr/libexec/at-spi-bus-launcher", "--launch-immediately"});
    ASSERT_TRUE(eventually([&] { return !(a11y_bus_ = accessibility_bus()).empty(); }, 10s))
        << launcher_->stderr_text();
  }

  void TearDown() override {
    shell_.reset();
    reader_.reset();
    launcher_.reset();
    bus_.reset();
    if (!runtime_.empty()) fs::remove_all(runtime_);
  }

  // The accessibility bus's address, as the launcher gives it; empty until it answers.
  std::string accessibility_bus() {
    std::string out = run("DBUS_SESSION_BUS_ADDRESS='" + session_ +
                          "' /usr/bin/gdbus call --session -d org.a11y.Bus -o /org/a11y/bus -m org.a11y.Bus.GetAddress "
                          "2>/dev/null");
    auto open = out.find("('"), close = out.rfind("',)");
    return open == std::string::npos || close == std::string::npos ? "" : out.substr(open + 2, close - open - 2);
  }

  // The shell on the test's session bus, with the accessibility bridge the
  // headless desktop turns off back on. WebKitGTK's bridge is given the bus
  // outright (it would otherwise trust the display's root window, which other
  // tests' buses may have written); the Qt engine finds it from the launcher,
  // as it does on a desktop.
  void start_shell(const std::string& url) {
    std::vector<std::string> argv = {"/usr/bin/env", "-u", "NO_AT_BRIDGE", "DBUS_SESSION_BUS_ADDRESS=" + session_};
    if (engine_is("webkitgtk")) argv.push_back("AT_SPI_BUS_ADDRESS=" + a11y_bus_);
    for (const auto& a : {build_path("tests/integration/quorva_test_shell"), std::string("--start-url"), url})
      argv.push_back(a);
    shell_ = std::make_unique<ChildProcess>(argv);
  }

  // The screen reader starts: it sets the session's flag and listens.
  void start_reader() {
    reader_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/env", "DBUS_SESSION_BUS_ADDRESS=" + session_, "AT_SPI_BUS_ADDRESS=" + a11y_bus_, "/usr/bin/python3",
        "-u", source_path("tests/integration/a11y/screen_reader.py")});
    auto started = ask_reader("start");
    ASSERT_TRUE(started && (*started)["started"] == true) << reader_->stderr_text();
  }

  std::optional<json> ask_reader(const std::string& command) {
    reader_->send(command);
    auto line = reader_->read_line(30s);
    if (!line) return std::nullopt;
    json answer = json::parse(*line, nullptr, false);
    if (answer.is_discarded()) return std::nullopt;
    return answer;
  }

  // The shell's tree as the screen reader reads it (null while no application is named QUORVA).
  json tree() {
    auto answer = ask_reader("tree QUORVA");
    return answer ? (*answer)["tree"] : json();
  }

  // Reads the tree until `ready` holds for it; the last tree read.
  json tree_when(const std::function<bool(const json&)>& ready, std::chrono::milliseconds timeout = 30s) {
    json last;
    eventually([&] { return ready(last = tree()); }, timeout);
    return last;
  }

  std::string apps() {
    auto answer = ask_reader("apps");
    return answer ? answer->dump() : "no answer";
  }

  std::string runtime_, session_, a11y_bus_;
  std::unique_ptr<ChildProcess> bus_, launcher_, shell_, reader_;
  PageReports reports;
};

bool shows_offline_page(const json& t) {
  return !nodes(t, "heading", kHeading).empty() && !nodes(t, "push button", "Try again").empty();
}

TEST_F(ScreenReader, TheOfflinePageAndTheMenuBarReadWithTheirRolesAndNames) {
  start_reader();
  const std::string address = "http://127.0.0.1:" + std::to_string(free_port()) + "/start";
  start_shell(address);
  ASSERT_TRUE(shell_->wait_for("event PageLoadFailed " + address, 30s)) << shell_->stderr_text();
  const json t = tree_when(shows_offline_page);
  ASSERT_TRUE(t.is_array()) << "no application named QUORVA; the bus has " << apps();
  ASSERT_TRUE(shows_offline_page(t)) << t.dump(1);
  // The address and the reason as text; "Try again" is no link.
  EXPECT_TRUE(says(t, address)) << t.dump(1);
  EXPECT_TRUE(says(t, "The service refused the connection.")) << t.dump(1);
  EXPECT_TRUE(nodes(t, "link").empty()) << t.dump(1);
  auto button = nodes(t, "push button", "Try again");
  EXPECT_TRUE(has_state(button[0], "focusable")) << button[0].dump();

  // The menu bar's menus, in order, and their items with their accelerators.
  auto bars = nodes(t, "menu bar");
  ASSERT_EQ(bars.size(), 1u) << t.dump(1);
  std::vector<std::string> menus;
  const int bar_depth = bars[0]["depth"];
  bool in_bar = false;
  for (const auto& node : t) {
    if (node == bars[0]) in_bar = true;
    else if (in_bar && node["depth"] <= bar_depth) break;
    else if (in_bar && node["depth"] == bar_depth + 1) menus.push_back(node["name"]);
  }
  EXPECT_EQ(menus, (std::vector<std::string>{"QUORVA", "File", "Edit", "View", "Window", "Help"}));
  struct Item {
    const char* name;
    const char* key;  // the accelerator's key, as it appears in the item's key binding
  };
  for (const Item& item : {Item{"Quit QUORVA", "q"}, Item{"Hide QUORVA", "h"}, Item{"Toggle Full Screen", "f11"},
                           Item{"Undo", "z"}, Item{"Minimize", "m"}}) {
    auto found = nodes(t, "menu item", std::string(item.name));
    ASSERT_FALSE(found.empty()) << item.name << " in " << t.dump(1);
    std::string keys = found[0].value("keys", "");
    for (auto& c : keys) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(keys.find(item.key), std::string::npos) << item.name << ": " << found[0].dump();
    EXPECT_TRUE(has_state(found[0], "enabled")) << found[0].dump();
  }
  EXPECT_FALSE(nodes(t, "menu item", "About QUORVA").empty()) << t.dump(1);

  // The About dialog, opened from the keyboard (F10 opens the first menu, whose first item it is).
  auto window = find_window(shell_->pid(), "QUORVA");
  ASSERT_TRUE(window);
  run("xdotool windowactivate --sync " + *window + " 2>/dev/null");
  run("xdotool key --delay 200 F10 Down Return");
  const json about = tree_when([](const json& read) { return !nodes(read, "dialog", "About QUORVA").empty(); });
  ASSERT_FALSE(nodes(about, "dialog", "About QUORVA").empty()) << about.dump(1);
  EXPECT_TRUE(mentions(about, "1.0.0")) << "no version in " << about.dump(1);
  EXPECT_FALSE(nodes(about, "push button").empty()) << about.dump(1);
}

TEST_F(ScreenReader, AReaderStartedAfterTheShellReadsThePageOfTheStartOrigin) {
  auto server = std::make_unique<ChildProcess>(std::vector<std::string>{
      "/usr/bin/python3", "-u", source_path("tests/integration/app/page_server.py"), "0"});
  auto serving = server->wait_for("serving ", 10s);
  ASSERT_TRUE(serving) << server->stderr_text();
  const std::string address = "http://127.0.0.1:" + serving->substr(8) + "/meeting";
  start_shell(address);
  auto loaded = reports.next(*shell_, "loaded", 30s);
  ASSERT_TRUE(loaded) << shell_->stderr_text();
  EXPECT_EQ((*loaded)["heading"], "Team meeting");

  start_reader();
  const json t = tree_when([](const json& read) {
    return !nodes(read, "heading", "Team meeting").empty() && !nodes(read, "push button", "Join now").empty();
  });
  ASSERT_TRUE(t.is_array()) << "no application named QUORVA; the bus has " << apps();
  EXPECT_FALSE(nodes(t, "heading", "Team meeting").empty()) << t.dump(1);
  EXPECT_FALSE(nodes(t, "push button", "Join now").empty()) << t.dump(1);
  EXPECT_FALSE(nodes(t, "document web").empty()) << t.dump(1);
}

TEST_F(ScreenReader, TabThenEnterOrSpaceOnTryAgainTriesAgain) {
  // An untrusted certificate: the shell never tries again by itself, so each
  // failure after a key press is that press's.
  const fs::path dir = runtime_;
  run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 "
      "-keyout " + (dir / "key.pem").string() + " -out " + (dir / "cert.pem").string() + " 2>/dev/null");
  auto server = std::make_unique<ChildProcess>(std::vector<std::string>{
      "/usr/bin/python3", "-u", source_path("tests/integration/app/page_server.py"), "0", (dir / "cert.pem").string(),
      (dir / "key.pem").string()});
  auto serving = server->wait_for("serving ", 10s);
  ASSERT_TRUE(serving) << server->stderr_text();
  const std::string address = "https://127.0.0.1:" + serving->substr(8) + "/";

  start_reader();
  start_shell(address);
  ASSERT_TRUE(shell_->wait_for("event PageLoadFailed " + address, 30s)) << shell_->stderr_text();
  auto window = find_window(shell_->pid(), "QUORVA");
  ASSERT_TRUE(window);
  run("xdotool windowactivate --sync " + *window + " 2>/dev/null");
  for (const char* key : {"Return", "space"}) {
    ASSERT_TRUE(shows_offline_page(tree_when(shows_offline_page))) << key;
    run("xdotool key Tab");
    const json t = tree_when([](const json& read) {
      auto button = nodes(read, "push button", "Try again");
      return !button.empty() && has_state(button[0], "focused");
    }, 10s);
    auto button = nodes(t, "push button", "Try again");
    ASSERT_FALSE(button.empty()) << key << ": " << t.dump(1);
    EXPECT_TRUE(has_state(button[0], "focused")) << key << ": Tab did not reach \"Try again\": " << t.dump(1);
    run(std::string("xdotool key ") + key);
    EXPECT_TRUE(shell_->wait_for("event PageLoadFailed " + address, 20s)) << key << " did not try again";
  }
  EXPECT_EQ(shell_->stderr_text(), "");
}

}  // namespace
}  // namespace quorva::testing
