#pragma once
// The main thread's event loop under Qt: Qt's GLib event dispatcher runs GLib's
// default main context, so tasks are queued there exactly as on the GTK engine
// (one idle source drains them in order) and the session services' sources
// run alongside; the loop itself is QApplication::exec().
#include <atomic>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include <glib.h>

#include "platform/event_loop.hpp"
#include "platform/linux/glib_timer.hpp"

namespace quorva::platform::qt_engine {

class QtLoop final : public EventLoop {
 public:
  QtLoop() : main_thread_(std::this_thread::get_id()) {}
  ~QtLoop() override { drop_source(); }

  void post(Task task) override;
  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  std::unique_ptr<Timer> start_timer(std::chrono::milliseconds delay, Task task) override {
    return linux_backend::start_glib_timer(delay, std::move(task));
  }
  // Safe from any thread, and also before run(): a quit asked for before the
  // loop starts ends run() at once. The first request's status stands.
  void quit(int status) override;
  // Runs QApplication::exec() on the calling (main) thread, `on_ready` first.
  int run(std::function<void()> on_ready);

 private:
  static constexpr int kNoStatus = std::numeric_limits<int>::min();  // no quit asked for yet

  static gboolean drain(gpointer self);
  void drop_source();

  std::thread::id main_thread_;
  std::mutex mutex_;
  std::deque<Task> queue_;
  guint source_ = 0;  // the idle source that drains the queue, while one is attached
  bool ended_ = false;
  std::atomic<bool> running_{false};
  std::atomic<int> status_{kNoStatus};
};

}  // namespace quorva::platform::qt_engine
