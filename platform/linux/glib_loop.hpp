#pragma once
// The main thread's event loop on GLib's default main context, and the task
// pool. Both engines run this loop: GTK's own loop is GLib's, and Qt runs the
// default context through its GLib event dispatcher.
#include <atomic>
#include <deque>
#include <functional>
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
class GlibLoop final : public EventLoop {
 public:
  GlibLoop() : main_thread_(std::this_thread::get_id()) {}

  void post(Task task) override {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    queue_.push_back(std::move(task));
    if (scheduled_) return;
    scheduled_ = true;
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &GlibLoop::drain, this, nullptr);
    g_source_attach(source, nullptr);
    g_source_unref(source);
  }

  bool is_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

  std::unique_ptr<Timer> start_timer(std::chrono::milliseconds delay, Task task) override {
    return start_glib_timer(delay, std::move(task));
  }

  void quit(int status) override {
    status_ = status;
    quit_requested_ = true;
    std::lock_guard lock(mutex_);
    if (loop_) g_main_loop_quit(loop_);
  }

  int run(std::function<void()> on_ready) {
    {
      std::lock_guard lock(mutex_);
      loop_ = g_main_loop_new(nullptr, FALSE);
    }
    post(std::move(on_ready));
    if (!quit_requested_) g_main_loop_run(loop_);
    std::lock_guard lock(mutex_);
    ended_ = true;
    queue_.clear();
    g_main_loop_unref(std::exchange(loop_, nullptr));
    return status_;
  }

 private:
  static gboolean drain(gpointer self_ptr) {
    auto* self = static_cast<GlibLoop*>(self_ptr);
    std::deque<Task> tasks;
    {
      std::lock_guard lock(self->mutex_);
      tasks.swap(self->queue_);
      self->scheduled_ = false;
    }
    for (auto& task : tasks) task();
    return G_SOURCE_REMOVE;
  }

  std::thread::id main_thread_;
  std::mutex mutex_;
  std::deque<Task> queue_;
  bool scheduled_ = false;
  bool ended_ = false;
  GMainLoop* loop_ = nullptr;
  std::atomic<int> status_{0};
  std::atomic<bool> quit_requested_{false};
};

}  // namespace quorva::platform::linux_backend
