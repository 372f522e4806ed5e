#pragma once
// The task pool: a few worker threads shared by every Command that runs as a
// task. Plain standard C++; both engines use it.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/event_loop.hpp"

namespace quorva::platform::linux_backend {

// At most kThreads worker threads. A worker starts only when a task arrives
// and every worker there is busy, so a shell whose page runs no Command as a
// task has none, and a few tasks one after the other share one. Workers stay
// until the pool ends. A task that blocks holds its worker until it returns,
// so tasks never wait for long.
class ThreadPool final : public TaskPool {
 public:
  static constexpr unsigned kThreads = 4;

  ThreadPool() = default;
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;
  // Runs what is queued, then ends the workers.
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
      // Each idle worker takes one queued task; more tasks than that need
      // another worker, while there may be one more.
      if (queue_.size() > idle_ && threads_.size() < kThreads) {
        threads_.emplace_back([this] { work(); });
        return;
      }
    }
    wake_.notify_one();
  }
  // How many workers have started, and how many of them wait for a task (for tests).
  std::size_t workers() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
  }
  std::size_t idle() const {
    std::lock_guard lock(mutex_);
    return idle_;
  }

 private:
  void work() {
    for (;;) {
      Task task;
      {
        std::unique_lock lock(mutex_);
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty()) return;
        task = std::move(queue_.front());
        queue_.pop_front();
      }
      task();
    }
  }
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;  // workers waiting for a task
  bool stopping_ = false;
};

}  // namespace quorva::platform::linux_backend
