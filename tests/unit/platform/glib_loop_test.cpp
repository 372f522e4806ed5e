// The main-thread loop on GLib's default context: a quit is never lost, whether
// it comes before the loop runs, from a task inside it or from another thread
// while the loop is starting.
#include "platform/linux/glib_loop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace quorva::platform::linux_backend {
namespace {

using namespace std::chrono_literals;

TEST(GlibLoop, AQuitBeforeTheLoopRunsEndsItAtOnceWithItsStatus) {
  GlibLoop loop;
  loop.quit(3);
  bool ready = false;
  EXPECT_EQ(loop.run([&] { ready = true; }), 3);
  EXPECT_FALSE(ready);
}

TEST(GlibLoop, TheFirstQuitDecidesTheStatus) {
  GlibLoop loop;
  EXPECT_EQ(loop.run([&] {
    loop.quit(0);
    loop.quit(101);
  }),
            0);
}

// A loop that ended before it ran leaves nothing on the default context: the
// next loop runs without touching it.
TEST(GlibLoop, ALoopEndedBeforeItRanLeavesNothingBehind) {
  {
    auto ended = std::make_unique<GlibLoop>();
    ended->quit(1);
    ended->post([] { FAIL() << "a task of an ended loop ran"; });
    EXPECT_EQ(ended->run([] { FAIL() << "the ready task of an ended loop ran"; }), 1);
  }
  GlibLoop next;
  EXPECT_EQ(next.run([&] { next.quit(2); }), 2);
}

TEST(GlibLoop, AQuitFromATaskOrAnotherThreadEndsTheRunningLoop) {
  {
    GlibLoop loop;
    EXPECT_EQ(loop.run([&] { loop.post([&] { loop.quit(4); }); }), 4);
  }
  {
    GlibLoop loop;
    std::thread other;
    EXPECT_EQ(loop.run([&] { other = std::thread([&] { loop.quit(5); }); }), 5);
    other.join();
  }
}

// Another thread quits just as run() starts, at a spread of moments around the
// loop's start. A lost quit would leave the loop running; a watchdog then ends
// it with a second quit and the round counts as lost.
TEST(GlibLoop, AQuitFromAnotherThreadAsTheLoopStartsIsNeverLost) {
  constexpr int kRounds = 400;
  int lost = 0;
  for (int round = 0; round < kRounds && lost == 0; ++round) {
    GlibLoop loop;
    std::barrier start(2);
    std::atomic<bool> returned{false};
    std::thread quitter([&] {
      start.arrive_and_wait();
      const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(round * 100);
      while (std::chrono::steady_clock::now() < until) {
      }
      loop.quit(round);
    });
    auto watchdog = std::async(std::launch::async, [&] {
      const auto until = std::chrono::steady_clock::now() + 5s;
      while (!returned && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
      if (returned) return false;
      loop.quit(round);
      return true;
    });
    start.arrive_and_wait();
    const int status = loop.run([] {});
    returned = true;
    quitter.join();
    if (watchdog.get()) ++lost;
    EXPECT_EQ(status, round);
  }
  EXPECT_EQ(lost, 0) << "a quit that came as the loop started was lost";
}

}  // namespace
}  // namespace quorva::platform::linux_backend
