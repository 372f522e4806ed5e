// Start-up of the real program: a normal start prints nothing; a configuration
// the build got wrong stops it with status 101 before any window.
#include <gtest/gtest.h>

#include "tests/integration/support/process.hpp"

namespace quorva::testing {
namespace {

// Runs the built programs as child processes and judges them from outside, by window, exit status
// and output. Two tests use a sound configuration, one letting the program run and one asking it
// to exit; the parameterized one passes a single broken flag and value and expects the process to
// end by itself.
TEST(ShellProcess, NormalStartShowsTheWindowAndPrintsNothing) {
  ChildProcess shell({build_path("tests/integration/app/quorva_local_page")});
  auto id = find_window(shell.pid(), "QUORVA");
  ASSERT_TRUE(id) << shell.stderr_text();
  ASSERT_TRUE(eventually([&] { return x_window_info(*id)->viewable; }));
  // Give the page time to load and the web process to say anything it would.
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(shell.running());
  EXPECT_EQ(shell.stderr_text(), "");
}

TEST(ShellProcess, EndsOnTheExitRequestWithItsStatus) {
  ChildProcess shell({build_path("tests/integration/quorva_test_shell"), "--start-url", "index.html", "--assets-dir",
                      source_path("tests/pages/app")});
  ASSERT_TRUE(shell.wait_for("page loaded ", 30s));
  shell.send("exit 0");
  EXPECT_EQ(shell.wait_exit(10s), 0);
  EXPECT_EQ(shell.stderr_text(), "");
}

struct BadBuild {
  const char* flag;
  const char* value;
  const char* message;
};

// GoogleTest finds this by argument-dependent lookup and then shows a case as, say, "--version
// 1.0" instead of raw bytes.
void PrintTo(const BadBuild& bad, std::ostream* out) { *out << bad.flag << " " << bad.value; }

class BrokenConfiguration : public ::testing::TestWithParam<BadBuild> {};

TEST_P(BrokenConfiguration, StopsWithStatus101BeforeAnyWindow) {
  const auto& bad = GetParam();
  ChildProcess shell({build_path("tests/integration/quorva_test_shell"), bad.flag, bad.value});
  EXPECT_EQ(shell.wait_exit(20s), 101);
  std::string err = shell.stderr_text();
  EXPECT_NE(err.find(bad.message), std::string::npos) << err;
  // One newline means one line of error output, with nothing else printed around the message.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_TRUE(shell.lines().empty());
}

// The faults are a space in the host, an empty host before the port, two version numbers instead
// of three, and a leading zero. Test names cannot hold such characters, so the index names them,
// case0 to case3.
INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenConfiguration,
    ::testing::Values(BadBuild{"--start-url", "https://exa mple.com/", "the generated context failed during creation"},
                      BadBuild{"--start-url", "https://:443/", "the generated context failed during creation"},
                      BadBuild{"--version", "1.0", "invalid semantic version \"1.0\""},
                      BadBuild{"--version", "01.0.0", "invalid semantic version"}),
    [](const ::testing::TestParamInfo<BadBuild>& param) { return "case" + std::to_string(param.index); });

}  // namespace
}  // namespace quorva::testing
