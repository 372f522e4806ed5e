// The Summon Shortcut: registered by the Setup Step, summoning on every press.
#include <gtest/gtest.h>

#include "app/main_window.hpp"
#include "src/setup.hpp"
#include "tests/fake/fake_backend.hpp"

namespace quorva::app {
namespace {

using platform::HotKeyState;

// Names the grab at the platform level; the first test checks the same combination again through
// the service as a KeyCombination.
const platform::HotKey kControlShiftR{platform::kHotKeyControl | platform::kHotKeyShift, "KeyR"};

class SummonShortcutTest : public ::testing::Test {
 protected:
  SummonShortcutTest() {
    app.register_service(shortcuts::make_service(quorva::summon_shortcut_handler));
    app.set_setup(quorva::setup_step);
    app.add_window_event_handler(handle_window_event);
  }

  // Runs the application with `body` inside the loop; returns the exit status.
  int run(std::function<void(fake::FakeBackend&)> body) {
    backend.while_running = [body = std::move(body)](fake::FakeBackend& b) {
      body(b);
      // Ends the loop once the body returns. A failed ASSERT inside a body leaves only that
      // lambda, so the quit is still reached.
      b.loop().quit(0);
    };
    ConfigInputs inputs;
    inputs.start_url = "https://app.quorva.ai/";
    auto config = build_config(std::move(inputs));
    EXPECT_TRUE(config) << config.error().message;
    return app.run(std::make_shared<const Config>(std::move(*config)), RunPlan{});
  }

  // The window operations logged since `from`.
  std::vector<std::string> window_ops(std::size_t from) const {
    std::vector<std::string> ops;
    for (std::size_t i = from; i < backend.log.size(); ++i)
      if (backend.log[i].ends_with(" main")) ops.push_back(backend.log[i]);
    return ops;
  }

  fake::FakeBackend backend;
  std::vector<std::string> diagnostics;
  // Declared last: it takes the backend, and its callback writes to diagnostics, so both must be
  // constructed before it and destroyed after it.
  App app{backend, [this](const std::string& line) { diagnostics.push_back(line); }};
};

// Compared as a whole vector, so the order counts as well as the content.
const std::vector<std::string> kSummon = {"show main", "unminimize main", "set_focus main"};

TEST_F(SummonShortcutTest, ControlShiftRSummonsOnPressOnly) {
  std::vector<std::string> on_press, on_release;
  int status = run([&](fake::FakeBackend& b) {
    EXPECT_TRUE(b.grabbed.contains({kControlShiftR.modifiers, "KeyR"}));
    auto* service = app.service<shortcuts::ShortcutService>();
    ASSERT_NE(service, nullptr);
    EXPECT_TRUE(service->is_registered(
        shortcuts::KeyCombination::make(shortcuts::kControl | shortcuts::kShift, shortcuts::KeyCode::KeyR)));

    // Start from a minimized, hidden window so that the state checks below can't pass on the
    // window's initial state. The mark is taken afterwards, which keeps these two calls out of
    // on_press.
    b.window("main")->minimize();
    b.window("main")->hide();
    auto mark = b.log.size();
    b.hotkeys->fire(kControlShiftR, HotKeyState::Pressed);
    on_press = window_ops(mark);
    EXPECT_TRUE(b.window("main")->is_visible());
    EXPECT_FALSE(b.window("main")->is_minimized());
    EXPECT_TRUE(b.window("main")->is_focused());

    // A fresh mark leaves out the three entries of the press.
    mark = b.log.size();
    b.hotkeys->fire(kControlShiftR, HotKeyState::Released);
    on_release = window_ops(mark);
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(on_press, kSummon);
  EXPECT_TRUE(on_release.empty());
  // The app member is still alive here, so the release has to happen within run(), not in the App
  // destructor.
  EXPECT_TRUE(backend.grabbed.empty()) << "the grab is undone when the service ends";
}

TEST_F(SummonShortcutTest, APageShortcutSummonsAfterItsOwnHandler) {
  std::vector<std::string> order;
  run([&](fake::FakeBackend& b) {
    auto* service = app.service<shortcuts::ShortcutService>();
    // A combination other than Control+Shift+R, which shows that the service-wide handler summons
    // for shortcuts a page registers too.
    auto k = shortcuts::KeyCombination::make(shortcuts::kSuper | shortcuts::kShift, shortcuts::KeyCode::KeyK);
    auto page = std::make_shared<const shortcuts::ShortcutHandler>(
        [&](App&, const shortcuts::KeyCombination&, const shortcuts::ShortcutEvent& e) {
          order.push_back(e.state == shortcuts::ShortcutState::Pressed ? "page Pressed" : "page Released");
        });
    ASSERT_TRUE(service->register_shortcut(k, page));
    auto mark = b.log.size();
    b.hotkeys->fire(shortcuts::hot_key_for(k), HotKeyState::Pressed);
    for (auto& op : window_ops(mark)) order.push_back(op);
    mark = b.log.size();
    b.hotkeys->fire(shortcuts::hot_key_for(k), HotKeyState::Released);
    for (auto& op : window_ops(mark)) order.push_back(op);
  });
  // The release reaches the page handler but adds no window operations after "page Released".
  EXPECT_EQ(order, (std::vector<std::string>{"page Pressed", "show main", "unminimize main", "set_focus main",
                                             "page Released"}));
}

TEST_F(SummonShortcutTest, RefusedGrabFailsSetupWithStatus101) {
  // Keyed by key name alone, without modifiers, and set before run() because the grab is attempted
  // during setup.
  backend.fail_grab["KeyR"] = "Unable to register hotkey: RegisterEventHotKey failed for KeyR";
  bool ran = false;
  int status = run([&](fake::FakeBackend&) { ran = true; });
  EXPECT_EQ(status, 101);
  EXPECT_EQ(diagnostics,
            (std::vector<std::string>{"Failed to setup app: Unable to register hotkey: RegisterEventHotKey failed for KeyR"}));
  // The body runs only inside the loop, so an unset flag means that setup failed before the loop
  // got that far.
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace quorva::app
