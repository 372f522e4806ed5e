/*
 * Runs programs for the integration tests and observes them from outside, through pipes, /proc and
 * the X command-line tools. ChildProcess spawns a program with stdin and stdout on pipes and
 * stderr in a temporary file. Its send writes a line, and wait_for and ask build on read_line,
 * which cuts the output into lines. A line that wait_for passes over is not handed out again, so
 * callers have to wait for answers in the order in which they come. The free functions run shell
 * commands, poll conditions and look up windows and processes.
 */
#include "tests/integration/support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

// The environment every shell a test starts inherits: the engine's name (for
// the cases where engines differ) and the sanitizer options of the shells.
const bool kEnvironmentSet = [] {
  // This runs while the program's globals are initialized, before main, so the variables are set
  // before a test spawns anything.
  setenv("QUORVA_ENGINE", QUORVA_TEST_ENGINE, 1);
  const std::string assignment = QUORVA_TEST_ENVIRONMENT;
  // Splits at the first '=' only, because the value may contain more: "A=b=1" sets A to "b=1".
  // Text without '=' sets nothing.
  if (auto eq = assignment.find('='); eq != std::string::npos)
    setenv(assignment.substr(0, eq).c_str(), assignment.substr(eq + 1).c_str(), 1);
  return true;
}();

}  // namespace

namespace quorva::testing {

ChildProcess::ChildProcess(std::vector<std::string> argv) {
  int in_pipe[2], out_pipe[2];
  // Close-on-exec keeps these descriptors out of spawned programs; the copies made by dup2 below
  // stay open. A child that inherited the write end of its own stdin would not see end of input
  // after close_stdin.
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) return;
  char tmpl[] = "/tmp/quorva-stderr.XXXXXX";
  // A file, unlike a pipe, cannot fill up and block the child, and its text can be read again and
  // again.
  int err_fd = mkstemp(tmpl);
  err_path_ = tmpl;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  // posix_spawn does not search PATH, so the first argument has to be a path.
  if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop the child's ends. With its own copy of the write end open, read_line
  // would get no end of file when the child exits.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_fd);
  in_ = in_pipe[1];
  out_ = out_pipe[0];
  // Writing to a child that has gone then gives an error in send instead of killing the test
  // program.
  signal(SIGPIPE, SIG_IGN);
}

ChildProcess::~ChildProcess() {
  // The check also keeps a failed spawn away from kill, where a pid of -1 means every process the
  // user may signal.
  if (running()) {
    kill(pid_, SIGTERM);
    if (!wait_exit(3s)) {
      kill(pid_, SIGKILL);
      wait_exit(3s);
    }
  }
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
  if (!err_path_.empty()) unlink(err_path_.c_str());
}

void ChildProcess::send(const std::string& line) {
  std::string text = line + "\n";
  if (in_ >= 0 && write(in_, text.data(), text.size()) < 0) { /* the child is gone; reads will tell */ }
}

void ChildProcess::close_stdin() {
  if (in_ >= 0) close(in_);
  // Makes later sends do nothing and keeps the destructor from closing the descriptor twice.
  in_ = -1;
}

std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // A read can end in the middle of a line. After "ok\nsta" this returns "ok" and keeps "sta"
    // until the rest arrives. The buffer is checked before the clock, so a line already read is
    // returned even with no time left.
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      lines_.push_back(line);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || out_ < 0) return std::nullopt;
    pollfd pfd{out_, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char chunk[4096];
    ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

std::optional<std::string> ChildProcess::wait_for(const std::string& prefix, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto line = read_line(left);
    if (!line) return std::nullopt;
    if (line->starts_with(prefix)) return line;
  }
}

std::optional<std::string> ChildProcess::ask(const std::string& command, const std::string& answer,
                                             std::chrono::milliseconds timeout) {
  send(command);
  return wait_for(answer, timeout);
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds timeout) {
  // waitpid reports an exit only once, so the status is kept for later calls.
  if (status_) return status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // A death by signal is given as shells do: SIGKILL, signal 9, becomes 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    if (r < 0) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
  return std::nullopt;
}

bool ChildProcess::running() { return pid_ > 0 && !status_ && !wait_exit(0ms); }

