#pragma once
// Helpers for tests that run the shell as a child process under the headless
// desktop: spawn it with pipes, talk to it line by line, and run X tools.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorva::testing {

using namespace std::chrono_literals;

class ChildProcess {
 public:
  // Starts `argv` with stdin and stdout as pipes and stderr to a file.
  explicit ChildProcess(std::vector<std::string> argv);
  ~ChildProcess();  // kills the child if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int pid() const { return pid_; }
  void send(const std::string& line);
  void close_stdin();
  // The next line of standard output, or nothing after `timeout` or at its end.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // Reads lines until one starts with `prefix`; returns it (and keeps the others
  // in lines()). Nothing after `timeout`.
  std::optional<std::string> wait_for(const std::string& prefix, std::chrono::milliseconds timeout = 20s);
  // Sends a command and waits for its answer line starting with `answer`.
  std::optional<std::string> ask(const std::string& command, const std::string& answer,
                                 std::chrono::milliseconds timeout = 10s);
  // Waits for the child to end: its exit status, or nothing after `timeout`.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  bool running();
  // Standard error, less the one line an engine writes when it must run without
  // its sandbox (as root); raw_stderr_text() keeps it.
  std::string stderr_text() const;
  std::string raw_stderr_text() const;
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  int pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string err_path_;
  std::string buffer_;
  std::vector<std::string> lines_;
  std::optional<int> status_;
};

// The engine the shells under test were built with ("webkitgtk" or "qtwebengine").
std::string_view test_engine();
bool engine_is(std::string_view name);

// The notice an engine writes on standard error when it runs as root without
// its sandbox, for `product` ("QUORVA"); empty where the engine has none.
std::string engine_root_notice(const std::string& product = "QUORVA");

// The web content (renderer) process among the descendants of `shell_pid`,
// whichever engine the shell runs, or nothing.
std::optional<int> web_content_process(int shell_pid);

// Runs a shell command; its standard output.
std::string run(const std::string& command);

// Polls `condition` every 50 ms until it holds or `timeout` passes.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 10s);

// Where the test programs live (set by CMake).
std::string build_path(const std::string& relative);
std::string source_path(const std::string& relative);

// X window facts by window id (xwininfo, xprop).
struct XWindowInfo {
  int width = 0, height = 0;
  bool viewable = false;
};
std::optional<XWindowInfo> x_window_info(const std::string& id);
// The id of the top-level window named exactly `title` that belongs to `pid`, once it exists.
std::optional<std::string> find_window(int pid, const std::string& title, std::chrono::milliseconds timeout = 20s);
std::string active_window();

}  // namespace quorva::testing
