// The tray icon on a real session bus: a test watcher receives the registration,
// plain gdbus reads the item and its menu back and clicks the menu's items.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/config/config.hpp"
#include "platform/image.hpp"
#include "tests/integration/support/page_reports.hpp"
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

  // The Default Window Icon drawn at 18 and 36 pixels, ARGB in network byte order.
  auto icon = app::default_window_icon();
  for (std::uint32_t size : {18u, 36u}) {
    const auto* drawn = icon.drawn_at(size, size);
    ASSERT_NE(drawn, nullptr) << size;
    auto expected = platform::argb32_network_order(platform::Image{size, size, {drawn->rgba.begin(), drawn->rgba.end()}});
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

  const std::string layout = menu_layout(pid, "/StatusNotifierItem/Menu");
  auto items = menu_items(layout);
  ASSERT_EQ(items.size(), 2u) << layout;
  EXPECT_EQ(items[0].second, "Open QUORVA");
  EXPECT_EQ(items[1].second, "Quit");
  // Both can be chosen: the host reads an item without "enabled" as enabled,
  // and neither is hidden.
  EXPECT_EQ(layout.find("'enabled': <false>"), std::string::npos) << layout;
  EXPECT_EQ(layout.find("'visible': <false>"), std::string::npos) << layout;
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
  // Qt can call the window focused before the window manager has mapped it
  // again; the activation it still owes the window manager would then undo
  // the minimizing below. The summon is over when the desktop agrees.
  auto window = find_window(pid, "QUORVA");
  ASSERT_TRUE(window);
  ASSERT_TRUE(eventually([&] { return active_window() == *window; }));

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

// A tray of a page's kind: every kind of item in its menu, later changes that
// show on the bus, its host events, and a second item registered by its path.
TEST_F(Tray, ASecondTrayServesEveryKindOfItemAndFollowsChanges) {
  auto watcher = start_watcher();
  start_shell();
  const int pid = shell->pid();
  ASSERT_TRUE(watcher->wait_for("registered " + item_name(pid), 20s));
  ASSERT_TRUE(shell->ask("demo-tray", "ok"));
  auto second = watcher->wait_for("registered ", 20s);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->starts_with("registered /StatusNotifierItem/2 ")) << *second;

  const std::string name = "org.kde.StatusNotifierItem-" + std::to_string(pid) + "-2";
  const std::string item = " -d " + name + " -o /StatusNotifierItem/2";
  const std::string menu = " -d " + name + " -o /StatusNotifierItem/2/Menu";
  auto layout = [&] { return run("gdbus call --session" + menu + " -m com.canonical.dbusmenu.GetLayout -- 0 -1 '[]'"); };
  auto has = [](const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; };

  std::string props = run("gdbus call --session" + item +
                          " -m org.freedesktop.DBus.Properties.GetAll org.kde.StatusNotifierItem");
  EXPECT_TRUE(has(props, "'Id': <'demo'>")) << props;
  EXPECT_TRUE(has(props, "'Title': <'Demo title'>"));
  EXPECT_TRUE(has(props, "'ItemIsMenu': <false>"));
  EXPECT_TRUE(has(props, "'IconPixmap': <[(1, 1, [byte 0x04, 0x01, 0x02, 0x03])]>")) << props;

  std::string before = layout();
  for (const char* part : {"'label': <'_Check'>", "'toggle-type': <'checkmark'>", "'toggle-state': <0>",
                           "'shortcut': <[['Control', 'k']]>", "'type': <'separator'>",
                           "'children-display': <'submenu'>", "'label': <'Plain'>", "'icon-data': <[byte 0x89, 0x50"})
    EXPECT_TRUE(has(before, part)) << part << "\n" << before;

  ASSERT_TRUE(shell->ask("demo-change", "ok"));
  EXPECT_TRUE(eventually([&] {
    std::string after = layout();
    return has(after, "'label': <'Changed'>") && has(after, "'enabled': <false>") && has(after, "'label': <'Plain 2'>") &&
           !has(after, "'type': <'separator'>");
  })) << layout();

  // Choosing the check item turns its mark on.
  std::smatch m;
  std::string now = layout();
  ASSERT_TRUE(std::regex_search(now, m, std::regex(R"(\((\d+), \{[^}]*'label': <'Changed'>)")));
  run("gdbus call --session" + menu + " -m com.canonical.dbusmenu.Event -- " + m[1].str() + " clicked '<\"\">' 0");
  EXPECT_TRUE(eventually([&] { return has(layout(), "'toggle-state': <1>"); })) << layout();

  // The host's clicks reach the tray's own handler, with their positions.
  run("gdbus call --session" + item + " -m org.kde.StatusNotifierItem.Activate 5 6");
  EXPECT_TRUE(shell->wait_for("tray-event Activate 5 6"));
  run("gdbus call --session" + item + " -m org.kde.StatusNotifierItem.ContextMenu 7 8");
  EXPECT_TRUE(shell->wait_for("tray-event ContextMenu 7 8"));
  EXPECT_EQ(shell->stderr_text(), "");
}

