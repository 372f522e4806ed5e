// How the desktop knows the shell: the window's class and icon, and one
// instance per session (a second launch hands over to the running one).
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include <nlohmann/json.hpp>

#include "tests/integration/support/process.hpp"

namespace quorva::testing {
namespace {

class DesktopIdentity : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(shell.wait_for("page loaded ", 30s)) << shell.stderr_text();
    auto id = find_window(shell.pid(), "QUORVA");
    ASSERT_TRUE(id);
    window = *id;
  }
  nlohmann::json state() {
    auto line = shell.ask("state", "state ");
    return line ? nlohmann::json::parse(line->substr(6)) : nlohmann::json{};
  }

  ChildProcess shell{{build_path("tests/integration/quorva_test_shell"), "--start-url", "index.html", "--assets-dir",
                      source_path("tests/pages/app")}};
  std::string window;
};

TEST_F(DesktopIdentity, TheWindowCarriesTheApplicationClassAndIcon) {
  EXPECT_EQ(run("xprop -id " + window + " WM_CLASS"), "WM_CLASS(STRING) = \"ai.quorva.app\", \"QUORVA\"\n");
  // Every size the window offers, read back from _NET_WM_ICON.
  const std::string icons = run("xprop -len 2000000 -id " + window + " _NET_WM_ICON");
  std::set<std::string> sizes;
  const std::regex size_line(R"(Icon \((\d+) x (\d+)\))");
  for (auto it = std::sregex_iterator(icons.begin(), icons.end(), size_line); it != std::sregex_iterator(); ++it)
    sizes.insert((*it)[1].str() + "x" + (*it)[2].str());
  EXPECT_EQ(sizes, (std::set<std::string>{"16x16", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"}))
      << icons.substr(0, 200);
  // The session bus knows the running instance by the application id.
  EXPECT_NE(run("gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus "
                "-m org.freedesktop.DBus.NameHasOwner ai.quorva.app"),
            "(false,)\n");
}

TEST_F(DesktopIdentity, ASecondLaunchBringsBackTheHiddenWindowAndEnds) {
  shell.ask("eval window.counter = 7", "ok");
  run("wmctrl -i -c " + window);
  ASSERT_TRUE(eventually([&] { return state()["visible"] == false; }));

  ChildProcess second{{build_path("tests/integration/app/quorva_local_page")}};
  EXPECT_EQ(second.wait_exit(5s), 0) << second.stderr_text();
  EXPECT_EQ(second.stderr_text(), "");
  EXPECT_TRUE(eventually([&] {
    auto s = state();
    return s["visible"] == true && s["focused"] == true;
  })) << state().dump();
  EXPECT_TRUE(eventually([&] { return active_window() == window; }));
  // The same page, not loaded again.
  auto report = shell.ask("eval report()", "page report ");
  ASSERT_TRUE(report);
  EXPECT_EQ(nlohmann::json::parse(report->substr(12))["counter"], 7);
  EXPECT_EQ(std::count_if(shell.lines().begin(), shell.lines().end(),
                          [](const std::string& l) { return l.starts_with("page loaded "); }),
            1);
}

}  // namespace
}  // namespace quorva::testing
