// The Qt engine's main-thread loop on a real QApplication (offscreen): a quit
// is never lost, whether it comes before the loop runs, from a task inside it
// or from another thread while the loop is starting, and the first quit's
// status is the loop's.
#include "platform/qt/qt_loop.hpp"

#include <QApplication>
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace quorva::platform::qt_engine {
namespace {

using namespace std::chrono_literals;

class QtLoopTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "qt_loop_test";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
  }
};

TEST_F(QtLoopTest, AQuitBeforeTheLoopRunsEndsItAtOnceWithItsStatus) {
  QtLoop loop;
  loop.quit(3);
  bool ready = false;
  EXPECT_EQ(loop.run([&] { ready = true; }), 3);
  EXPECT_FALSE(ready);
}

TEST_F(QtLoopTest, ALoopEndedBeforeItRanLeavesNothingBehind) {
  {
    auto ended = std::make_unique<QtLoop>();
    ended->quit(1);
    ended->post([] { FAIL() << "a task of an ended loop ran"; });
    EXPECT_EQ(ended->run([] { FAIL() << "the ready task of an ended loop ran"; }), 1);
  }
  QtLoop next;
  EXPECT_EQ(next.run([&] { next.quit(2); }), 2);
}

TEST_F(QtLoopTest, AQuitFromATaskOrAnotherThreadEndsTheRunningLoop) {
  {
    QtLoop loop;
    EXPECT_EQ(loop.run([&] { loop.post([&] { loop.quit(4); }); }), 4);
  }
  {
    QtLoop loop;
    std::thread other;
    EXPECT_EQ(loop.run([&] { other = std::thread([&] { loop.quit(5); }); }), 5);
    other.join();
  }
}

// Nothing cancels or changes an exit: of several quits, before the loop runs,
// from its tasks or from another thread, the first one's status is the one run()
// returns.
TEST_F(QtLoopTest, TheFirstQuitsStatusStands) {
  {
    QtLoop loop;
    loop.quit(6);
    loop.quit(7);
    EXPECT_EQ(loop.run([] {}), 6);
  }
  {
    QtLoop loop;
    EXPECT_EQ(loop.run([&] {
      loop.quit(8);
      loop.quit(0);
      loop.post([&] { loop.quit(9); });
    }),
              8);
  }
  {
    QtLoop loop;
    EXPECT_EQ(loop.run([&] {
      std::thread([&] { loop.quit(10); }).join();
      loop.quit(11);
    }),
              10);
  }
}

// Another thread quits just as run() starts, at a spread of moments around the
// loop's start. A lost quit would leave the loop running; a watchdog then ends
// it with a second quit and the round counts as lost.
TEST_F(QtLoopTest, AQuitFromAnotherThreadAsTheLoopStartsIsNeverLost) {
  constexpr int kRounds = 200;
  int lost = 0;
  for (int round = 0; round < kRounds && lost == 0; ++round) {
    QtLoop loop;
    std::barrier start(2);
    std::atomic<bool> returned{false};
    std::thread quitter([&] {
      start.arrive_and_wait();
      const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds(round * 200);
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
}  // namespace quorva::platform::qt_engine