// --- Another program owns the bus name a tray would take.

std::unique_ptr<ChildProcess> take_name(const std::string& name) {
  auto holder = std::make_unique<ChildProcess>(
      std::vector<std::string>{"/usr/bin/python3", source_path("tests/integration/tray/take_name.py"), name});
  EXPECT_TRUE(holder->wait_for("ready", 20s)) << holder->stderr_text();
  return holder;
}

std::string name_taken_text(const std::string& name) {
  return "the tray item's bus name " + name + " is owned by another program";
}

TEST(TrayNameTaken, AtStartUpTheSetupFails) {
  // A shell process that waits for one line and then becomes the shell: its
  // process id, and so the tray's bus name, is known before the shell runs.
  std::vector<std::string> argv{"/bin/sh", "-c", "read go && exec \"$0\" \"$@\""};
  for (auto& arg : shell_command()) argv.push_back(arg);
  ChildProcess shell(argv);
  auto holder = take_name(item_name(shell.pid()));
  shell.send("go");
  auto status = shell.wait_exit(30s);
  ASSERT_TRUE(status) << "the shell kept running";
  EXPECT_EQ(*status, 101);
  const std::string line = "Failed to setup app: " + name_taken_text(item_name(shell.pid())) + "\n";
  EXPECT_NE(shell.stderr_text().find(line), std::string::npos) << shell.stderr_text();
  EXPECT_TRUE(on_bus(item_name(shell.pid()))) << "the other program lost its name";
}

TEST(TrayNameTaken, APageTrayIsRefusedAndTheMainTrayGoesOn) {
  auto watcher = start_watcher();
  ChildProcess shell({build_path("tests/integration/quorva_test_shell"), "--start-url", "menus/commands.html",
                      "--assets-dir", source_path("tests/pages")});
  PageReports reports;
  ASSERT_TRUE(reports.next(shell, "loaded", 30s)) << shell.stderr_text();
  const int pid = shell.pid();
  ASSERT_TRUE(watcher->wait_for("registered " + item_name(pid), 20s));
  auto new_tray = [&](const std::string& tag) {
    shell.send("eval bridgeTest.attempt('" + tag +
               "', () => __QUORVA_INTERNALS__.invoke('plugin:tray|new', {options: {tooltip: 'Page tray'}}))");
    return reports.next(shell, tag, 15s).value_or(nlohmann::json{{"missing", true}});
  };

  const std::string second = "org.kde.StatusNotifierItem-" + std::to_string(pid) + "-2";
  auto holder = take_name(second);
  auto refused = new_tray("refused");
  EXPECT_EQ(refused["error"], "tray icon error: " + name_taken_text(second)) << refused;
  // Nothing of it stays exported; the next one gets a name of its own.
  EXPECT_EQ(run("gdbus introspect --session -d " + item_name(pid) + " -o /StatusNotifierItem/2 2>&1")
                .find("org.kde.StatusNotifierItem"),
            std::string::npos);
  auto made = new_tray("made");
  ASSERT_TRUE(made["ok"].is_array()) << made;
  EXPECT_TRUE(watcher->wait_for("registered /StatusNotifierItem/3 ", 20s));

  // The main tray still summons.
  shell.send("hide");
  ASSERT_TRUE(eventually([&] { return state(shell)["visible"] == false; }));
  auto items = menu_items(menu_layout(pid, "/StatusNotifierItem/Menu"));
  ASSERT_EQ(items.size(), 2u);
  click(pid, "/StatusNotifierItem/Menu", items[0].first);
  EXPECT_TRUE(eventually([&] { return state(shell)["visible"] == true; })) << state(shell).dump();
  EXPECT_TRUE(shell.running());
  shell.send("exit 0");
  EXPECT_EQ(shell.wait_exit(10s), 0);
  EXPECT_EQ(shell.stderr_text(), "");
}

// --- With a real tray host: it draws the icon in its bar and shows the menu.

struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};

std::optional<Box> geometry(const std::string& id) {
  std::string text = run("xwininfo -id " + id + " 2>/dev/null");
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(R"(Absolute upper-left X:\s+(-?\d+)[\s\S]*Absolute upper-left Y:\s+(-?\d+)[\s\S]*Width:\s+(\d+)[\s\S]*Height:\s+(\d+))")))
    return std::nullopt;
  return Box{std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
}

