#pragma once
#include <chrono>
#include <functional>
#include <memory>

namespace quorva::platform {

using Task = std::function<void()>;

// A task waiting to run after a delay; dropping the handle cancels it.
class Timer {
 public:
  virtual ~Timer() = default;
};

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
  // Runs `task` once on the main thread after `delay`, unless the returned
  // handle has been dropped by then. Dropping the handle from inside the task
  // is allowed. Main thread.
  virtual std::unique_ptr<Timer> start_timer(std::chrono::milliseconds delay, Task task) = 0;
};

// A small pool of worker threads for Commands that run as tasks.
class TaskPool {
 public:
  virtual ~TaskPool() = default;
  virtual void spawn(Task task) = 0;
};

}  // namespace quorva::platform
