// Join links on the command line and handed over by a later launch, on the
// fake window shell.
#include <gtest/gtest.h>

#include "app/launch.hpp"
#include "app/offline_page.hpp"
#include "src/startup.hpp"
#include "tests/fake/fake_backend.hpp"

namespace quorva {
namespace {

// Each test fills inputs, runs the whole start-up through start_shell() and then looks at what is
// left: the exit status, the messages gathered in lines, and the windows and log of the fake.
// Checks that need a running shell go in fake.while_running, which is set before start_shell() and
// ends the loop with quit(); the tests of a second launch leave it unset. start_shell() moves
// inputs away, so a test calls it once.
class Launch : public ::testing::Test {
 protected:
  Launch() {
    inputs.config.start_url = "https://app.quorva.test/";
    inputs.diagnostics = [this](const std::string& line) { lines.push_back(line); };
  }
  int start_shell() { return start(fake, std::move(inputs)); }

  fake::FakeBackend fake;
  StartupInputs inputs;
  std::vector<std::string> lines;
};

TEST_F(Launch, AJoinLinkAtAColdStartIsTheFirstPage) {
  inputs.arguments = {"quorva-meet://join/abc-def?pwd=1"};
  fake.while_running = [](fake::FakeBackend& f) { f.loop().quit(0); };
  EXPECT_EQ(start_shell(), 0);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(fake.window("main")->window_spec().url, "https://app.quorva.test/join/abc-def?pwd=1");
}

TEST_F(Launch, OtherArgumentsAreNamedAndTheLaunchGoesOnAsAPlainOne) {
  // One argument for each of three reasons to refuse. The escape byte in the last has to come out
  // as the four visible characters \x1B in the message, so that naming an argument cannot send
  // control sequences to a terminal.
  inputs.arguments = {"--verbose", "https://evil.example/x", std::string("quorva-meet://a\x1b[2Jb")};
  fake.while_running = [](fake::FakeBackend& f) { f.loop().quit(0); };
  EXPECT_EQ(start_shell(), 0);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "QUORVA: ignoring the argument \"--verbose\": not a quorva-meet link",
                       "QUORVA: ignoring the argument \"https://evil.example/x\": an address of another origin",
                       "QUORVA: ignoring the argument \"quorva-meet://a\\x1B[2Jb\": holds a control character or a space",
                   }));
  EXPECT_EQ(fake.window("main")->window_spec().url, "https://app.quorva.test/");
}

TEST_F(Launch, OneLinkOpensAndALongArgumentIsShortenedWhenNamed) {
  // 5000 bytes is over the limit of 2048, and the message quotes only the first 200 of them.
  const std::string long_argument(5000, 'x');
  // Both links are valid; the first one wins and the second is named, not queued.
  inputs.arguments = {"quorva-meet://join/1", "quorva-meet://join/2", long_argument};
  fake.while_running = [](fake::FakeBackend& f) { f.loop().quit(0); };
  start_shell();
  EXPECT_EQ(fake.window("main")->window_spec().url, "https://app.quorva.test/join/1");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "QUORVA: ignoring the argument \"quorva-meet://join/2\": one join link opens at a time");
  EXPECT_EQ(lines[1], "QUORVA: ignoring the argument \"" + std::string(200, 'x') + "...\": longer than 2048 bytes");
}

TEST_F(Launch, ALaterLaunchHandsItsLinkOverAndEndsWithZero) {
  fake.instance_role = platform::InstanceRole::Secondary;
  inputs.arguments = {"quorva-meet://join/abc", "not-a-link"};
  EXPECT_EQ(start_shell(), 0);
  // The link is handed over as it came, still in its own scheme: turning it into an https address
  // is left to the running shell. The bad argument is named here and not passed on.
  EXPECT_EQ(fake.handed_over, std::vector<std::string>{"quorva-meet://join/abc"});
  EXPECT_EQ(lines, std::vector<std::string>{"QUORVA: ignoring the argument \"not-a-link\": not a quorva-meet link"});
  EXPECT_EQ(fake.window("main"), nullptr);
}

