#pragma once
// The task pool: a few worker threads shared by every Command that runs as a
// task. Plain standard C++; both engines use it.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/event_loop.hpp"

namespace quorva::platform::linux_backend {

// A few worker threads, started on first use. A task that blocks holds its
// worker until it returns, so tasks never wait for long.
class ThreadPool final : public TaskPool {
 public:
  static constexpr unsigned kThreads = 4;

  ThreadPool() = default;
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  ~ThreadPool() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void spawn(Task task) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(task));
      if (threads_.empty())
        for (unsigned i = 0; i < kThreads; ++i) threads_.emplace_back([this] { work(); });
    }
    wake_.notify_one();
  }

 private:
  void work() {
    for (;;) {
      Task task;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

}  // namespace quorva::platform::linux_backend