std::string ChildProcess::raw_stderr_text() const {
  std::ifstream in(err_path_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string ChildProcess::stderr_text() const {
  auto text = raw_stderr_text();
  // The notice is the first thing the shell writes, before any of its own lines.
  auto newline = text.find('\n');
  // Only the first line can be removed, and only when this engine and user are expected to cause
  // the notice. In other cases it stays in the text, where a test can see it.
  if (newline != std::string::npos &&
      std::string_view(text).substr(0, newline).ends_with(": running as root, so the web engine's sandbox is off") &&
      !engine_root_notice().empty())
    text.erase(0, newline + 1);
  return text;
}

std::string_view test_engine() { return QUORVA_TEST_ENGINE; }
bool engine_is(std::string_view name) { return test_engine() == name; }

std::string engine_root_notice(const std::string& product) {
  if (!engine_is("qtwebengine") || geteuid() != 0) return {};
  return product + ": running as root, so the web engine's sandbox is off\n";
}

std::optional<int> web_content_process(int shell_pid) {
  // Walks the process tree below the shell: WebKit's web process is a child
  // named WebKitWebProcess, the other engine's renderer a grandchild (below its
  // zygote) started with --type=renderer (its command line is rewritten as one
  // string, so the flag is not always followed by a NUL).
  auto read = [](const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  std::vector<std::pair<int, int>> parents;  // (pid, ppid)
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const auto name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto stat = read(entry.path().string() + "/stat");
    // The process name stands in parentheses and may itself contain spaces or ')'. Searching from
    // the end copes with that: "42 (a) b) S 7" leaves "S 7", the state and the parent. A process
    // that has ended meanwhile gives no text and is skipped.
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    int ppid = 0;
    if (rest >> state >> ppid) parents.emplace_back(std::stoi(name), ppid);
  }
  // Goes down one generation at a time, so the match closest to the shell is returned.
  std::vector<int> frontier{shell_pid};
  while (!frontier.empty()) {
    std::vector<int> next;
    for (auto [pid, ppid] : parents) {
      if (std::find(frontier.begin(), frontier.end(), ppid) == frontier.end()) continue;
      auto comm = read("/proc/" + std::to_string(pid) + "/comm");
      auto cmdline = read("/proc/" + std::to_string(pid) + "/cmdline");
      // Linux cuts this name to 15 characters, so the last "s" of WebKitWebProcess is missing
      // here.
      if (comm.starts_with("WebKitWebProces") || cmdline.find("--type=renderer") != std::string::npos)
        return pid;
      next.push_back(pid);
    }
    frontier = std::move(next);
  }
  return std::nullopt;
}

// Returns standard output only. The exit status is dropped, and a command that cannot be started
// gives the same empty text as one that prints nothing.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf;
  while (auto n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
  pclose(p);
  return out;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Checked before the clock, so the condition runs at least once, and once more after the last
    // sleep.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
}

std::string build_path(const std::string& relative) { return std::string(QUORVA_BUILD_DIR) + "/" + relative; }
std::string source_path(const std::string& relative) { return std::string(QUORVA_SOURCE_DIR) + "/" + relative; }

std::optional<XWindowInfo> x_window_info(const std::string& id) {
  std::string text = run("xwininfo -id " + id + " 2>/dev/null");
  if (text.empty()) return std::nullopt;
  XWindowInfo info;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Capital W matters, since xwininfo also prints a "Border width:" line. stoi skips the space
    // after the colon.
    if (auto at = line.find("Width:"); at != std::string::npos) info.width = std::stoi(line.substr(at + 6));
    if (auto at = line.find("Height:"); at != std::string::npos) info.height = std::stoi(line.substr(at + 7));
    if (line.find("Map State: IsViewable") != std::string::npos) info.viewable = true;
  }
  return info;
}

std::optional<std::string> find_window(int pid, const std::string& title, std::chrono::milliseconds timeout) {
  std::optional<std::string> found;
  eventually(
      [&] {
        // --all makes both the pid and the name count, where xdotool would otherwise accept
        // either. The title is used as a regular expression inside single quotes, so special
        // characters in it have their meaning there.
        std::istringstream ids(run("xdotool search --all --pid " + std::to_string(pid) + " --name '^" + title +
                                   "$' 2>/dev/null"));
        std::string id;
        while (ids >> id) {
          // GTK also makes unmapped helper windows; the top level has WM_STATE.
          if (run("xprop -id " + id + " WM_STATE 2>/dev/null").find("WM_STATE(WM_STATE)") != std::string::npos) {
            found = id;
            return true;
          }
        }
        return false;
      },
      timeout);
  return found;
}

std::string active_window() {
  // Without an active window the text is empty. The newline is cut off so that the id can be
  // compared with one from find_window.
  std::string text = run("xdotool getactivewindow 2>/dev/null");
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace quorva::testing
