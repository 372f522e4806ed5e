// The shell as people run it: as a user other than root, whose web content
// processes run confined by the engine's sandbox (namespaces of their own and
// a system call filter), while the page loads and its calls are answered.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/integration/support/process.hpp"

namespace quorva::testing {
namespace {

namespace fs = std::filesystem;

// Whether this process runs in a chroot (its root is not the root of the first
// process), where the kernel makes no new user namespace for either sandbox.
bool in_chroot() {
  struct stat own {}, first {};
  if (stat("/", &own) != 0 || stat("/proc/1/root/", &first) != 0) return false;
  return own.st_dev != first.st_dev || own.st_ino != first.st_ino;
}

// The first value of a field of /proc/PID/status ("Uid", "Seccomp").
std::string status_field(const std::string& pid, const std::string& name) {
  std::ifstream in("/proc/" + pid + "/status");
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with(name + ":")) continue;
    const auto start = line.find_first_not_of(" \t", name.size() + 1);
    if (start == std::string::npos) return "";
    return line.substr(start, line.find_first_of(" \t", start) - start);
  }
  return "";
}

// PID is a process id or "self".
std::string namespace_of(const std::string& pid, const std::string& kind) {
  std::error_code error;
  return fs::read_symlink("/proc/" + pid + "/ns/" + kind, error).string();
}

// A user of its own, with a private folder (its home, runtime and XDG folders)
// holding a copy of the test shell and its page, and a session bus of its own.
class NormalUser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "running the shell as another user needs root";
    if (in_chroot()) GTEST_SKIP() << "in a chroot the kernel makes no user namespace for the engine's sandbox";
    // One user per engine: the engines' suites run side by side.
    user_ = std::string("quorva-sandbox-") + (engine_is("qtwebengine") ? "qt" : "gtk");
    if (!getpwnam(user_.c_str()))
      run("useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin " + user_);
    const passwd* entry = getpwnam(user_.c_str());
    ASSERT_TRUE(entry) << "useradd made no user " << user_;
    uid_ = std::to_string(entry->pw_uid);
    char folder[] = "/tmp/quorva-sandbox.XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    home_ = folder;
    // A copy, so that the build folder need not be open to other users.
    fs::copy_file(build_path("tests/integration/quorva_test_shell"), home_ + "/quorva_test_shell");
    fs::copy(source_path("tests/pages/app"), home_ + "/page", fs::copy_options::recursive);
    run("chown -R " + user_ + ": " + home_ + " && chmod 700 " + home_);
    // It ends with the user's other processes in TearDown.
    const std::string bus = run("/usr/sbin/runuser -u " + user_ + " -- dbus-daemon --session --fork --address=unix:path=" +
                                home_ + "/bus --print-pid=1");
    ASSERT_FALSE(bus.empty()) << "no session bus for " << user_;
  }

  void TearDown() override {
    if (user_.empty() || home_.empty()) return;
    // The bus, what it started and anything else of the user's.
    run("pkill -KILL -u " + user_ + " 2>/dev/null; sleep 0.2");
    std::error_code error;
    fs::remove_all(home_, error);
    run("userdel " + user_ + " 2>/dev/null");
  }

  std::vector<std::string> as_user(std::vector<std::string> argv) const {
    std::vector<std::string> all{"/usr/sbin/runuser", "-u", user_, "--", "/usr/bin/env",
                                 "HOME=" + home_, "XDG_RUNTIME_DIR=" + home_, "XDG_DATA_HOME=" + home_ + "/data",
                                 "XDG_CACHE_HOME=" + home_ + "/cache", "XDG_CONFIG_HOME=" + home_ + "/config",
                                 "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home_ + "/bus"};
    all.insert(all.end(), argv.begin(), argv.end());
    return all;
  }

  std::string user_;
  std::string uid_;
  std::string home_;
};

TEST_F(NormalUser, TheWebContentRunsConfinedAndThePageWorks) {
  ChildProcess shell(as_user({home_ + "/quorva_test_shell", "--start-url", "index.html", "--assets-dir", home_ + "/page"}));
  ASSERT_TRUE(shell.wait_for("page loaded ", 30s)) << shell.raw_stderr_text();
  shell.send("eval __QUORVA_INTERNALS__.invoke('plugin:app|version').then((v) => __quorvaNative.post('test', "
             "'version ' + v))");
  EXPECT_TRUE(shell.wait_for("page version 1.0.0", 10s)) << shell.raw_stderr_text();

  const auto web = web_content_process(shell.pid());
  ASSERT_TRUE(web) << "no web content process";
  const std::string pid = std::to_string(*web);
  EXPECT_EQ(status_field(pid, "Uid"), uid_);
  // A system call filter, and user, process and network namespaces of its own.
  EXPECT_EQ(status_field(pid, "Seccomp"), "2");
  for (const char* kind : {"user", "pid", "net"}) EXPECT_NE(namespace_of(pid, kind), namespace_of("self", kind)) << kind;

  shell.send("exit 0");
  EXPECT_EQ(shell.wait_exit(20s), 0);
  // Not even the notice of a sandbox turned off.
  EXPECT_EQ(shell.raw_stderr_text(), "");
}

}  // namespace
}  // namespace quorva::testing
