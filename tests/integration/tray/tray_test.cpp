// The tray icon on a real session bus: a test watcher receives the registration,
// plain gdbus reads the item and its menu back and clicks the menu's items.
#include <gtest/gtest.h>

#include <memory>
#include <regex>

#include <nlohmann/json.hpp>

#include "app/config/config.hpp"
#include "platform/image.hpp"
#include "tests/integration/support/process.hpp"

namespace quorva::testing {
namespace {

std::unique_ptr<ChildProcess> start_watcher() {
  auto watcher = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/python3", source_path("tests/integration/tray/test_watcher.py")});
  EXPECT_TRUE(watcher->wait_for("ready", 20s)) << watcher->stderr_text();
  return watcher;
}

std::vector<std::string> shell_command() {
  return {build_path("tests/integration/quorva_test_shell"), "--start-url", "index.html", "--assets-dir",
          source_path("tests/pages/app")};
}

std::string item_name(int pid) { return "org.kde.StatusNotifierItem-" + std::to_string(pid) + "-1"; }

bool on_bus(const std::string& name) {
  return run("gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus -m "
             "org.freedesktop.DBus.NameHasOwner " + name + " 2>&1")
             .find("true") != std::string::npos;
}

std::string item_properties(int pid) {
  return run("gdbus call --session -d " + item_name(pid) +
             " -o /StatusNotifierItem -m org.freedesktop.DBus.Properties.GetAll org.kde.StatusNotifierItem 2>&1");
}

std::string menu_layout(int pid, const std::string& menu_path) {
  return run("gdbus call --session -d " + item_name(pid) + " -o " + menu_path +
             " -m com.canonical.dbusmenu.GetLayout -- 0 -1 '[]' 2>&1");
}

// The bytes of the IconPixmap entry of the given size, as gdbus prints them.
std::vector<int> pixmap_bytes(const std::string& properties, int size) {
  std::vector<int> bytes;
  const std::string head = "(" + std::to_string(size) + ", " + std::to_string(size) + ", [";
  auto at = properties.find(head);
  if (at == std::string::npos) return bytes;
  auto end = properties.find(']', at);
  std::string list = properties.substr(at + head.size(), end - at - head.size());
  std::regex hex("0x([0-9a-f]{2})");
  for (std::sregex_iterator it(list.begin(), list.end(), hex), stop; it != stop; ++it)
    bytes.push_back(std::stoi((*it)[1].str(), nullptr, 16));
  return bytes;
}

// The (id, label) pairs of the root's children in a GetLayout answer.
std::vector<std::pair<std::string, std::string>> menu_items(const std::string& layout) {
  std::vector<std::pair<std::string, std::string>> items;
  std::regex child(R"(<\((\d+), \{([^}]*)\}, @av \[\]\)>)");
  std::regex label(R"('label': <'([^']*)'>)");
  for (std::sregex_iterator it(layout.begin(), layout.end(), child), stop; it != stop; ++it) {
    std::smatch m;
    std::string props = (*it)[2].str();
    items.emplace_back((*it)[1].str(), std::regex_search(props, m, label) ? m[1].str() : "");
  }
  return items;
}

void click(int pid, const std::string& menu_path, const std::string& id) {
  run("gdbus call --session -d " + item_name(pid) + " -o " + menu_path + " -m com.canonical.dbusmenu.Event -- " + id +
      " clicked '<\"\">' 0 2>&1");
}

nlohmann::json state(ChildProcess& shell) {
  auto line = shell.ask("state", "state ");
  return line ? nlohmann::json::parse(line->substr(6)) : nlohmann::json::object();
}

class Tray : public ::testing::Test {
 protected:
  void start_shell() {
    shell = std::make_unique<ChildProcess>(shell_command());
    auto loaded = shell->wait_for("page loaded ", 30s);
    ASSERT_TRUE(loaded) << shell->stderr_text();
    load_id = loaded->substr(12);
  }
  void TearDown() override {
    if (shell && shell->running()) {
      shell->send("exit 0");
      shell->wait_exit(5s);
    }
  }
  std::unique_ptr<ChildProcess> shell;
  std::string load_id;
};

TEST_F(Tray, RegistersWithTheWatcherAndServesItsItemAndMenu) {
  auto watcher = start_watcher();
  start_shell();
  const int pid = shell->pid();
  auto registered = watcher->wait_for("registered ", 20s);
  ASSERT_TRUE(registered);
  EXPECT_EQ(registered->substr(0, registered->find(' ', 11)), "registered " + item_name(pid));

  const std::string props = item_properties(pid);
  EXPECT_NE(props.find("'Id': <'" + std::to_string(pid) + "-1'>"), std::string::npos) << props.substr(0, 400);
  EXPECT_NE(props.find("'ToolTip': <('', @a(iiay) [], 'QUORVA', '')>"), std::string::npos);
  EXPECT_NE(props.find("'Title': <''>"), std::string::npos);
  EXPECT_NE(props.find("'ItemIsMenu': <true>"), std::string::npos);
  EXPECT_NE(props.find("'Status': <'Active'>"), std::string::npos);
  EXPECT_NE(props.find("'Menu': <objectpath '/StatusNotifierItem/Menu'>"), std::string::npos);

  // The Default Window Icon at 18 and 36 pixels, ARGB in network byte order.
  auto icon = app::default_window_icon();
  platform::Image source{icon.width, icon.height, {icon.rgba.begin(), icon.rgba.end()}};
  for (std::uint32_t size : {18u, 36u}) {
    auto expected = platform::argb32_network_order(platform::scale_image(source, size, size));
    auto got = pixmap_bytes(props, static_cast<int>(size));
    ASSERT_EQ(got.size(), std::size_t{size} * size * 4) << size;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin())) << size;
  }
  // Known spots: the corner is outside the rounded tile; the middle is opaque,
  // with more blue than red (the tile shades from indigo to teal).
  auto small = pixmap_bytes(props, 18);
  EXPECT_EQ(std::vector<int>(small.begin(), small.begin() + 4), (std::vector<int>{0, 0, 0, 0}));
  const std::size_t middle = (9 * 18 + 9) * 4;
  EXPECT_EQ(small[middle], 255);
  EXPECT_GT(small[middle + 3], small[middle + 1]);