TEST_F(Launch, ALaterLaunchWithoutALinkHandsOverNothing) {
  fake.instance_role = platform::InstanceRole::Secondary;
  inputs.arguments = {"file:///etc/passwd"};
  EXPECT_EQ(start_shell(), 0);
  EXPECT_EQ(fake.handed_over, std::vector<std::string>{});
}

TEST_F(Launch, TheRunningShellOpensAHandedOverLinkAndComesForward) {
  fake.while_running = [this](fake::FakeBackend& f) {
    auto* main = f.window("main");
    // Hidden and minimized first, so that show and unminimize each have something to undo.
    main->hide();
    main->minimize();
    f.log.clear();
    f.handover({"quorva-meet://join/xyz?pwd=2"});
    // The link is loaded before the window is brought forward.
    EXPECT_EQ(f.log, (std::vector<std::string>{"load_url main", "show main", "unminimize main", "set_focus main"}));
    EXPECT_EQ(main->url(), "https://app.quorva.test/join/xyz?pwd=2");
    EXPECT_TRUE(main->is_visible());
    EXPECT_FALSE(main->is_minimized());
    EXPECT_TRUE(main->is_focused());
    // What no launch of ours would hand over is named, and the window only comes forward.
    f.log.clear();
    // The second link has the right scheme, but its path decodes to //evil after join/, and it is
    // refused as well.
    f.handover({"https://evil.example/", "quorva-meet://join/%2F%2Fevil"});
    EXPECT_EQ(main->url(), "https://app.quorva.test/join/xyz?pwd=2");
    EXPECT_EQ(f.log, (std::vector<std::string>{"show main", "unminimize main", "set_focus main"}));
    // lines covers the whole test, so two messages also mean that the good link above was taken
    // without one.
    EXPECT_EQ(lines.size(), 2u);
    f.loop().quit(0);
  };
  EXPECT_EQ(start_shell(), 0);
}

TEST_F(Launch, AHandedOverLinkReplacesAFailedAddress) {
  fake.while_running = [](fake::FakeBackend& f) {
    auto* main = f.window("main");
    platform::WindowEvent failed{platform::WindowEventKind::PageLoadFailed};
    failed.url = "https://app.quorva.test/";
    failed.load_error = platform::LoadError::NameResolution;
    main->fire(failed);
    f.log.clear();
    f.handover({"quorva-meet://join/new"});
    // Counted rather than compared with the whole log, which also holds the entries for bringing
    // the window forward.
    EXPECT_EQ(std::count(f.log.begin(), f.log.end(), "load_url main"), 1);
    EXPECT_EQ(main->url(), "https://app.quorva.test/join/new");
    // Its own failure is then the address tried again, after the shortest wait.
    main->fire(platform::WindowEventKind::PageLoadStarted);
    failed.url = main->url();
    main->fire(failed);
    f.log.clear();
    // Two seconds is the wait after a first failure. Had the failure of the start address still
    // counted, the wait would be four seconds and nothing would load here.
    f.fake_loop().advance(std::chrono::seconds(2));
    EXPECT_EQ(main->url(), "https://app.quorva.test/join/new");
    EXPECT_EQ(std::count(f.log.begin(), f.log.end(), "load_url main"), 1);
    f.loop().quit(0);
  };
  EXPECT_EQ(start_shell(), 0);
}

TEST_F(Launch, ALocalStartAddressOpensNoLinks) {
  inputs.config.start_url = "index.html";
  inputs.arguments = {"quorva-meet://join/x"};
  fake.while_running = [](fake::FakeBackend& f) { f.loop().quit(0); };
  start_shell();
  EXPECT_EQ(lines, std::vector<std::string>{"QUORVA: ignoring the argument \"quorva-meet://join/x\": join links "
                                            "need a start address on http or https"});
  EXPECT_EQ(fake.window("main")->window_spec().url, "quorva://localhost/index.html");
}

}  // namespace
}  // namespace quorva
