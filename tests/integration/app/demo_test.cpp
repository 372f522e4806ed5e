// The demo page in real WebKit: each of its buttons gets the shell's reply.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/integration/support/process.hpp"

namespace quorva::testing {
namespace {

class DemoPage : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(shell.wait_for("event PageLoadFinished", 30s)) << shell.stderr_text();
    ASSERT_TRUE(find_window(shell.pid(), "QUORVA"));
  }
  void click(const std::string& id) { shell.ask("eval document.getElementById('" + id + "').click()", "ok"); }
  // The text of the box below a button.
  std::string out(const std::string& name) {
    auto line = shell.ask("eval window.__quorvaNative.post('test', JSON.stringify(document."
                          "getElementById('" + name + "-out').textContent))",
                          "page ");
    return line ? nlohmann::json::parse(line->substr(5)).get<std::string>() : "";
  }
  bool shows(const std::string& name, const std::string& text) {
    return eventually([&] { return out(name).find(text) != std::string::npos; });
  }

  ChildProcess shell{{build_path("tests/integration/quorva_test_shell"), "--start-url", "index.html", "--assets-dir",
                      source_path("demo")}};
};

TEST_F(DemoPage, EachButtonShowsTheShellsReply) {
  click("window-info");
  ASSERT_TRUE(shows("window", "availableMonitors")) << out("window");
  auto info = nlohmann::json::parse(out("window"));
  EXPECT_EQ(info["title"], "QUORVA");
  EXPECT_EQ(info["appVersion"], "1.0.0");
  EXPECT_EQ(info["availableMonitors"].size(), 1u);
  EXPECT_EQ(info["currentMonitor"]["name"], "screen");

  click("notify");
  ASSERT_TRUE(shows("notify", "\"sent\": true")) << out("notify");
  EXPECT_TRUE(shows("notify", "granted"));
  // dunst keeps a notification in its history once it is closed; closing what it
  // shows moves it there without waiting for the server's own timeout.
  EXPECT_TRUE(eventually([] {
    run("dunstctl close-all");
    return run("dunstctl history").find("Hello from QUORVA") != std::string::npos;
  }));

  click("events");
  EXPECT_TRUE(shows("events", "\"event\":\"demo-ping\"")) << out("events");

  click("shortcut");
  ASSERT_TRUE(shows("shortcut", "registered Control+Shift+K")) << out("shortcut");
  run("xdotool key ctrl+shift+k");
  EXPECT_TRUE(shows("shortcut", "\"state\":\"Pressed\"")) << out("shortcut");
  EXPECT_TRUE(shows("shortcut", "\"state\":\"Released\"")) << out("shortcut");
  click("unshortcut");
  EXPECT_TRUE(shows("shortcut", "unregistered Control+Shift+K")) << out("shortcut");
  EXPECT_EQ(out("notify").find("Error"), std::string::npos);

  // A second tray icon with the page's menu goes on the bus.
  click("tray");
  ASSERT_TRUE(shows("tray", "a second icon is in the tray")) << out("tray");
  EXPECT_TRUE(eventually([] {
    return run("gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus -m "
               "org.freedesktop.DBus.ListNames")
               .find("org.kde.StatusNotifierItem-") != std::string::npos;
  }));

  // The popup menu opens over the window; choosing its first item reports the item's id.
  click("popup");
  ASSERT_TRUE(shows("popup", "choose an item")) << out("popup");
  EXPECT_TRUE(eventually([] { return !run("xdotool search --onlyvisible --class QUORVA").empty(); }));
  run("xdotool key Down Return");
  EXPECT_TRUE(shows("popup", "chosen: demo-first")) << out("popup");
}

}  // namespace
}  // namespace quorva::testing