  auto items = menu_items(menu_layout(pid, "/StatusNotifierItem/Menu"));
  ASSERT_EQ(items.size(), 2u) << menu_layout(pid, "/StatusNotifierItem/Menu");
  EXPECT_EQ(items[0].second, "Open QUORVA");
  EXPECT_EQ(items[1].second, "Quit");
  EXPECT_EQ(shell->stderr_text(), "");
}

TEST_F(Tray, OpenSummonsTheHiddenAndTheMinimizedWindowWithoutReloading) {
  auto watcher = start_watcher();
  start_shell();
  const int pid = shell->pid();
  ASSERT_TRUE(watcher->wait_for("registered ", 20s));
  auto items = menu_items(menu_layout(pid, "/StatusNotifierItem/Menu"));
  ASSERT_EQ(items.size(), 2u);

  shell->ask("eval window.counter = 7", "ok");
  shell->ask("hide", "ok");
  ASSERT_TRUE(eventually([&] { return state(*shell)["visible"] == false; }));
  click(pid, "/StatusNotifierItem/Menu", items[0].first);
  EXPECT_TRUE(eventually([&] {
    auto s = state(*shell);
    return s["visible"] == true && s["focused"] == true;
  })) << state(*shell).dump();

  shell->ask("minimize", "ok");
  ASSERT_TRUE(eventually([&] { return state(*shell)["minimized"] == true; }));
  click(pid, "/StatusNotifierItem/Menu", items[0].first);
  EXPECT_TRUE(eventually([&] {
    auto s = state(*shell);
    return s["visible"] == true && s["minimized"] == false && s["focused"] == true;
  })) << state(*shell).dump();

  auto report = shell->ask("eval report()", "page report ");
  ASSERT_TRUE(report);
  auto page = nlohmann::json::parse(report->substr(12));
  EXPECT_EQ(page["loadId"], load_id) << "the page was reloaded";
  EXPECT_EQ(page["counter"], 7);
}

TEST_F(Tray, QuitEndsWithZeroWhileHiddenAndTheItemLeavesTheBus) {
  auto watcher = start_watcher();
  start_shell();
  const int pid = shell->pid();
  ASSERT_TRUE(watcher->wait_for("registered ", 20s));
  shell->ask("hide", "ok");
  ASSERT_TRUE(eventually([&] { return state(*shell)["visible"] == false; }));
  auto items = menu_items(menu_layout(pid, "/StatusNotifierItem/Menu"));
  ASSERT_EQ(items.size(), 2u);
  ASSERT_TRUE(on_bus(item_name(pid)));
  click(pid, "/StatusNotifierItem/Menu", items[1].first);
  EXPECT_EQ(shell->wait_exit(20s), 0);
  EXPECT_FALSE(on_bus(item_name(pid)));
  EXPECT_EQ(shell->stderr_text(), "");
}

TEST_F(Tray, AWatcherThatComesLaterStillGetsTheRegistration) {
  start_shell();
  // No watcher: start-up succeeds and the item waits on the bus.
  EXPECT_TRUE(eventually([&] { return on_bus(item_name(shell->pid())); }));
  EXPECT_TRUE(shell->running());
  auto watcher = start_watcher();
  auto registered = watcher->wait_for("registered ", 20s);
  ASSERT_TRUE(registered);
  EXPECT_TRUE(registered->starts_with("registered " + item_name(shell->pid()) + " "));
  // A panel restart: a new watcher gets it again.
  watcher.reset();
  auto again = start_watcher();
  EXPECT_TRUE(again->wait_for("registered " + item_name(shell->pid()), 20s));
  EXPECT_EQ(shell->stderr_text(), "");
}

}  // namespace
}  // namespace quorva::testing
