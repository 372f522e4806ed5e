#pragma once
#include <functional>

namespace quorva::platform {

using Task = std::function<void()>;

// The main thread's event loop. Everything that touches the OS runs on it;
// other threads reach it with post().
class EventLoop {
 public:
  virtual ~EventLoop() = default;
  // Queues a task for the main thread; tasks posted from one thread run in the
  // order posted. Safe from any thread, also after the loop has ended (the task
  // is then dropped).
  virtual void post(Task task) = 0;
  virtual bool is_main_thread() const = 0;
  // Asks the loop to end; run() then returns `status`. Safe from any thread.
  virtual void quit(int status) = 0;
};

// A small pool of worker threads for Commands that run as tasks.
class TaskPool {
 public:
  virtual ~TaskPool() = default;
  virtual void spawn(Task task) = 0;
};

}  // namespace quorva::platform