// The visible windows of a process, with their places; only those of the given
// window type (the end of a _NET_WM_WINDOW_TYPE_… name) when one is given. The
// host's tooltip sits where its menu does, so a menu is known by its type.
std::vector<Box> visible_windows(int pid, const std::string& type = "") {
  std::vector<Box> boxes;
  std::istringstream ids(run("xdotool search --all --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
  std::string id;
  while (ids >> id) {
    if (!type.empty() &&
        run("xprop -id " + id + " _NET_WM_WINDOW_TYPE 2>/dev/null").find("_NET_WM_WINDOW_TYPE_" + type + "\n") ==
            std::string::npos)
      continue;
    if (auto box = geometry(id); box && box->width > 1 && box->height > 1) boxes.push_back(*box);
  }
  return boxes;
}

// The pixels of a screen area as (r, g, b).
std::vector<std::array<int, 3>> screen_pixels(const Box& area) {
  std::string text = run("/usr/bin/import -silent -window root -crop " + std::to_string(area.width) + "x" +
                         std::to_string(area.height) + "+" + std::to_string(area.x) + "+" + std::to_string(area.y) +
                         " txt:- 2>/dev/null");
  std::vector<std::array<int, 3>> pixels;
  std::regex px(R"(: \((\d+),(\d+),(\d+))");
  for (std::sregex_iterator it(text.begin(), text.end(), px), stop; it != stop; ++it)
    pixels.push_back({std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3])});
  return pixels;
}

TEST(TrayHost, DrawsTheIconAndItsMenuSummonsAndQuits) {
  // The host asks its own watcher for its state as both start, and on a busy
  // machine may ask before the watcher is there: it then ends at once
  // ("UnknownObject"). Such a start is made again.
  std::unique_ptr<ChildProcess> started;
  std::string failed_starts;
  std::optional<Box> bar;
  for (int attempt = 0; attempt < 3 && !bar; ++attempt) {
    started.reset();
    started = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/gtk-sni-tray-standalone", "--watcher", "--top", "--beginning"});
    eventually([&] {
      for (const auto& b : visible_windows(started->pid(), "DOCK"))
        if (b.width > 100) bar = b;
      return bar.has_value() || !started->running();
    }, 20s);
    if (!bar) failed_starts += started->stderr_text() + "\n";
  }
  ASSERT_TRUE(bar) << failed_starts;
  ChildProcess& host = *started;
  const Box icon_area{bar->x, bar->y, bar->height, bar->height};
  auto coloured = [](const std::array<int, 3>& p) { return p[2] > p[0] + 40; };  // the tile's indigo to teal
  auto white = [](const std::array<int, 3>& p) { return p[0] > 230 && p[1] > 230 && p[2] > 230; };  // the "Q"
  auto drawn = [&] {
    auto pixels = screen_pixels(icon_area);
    return std::count_if(pixels.begin(), pixels.end(), coloured) > 50 &&
           std::count_if(pixels.begin(), pixels.end(), white) > 5;
  };
  ASSERT_FALSE(drawn()) << "the bar shows an icon before the shell runs";

  ChildProcess shell(shell_command());
  ASSERT_TRUE(shell.wait_for("page loaded ", 30s)) << shell.stderr_text();
  ASSERT_TRUE(eventually(drawn, 20s)) << "the icon never appeared in the host's bar";

  // A click opens a menu of two rows; the upper one is "Open QUORVA", the lower "Quit".
  auto open_menu = [&]() -> std::optional<Box> {
    run("xdotool mousemove " + std::to_string(icon_area.x + icon_area.width / 2) + " " +
        std::to_string(icon_area.y + icon_area.height / 2) + " click 1");
    std::optional<Box> menu;
    eventually([&] {
      for (const auto& b : visible_windows(host.pid(), "POPUP_MENU"))
        if (b.width < bar->width && b.y >= bar->y + bar->height - 2) menu = b;
      return menu.has_value();
    });
    return menu;
  };
  auto choose_row = [&](const Box& menu, int row) {
    run("xdotool mousemove " + std::to_string(menu.x + menu.width / 3) + " " +
        std::to_string(menu.y + menu.height * (2 * row + 1) / 4) + " sleep 0.2 click 1");
  };

  shell.send("hide");
  ASSERT_TRUE(eventually([&] { return state(shell)["visible"] == false; }));
  auto menu = open_menu();
  ASSERT_TRUE(menu) << "no menu opened";
  EXPECT_GE(menu->height, 40);
  EXPECT_LE(menu->height, 120) << "more than two items";
  choose_row(*menu, 0);
  EXPECT_TRUE(eventually([&] { return state(shell)["visible"] == true; })) << "the upper item did not summon";

  menu = open_menu();
  ASSERT_TRUE(menu) << "no menu opened the second time";
  choose_row(*menu, 1);
  EXPECT_EQ(shell.wait_exit(20s), 0);
  EXPECT_EQ(shell.stderr_text(), "");
  // The host takes the icon away.
  EXPECT_TRUE(eventually([&] { return !drawn(); }, 20s));
}

}  // namespace
}  // namespace quorva::testing
