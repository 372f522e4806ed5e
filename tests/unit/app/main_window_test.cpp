// Summon and the close-hides handler on the fake window shell.
#include <gtest/gtest.h>

#include <thread>

#include "app/app.hpp"
#include "app/main_window.hpp"
#include "tests/fake/fake_backend.hpp"

namespace quorva::app {
namespace {

// The checks run while the loop is up: a test sets body and calls run(), and while_running then
// looks up the main window, clears the log and enters body. Until that moment window is null, so
// only body uses it. The close handler is registered before the run, and the last test does
// without the fixture because it needs an App that has no window.
class MainWindowOps : public ::testing::Test {
 protected:
  MainWindowOps() : app(fake, [](const std::string&) {}) {
    auto config = build_config({"https://app.quorva.test/", "1.0.0", {}});
    EXPECT_TRUE(config);
    app.add_window_event_handler(handle_window_event);
    fake.while_running = [this](fake::FakeBackend&) {
      window = fake.window("main");
      fake.log.clear();
      if (body) body();
    };
    // The shared pointer keeps the configuration alive after the constructor's local is gone.
    run = [this, config = std::make_shared<const Config>(*config)] { return app.run(config, {}); };
  }

  fake::FakeBackend fake;
  App app;
  fake::FakeWindow* window = nullptr;
  std::function<void()> body;
  std::function<int()> run;
};

TEST_F(MainWindowOps, ADestroyedWindowIsNoLongerFoundAndSummonDoesNothing) {
  body = [&] {
    window->fire(platform::WindowEventKind::Destroyed);
    EXPECT_EQ(app.window("main"), nullptr);
    EXPECT_TRUE(app.window_labels().empty());
    // Cleared again so that an empty log below speaks for summon() alone.
    fake.log.clear();
    summon(app);
    EXPECT_TRUE(fake.log.empty());
    fake.loop().quit(0);
  };
  EXPECT_EQ(run(), 0);
}

TEST_F(MainWindowOps, SummonSendsShowUnminimizeSetFocusInOrder) {
  body = [&] {
    window->minimize();
    fake.log.clear();
    summon(app);
    EXPECT_EQ(fake.log, (std::vector<std::string>{"show main", "unminimize main", "set_focus main"}));
    EXPECT_TRUE(window->is_visible());
    EXPECT_FALSE(window->is_minimized());
    EXPECT_TRUE(window->is_focused());
  };
  run();
}

TEST_F(MainWindowOps, SummonFromAnotherThreadIsQueuedInOrder) {
  body = [&] {
    window->hide();
    fake.log.clear();
    // Joined before the check, so summon() has already returned and the empty log means its
    // operations are waiting in the loop.
    std::thread([&] { summon(app); }).join();
    EXPECT_TRUE(fake.log.empty()) << "window operations ran off the main thread";
    // Runs the queued operations on this thread, the one the loop belongs to.
    fake.fake_loop().drain();
    EXPECT_EQ(fake.log, (std::vector<std::string>{"show main", "unminimize main", "set_focus main"}));
    EXPECT_TRUE(window->is_focused());
  };
  run();
}

TEST_F(MainWindowOps, TwoSummonsInARowLeaveTheWindowVisibleAndFocused) {
  body = [&] {
    window->hide();
    summon(app);
    // The second call finds the window already in front and must not toggle it away.
    summon(app);
    EXPECT_TRUE(window->is_visible());
    EXPECT_TRUE(window->is_focused());
  };
  run();
}

TEST_F(MainWindowOps, CloseRequestHidesAndIsRefused) {
  body = [&] {
    // fire() returns the event after the handlers have seen it, so prevent_close is their answer.
    auto event = window->fire(platform::WindowEventKind::CloseRequested);
    EXPECT_TRUE(event.prevent_close);
    EXPECT_FALSE(window->destroyed());
    EXPECT_FALSE(window->is_visible());
    EXPECT_EQ(fake.log, std::vector<std::string>{"hide main"});
    // Other events leave the window alone.
    fake.log.clear();
    window->fire(platform::WindowEventKind::Focused);
    window->fire(platform::WindowEventKind::Resized);
    EXPECT_TRUE(fake.log.empty());
  };
  run();
}

TEST(Summon, WithoutAMainWindowDoesNothing) {
  fake::FakeBackend fake;
  App app(fake, [](const std::string&) {});
  summon(app);
  // From another thread the call is queued, so the loop is drained before the log is judged.
  std::thread([&] { summon(app); }).join();
  fake.fake_loop().drain();
  EXPECT_TRUE(fake.log.empty());
}

}  // namespace
}  // namespace quorva::app
