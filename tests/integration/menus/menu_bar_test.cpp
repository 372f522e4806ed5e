// The default menu bar in the real window with real key presses: editing keys in
// the page's textarea, window keys, and the About dialog.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/integration/support/process.hpp"

namespace quorva::testing {
namespace {

using nlohmann::json;

class MenuBar : public ::testing::Test {
 protected:
  void SetUp() override {
    shell = std::make_unique<ChildProcess>(std::vector<std::string>{
        build_path("tests/integration/quorva_test_shell"), "--start-url", "index.html", "--assets-dir",
        source_path("tests/pages/menus")});
    ASSERT_TRUE(shell->wait_for("page loaded", 30s)) << shell->stderr_text();
    auto id = find_window(shell->pid(), "QUORVA");
    ASSERT_TRUE(id);
    window = *id;
    ASSERT_TRUE(eventually([&] { return state()["focused"] == true && active_window() == window; }));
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
  json page() {
    auto line = shell->ask("eval report()", "page report ");
    return line ? json::parse(line->substr(12)) : json::object();
  }
  // Presses keys in the window and waits until the textarea holds `value`.
  bool keys_give(const std::string& keys, const std::string& value) {
    run("xdotool key --delay 30 " + keys);
    return eventually([&] { return page()["value"] == value; }, 5s);
  }

  std::unique_ptr<ChildProcess> shell;
  std::string window;
};

TEST_F(MenuBar, EditingKeysActOnTheFocusedTextareaOnce) {
  ASSERT_TRUE(eventually([&] { return page()["focused"] == true; }));
  run("xdotool type --delay 30 abc");
  ASSERT_TRUE(eventually([&] { return page()["value"] == "abc"; })) << page().dump();
  // Each step once: a key handled twice (by the menu and by the page) would show.
  EXPECT_TRUE(keys_give("ctrl+a ctrl+x", "")) << page().dump();
  EXPECT_TRUE(keys_give("ctrl+v", "abc")) << page().dump();
  EXPECT_TRUE(keys_give("ctrl+v", "abcabc")) << page().dump();
  EXPECT_TRUE(keys_give("ctrl+z", "abc")) << page().dump();
  EXPECT_TRUE(keys_give("ctrl+shift+z", "abcabc")) << page().dump();
  run("xdotool key ctrl+a");
  EXPECT_TRUE(eventually([&] {
    auto p = page();
    return p["start"] == 0 && p["end"] == 6;
  })) << page().dump();
  EXPECT_TRUE(keys_give("ctrl+c End ctrl+v", "abcabcabcabc")) << page().dump();
  EXPECT_EQ(shell->stderr_text(), "");
}

TEST_F(MenuBar, F11TogglesFullScreenAndControlMMinimizes) {
  run("xdotool key F11");
  EXPECT_TRUE(eventually([&] { return state()["fullscreen"] == true; })) << state().dump();
  run("xdotool key F11");
  EXPECT_TRUE(eventually([&] { return state()["fullscreen"] == false; })) << state().dump();
  run("xdotool key ctrl+m");
  EXPECT_TRUE(eventually([&] { return state()["minimized"] == true; })) << state().dump();
  EXPECT_TRUE(shell->running());
}

TEST_F(MenuBar, ControlWHidesAndControlQEndsWithZero) {
  run("xdotool key ctrl+w");
  ASSERT_TRUE(shell->wait_for("event CloseRequested"));
  EXPECT_TRUE(eventually([&] { return state()["visible"] == false; }));
  EXPECT_TRUE(shell->running());
  ASSERT_TRUE(shell->ask("summon", "ok"));
  ASSERT_TRUE(eventually([&] { return state()["focused"] == true && active_window() == window; }));
  run("xdotool key ctrl+q");
  EXPECT_EQ(shell->wait_exit(20s), 0);
  EXPECT_EQ(shell->stderr_text(), "");
}

// Whatever state the keys before left the menu bar in, the next keys do what
// they do with the bar untouched: Control+W (Close Window, "close-hides") hides
// the window, a mnemonic letter chooses its item in the open menu, an
// accelerator pressed in an open menu closes it, and letters typed where no
// menu is open reach the page once. A fresh shell for each case, as a user
// meets it.
struct KeyCase {
  const char* name;
  const char* keys;  // pressed first, 200 ms apart
  const char* then;  // pressed next
  const char* page;  // what the textarea then holds; null: the window hides
  bool on_webkitgtk;  // checked on WebKitGTK too
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.keys << ", then " << c.then; }

// On WebKitGTK a menu that is open keeps every accelerator, and opened with
// F10 it answers no mnemonic letter (F10 then Control+W or Control+A, or File's
// "l" after F10 Right, do nothing): faults of that engine, not yet mended there.
const KeyCase kKeyCases[] = {
    {"Alt_ControlW", "alt", "ctrl+w", nullptr, true},
    {"F10_ControlW", "F10", "ctrl+w", nullptr, false},  // the first menu open
    {"F10Escape_ControlW", "F10 Escape", "ctrl+w", nullptr, true},
    {"AltEscape_ControlW", "alt Escape", "ctrl+w", nullptr, true},
    {"F10RightEscape_ControlW", "F10 Right Escape", "ctrl+w", nullptr, true},
    {"AltF_ControlW", "alt+f", "ctrl+w", nullptr, true},  // no menu title claims Alt+F
    {"F10Right_Mnemonic", "F10 Right", "l", nullptr, false},  // File's "C&lose Window"
    {"Alt_Letter", "alt", "k", "k", true},
    {"F10Escape_Letter", "F10 Escape", "k", "k", true},
    {"AltEscape_Letter", "alt Escape", "k", "k", true},
    {"F10RightEscape_Letter", "F10 Right Escape", "k", "k", true},
    {"F10F10_Letter", "F10 F10", "k", "k", true},  // F10 closes the menu it opened
    {"F10_ControlA_Letter", "F10", "ctrl+a k", "k", false},  // Select All closes the menu
};

class MenuBarKeys : public MenuBar, public ::testing::WithParamInterface<KeyCase> {
 protected:
  void SetUp() override {
    if (!GetParam().on_webkitgtk && !engine_is("qtwebengine")) GTEST_SKIP() << "a fault of WebKitGTK's menus";
    MenuBar::SetUp();
  }
};

TEST_P(MenuBarKeys, TheNextKeysWorkWhateverStateTheBarWasLeftIn) {
  const KeyCase& c = GetParam();
  ASSERT_TRUE(eventually([&] { return page()["focused"] == true; })) << page().dump();
  run(std::string("xdotool key --delay 200 ") + c.keys);
  std::this_thread::sleep_for(300ms);  // a menu opened by the keys is shown by now
  run(std::string("xdotool key --delay 200 ") + c.then);
  if (c.page) {
    EXPECT_TRUE(eventually([&] { return page()["value"] == c.page; }, 5s)) << page().dump();
    std::this_thread::sleep_for(300ms);  // a second copy of a letter would be there by now
    EXPECT_EQ(page()["value"], c.page);
    EXPECT_EQ(state()["visible"], true);
  } else {
    EXPECT_TRUE(eventually([&] { return state()["visible"] == false; }, 5s)) << state().dump();
  }
  EXPECT_TRUE(shell->running());
  EXPECT_EQ(shell->stderr_text(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, MenuBarKeys, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& param) { return param.param.name; });

TEST_F(MenuBar, AboutShowsTheNameAndVersion) {
  // F10 opens the menu bar's first menu; its first item is About.
  run("xdotool key --delay 200 F10 Down Return");
  json dialogs;
  ASSERT_TRUE(eventually([&] {
    auto line = shell->ask("about", "about ");
    dialogs = line ? json::parse(line->substr(6)) : json::array();
    return dialogs.size() == 1;
  })) << dialogs.dump();
  EXPECT_EQ(dialogs[0]["name"], "QUORVA");
  EXPECT_EQ(dialogs[0]["version"], "1.0.0");
  EXPECT_EQ(dialogs[0]["logo"], true);
  EXPECT_EQ(dialogs[0]["license"], "");
  EXPECT_EQ(dialogs[0]["authors"], false);
  EXPECT_TRUE(find_window(shell->pid(), "About QUORVA", 10s));
  // Choosing About again brings the same dialog forward instead of a second one.
  ASSERT_TRUE(shell->ask("summon", "ok"));
  ASSERT_TRUE(eventually([&] { return active_window() == window; }));
  run("xdotool key --delay 200 F10 Down Return");
  std::this_thread::sleep_for(1s);  // a second dialog, if one were made, would be there by now
  auto line = shell->ask("about", "about ");
  ASSERT_TRUE(line);
  EXPECT_EQ(json::parse(line->substr(6)).size(), 1u);
}

TEST_F(MenuBar, ShowsTheDefaultMenusWithMnemonics) {
  auto line = shell->ask("menubar", "menubar ");
  ASSERT_TRUE(line);
  auto bar = json::parse(line->substr(8));
  std::vector<std::string> titles;
  for (const auto& menu : bar) titles.push_back(menu["label"]);
  EXPECT_EQ(titles, (std::vector<std::string>{"QUORVA", "File", "Edit", "View", "Window", "Help"}));
  std::vector<std::string> edit;
  for (const auto& item : bar[2]["items"]) edit.push_back(item["separator"] == true ? "-" : std::string(item["label"]));
  EXPECT_EQ(edit, (std::vector<std::string>{"Undo", "Redo", "-", "Cu_t", "_Copy", "_Paste", "Select _All"}));
  EXPECT_TRUE(bar[5]["items"].empty());

  // Opened, the Window menu ends with the open windows.
  auto window_menu = [&] {
    auto l = shell->ask("menubar", "menubar ");
    std::vector<std::string> labels;
    json parsed = l ? json::parse(l->substr(8)) : json::array();
    if (parsed.size() > 4)
      for (const auto& item : parsed[4]["items"])
        labels.push_back(item["separator"] == true ? "-" : std::string(item["label"]));
    return labels;
  };
  EXPECT_EQ(window_menu(), (std::vector<std::string>{"_Minimize", "Zoom", "-", "C_lose Window"}));
  // F10 opens the first menu; Left goes around to the last ones. The Help menu
  // has no items: Qt's bar passes over it, WebKitGTK's opens it empty, so the
  // Window menu opens at the first Left or the second.
  run("xdotool key --delay 200 F10 Left Left");
  EXPECT_TRUE(eventually([&] {
    return window_menu() == std::vector<std::string>{"_Minimize", "Zoom", "-", "C_lose Window", "-", "QUORVA"};
  })) << ::testing::PrintToString(window_menu());
  run("xdotool key Escape Escape");
}

// Any menu set as a window's menu bar follows later changes of its items.
TEST_F(MenuBar, AWindowMenuBarFollowsChangesOfItsItems) {
  ASSERT_TRUE(shell->ask("demo-menubar", "ok"));
  auto line = shell->ask("menubar", "menubar ");
  ASSERT_TRUE(line);
  auto bar = json::parse(line->substr(8));
  ASSERT_EQ(bar.size(), 4u) << bar.dump();
  EXPECT_EQ(bar[0]["label"], "_Check");
  EXPECT_EQ(bar[0]["checked"], false);
  EXPECT_EQ(bar[1]["separator"], true);
  EXPECT_EQ(bar[2]["items"].size(), 1u);

  ASSERT_TRUE(shell->ask("demo-change", "ok"));
  line = shell->ask("menubar", "menubar ");
  ASSERT_TRUE(line);
  bar = json::parse(line->substr(8));
  ASSERT_EQ(bar.size(), 3u) << bar.dump();
  EXPECT_EQ(bar[0]["label"], "Changed");
  EXPECT_EQ(bar[0]["enabled"], false);
  EXPECT_EQ(bar[1]["label"], "Sub");
  ASSERT_EQ(bar[1]["items"].size(), 2u);
  EXPECT_EQ(bar[1]["items"][1]["label"], "Plain 2");
  EXPECT_TRUE(shell->running());
  EXPECT_EQ(shell->stderr_text(), "");
}

}  // namespace
}  // namespace quorva::testing
