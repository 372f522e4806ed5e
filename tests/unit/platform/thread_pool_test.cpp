#include "platform/linux/thread_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

namespace quorva::platform::linux_backend {
namespace {

using namespace std::chrono_literals;
using Pool = ThreadPool;

// Tasks that hold their worker until released.
class Gate {
 public:
  Task blocker() {
    return [this] {
      std::unique_lock lock(mutex_);
      ++inside_;
      changed_.notify_all();
      changed_.wait(lock, [this] { return open_; });
    };
  }
  bool wait_inside(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return inside_ == count; });
  }
  int inside() {
    std::lock_guard lock(mutex_);
    return inside_;
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int inside_ = 0;
  bool open_ = false;
};

TEST(TaskPool, StartsNoWorkerUntilATaskArrivesAndTasksOneAfterTheOtherShareOne) {
  Pool pool;
  EXPECT_EQ(pool.workers(), 0u);
  for (int i = 0; i < 5; ++i) {
    std::promise<void> ran;
    pool.spawn([&ran] { ran.set_value(); });
    ASSERT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);
    // The worker that ran it waits for the next one.
    for (int wait = 0; wait < 10000 && pool.idle() != 1; ++wait) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(pool.idle(), 1u);
  }
  EXPECT_EQ(pool.workers(), 1u);
}

TEST(TaskPool, BusyWorkersStartAnotherUpToTheLimitAndThenTasksWait) {
  Gate gate;
  std::atomic<int> after{0};
  {
    Pool pool;
    // Opened before the pool ends, also when an assertion leaves early.
    struct OpenAtEnd {
      Gate& gate;
      ~OpenAtEnd() { gate.open(); }
    } open_at_end{gate};
    for (unsigned i = 0; i < Pool::kThreads; ++i) pool.spawn(gate.blocker());
    ASSERT_TRUE(gate.wait_inside(Pool::kThreads)) << "blocked tasks did not all run at once";
    EXPECT_EQ(pool.workers(), Pool::kThreads);
    // The limit is reached: these wait for a free worker, and start none.
    pool.spawn([&after] { ++after; });
    pool.spawn([&after] { ++after; });
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(after.load(), 0);
    EXPECT_EQ(pool.workers(), Pool::kThreads);
    gate.open();
    // Ending the pool runs what is still queued first.
  }
  EXPECT_EQ(after.load(), 2);
  EXPECT_EQ(gate.inside(), static_cast<int>(Pool::kThreads));
}

}  // namespace
}  // namespace quorva::platform::linux_backend
