#pragma once
// The main thread's event loop on GLib's default main context, and the task
// pool. Both engines run this loop: GTK's own loop is GLib's, and Qt runs the
// default context through its GLib event dispatcher.
#include <atomic>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include <glib.h>

#include "platform/event_loop.hpp"
#include "platform/linux/glib_timer.hpp"
#include "platform/linux/thread_pool.hpp"

namespace quorva::platform::linux_backend {

// The main thread's queue: one GLib source drains it, so tasks run in the
// order they were posted, whichever thread posted them.
//
// The loop iterates the default context itself until a quit is asked for: the
// request is a flag, checked before every wait, and a wake-up of the context,
// so a quit is never lost, whether it comes before run(), from a task or from
// another thread while the loop is starting.
class GlibLoop final : public EventLoop {
 public:
  GlibLoop() : main_thread_(std::this_thread::get_id()) {}
  ~GlibLoop() override { drop_source(); }
  GlibLoop(const GlibLoop&) = delete;
  GlibLoop& operator=(const GlibLoop&) = delete;

  void post(Task task) override {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    queue_.push_back(std::move(task));
    if (source_) return;
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &GlibLoop::drain, this, nullptr);
    source_ = g_source_attach(source, nullptr);
    g_source_unref(source);
  }

  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

  std::unique_ptr<Timer> start_timer(std::chrono::milliseconds delay, Task task) override {
    return start_glib_timer(delay, std::move(task));
  }

  // Safe from any thread, before or while the loop runs. The first request's
  // status is the one run() returns: nothing cancels or changes an exit.
  void quit(int status) override {
    int none = kNoStatus;
    status_.compare_exchange_strong(none, status);
    g_main_context_wakeup(nullptr);
  }

  // Runs the default context on the calling (main) thread, `on_ready` first,
  // until quit() is asked for; returns its status.
  int run(std::function<void()> on_ready) {
    post(std::move(on_ready));
    while (status_ == kNoStatus) g_main_context_iteration(nullptr, TRUE);
    {
      std::lock_guard lock(mutex_);
      ended_ = true;
      queue_.clear();
    }
    drop_source();
    return status_;
  }

 private:
  static constexpr int kNoStatus = std::numeric_limits<int>::min();  // no exit status

  static gboolean drain(gpointer self_ptr) {
    auto* self = static_cast<GlibLoop*>(self_ptr);
    std::deque<Task> tasks;
    {
      std::lock_guard lock(self->mutex_);
      tasks.swap(self->queue_);
      self->source_ = 0;
    }
    for (auto& task : tasks) task();
    return G_SOURCE_REMOVE;
  }

  // The drain source, when one is attached, goes with the loop: nothing runs
  // the queue of a loop that has ended.
  void drop_source() {
    std::lock_guard lock(mutex_);
    if (source_) g_source_remove(source_);
    source_ = 0;
  }

  std::thread::id main_thread_;
  std::mutex mutex_;
  std::deque<Task> queue_;
  guint source_ = 0;  // the idle source that drains the queue, while one is attached
  bool ended_ = false;
  std::atomic<int> status_{kNoStatus};
};

}  // namespace quorva::platform::linux_backend
