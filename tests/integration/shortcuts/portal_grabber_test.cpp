// The desktop-portal hot-key grabber against a test portal on the private
// session bus (test_portal.py), which binds, refuses and fires shortcuts when
// the test asks.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/activation_token.hpp"
#include "platform/linux/hotkeys_portal.hpp"
#include "tests/integration/support/process.hpp"

namespace quorva::testing {
namespace {

using platform::HotKey;
using platform::HotKeyState;

// The default main context, run by the test's own thread.
class MainContextLoop final : public platform::EventLoop {
 public:
  // Each task is moved to the heap because it must outlive this call; it runs when the test next
  // iterates the default context, as spin_until does. The destroy callback frees it.
  // G_PRIORITY_DEFAULT keeps it from waiting behind other sources, as it would at the usual idle
  // priority.
  void post(platform::Task task) override {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<platform::Task*>(data))();
          // Makes the source one-shot: GLib removes it after this run and then calls the destroy
          // callback that deletes the task.
          return G_SOURCE_REMOVE;
        },
        new platform::Task(std::move(task)), [](gpointer data) { delete static_cast<platform::Task*>(data); });
  }
  bool is_main_thread() const override { return std::this_thread::get_id() == main_; }
  void quit(int) override {}
  // These tests start no timers.
  std::unique_ptr<platform::Timer> start_timer(std::chrono::milliseconds, platform::Task) override {
    // A plain base-class timer instead of null; the task is dropped and never runs.
    return std::make_unique<platform::Timer>();
  }

 private:
  // Taken at construction, so the loop must be created on the thread that will run the context.
  std::thread::id main_ = std::this_thread::get_id();
};

const HotKey kCtrlShiftR{platform::kHotKeyControl | platform::kHotKeyShift, "KeyR"};

// Equality covers all three fields, so comparing vectors of these also checks the order of events
// and which of them carried a token.
struct Seen {
  HotKey key;
  HotKeyState state;
  std::optional<std::string> token;  // the activation token while the event was handled
  friend bool operator==(const Seen&, const Seen&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Seen.
void PrintTo(const Seen& s, std::ostream* os) {
  *os << s.key.code << "/" << s.key.modifiers << (s.state == HotKeyState::Pressed ? " Pressed" : " Released")
      << " token " << s.token.value_or("(none)");
}

// Returns only after the portal prints "ready" or 10 seconds pass, so a grabber made next doesn't
// race its start. A timeout is recorded with EXPECT, since ASSERT can't be used in a function that
// returns a value.
std::unique_ptr<ChildProcess> start_portal(std::vector<std::string> args = {}) {
  std::vector<std::string> argv{"/usr/bin/python3", source_path("tests/integration/shortcuts/test_portal.py")};
  argv.insert(argv.end(), args.begin(), args.end());
  auto portal = std::make_unique<ChildProcess>(argv);
  EXPECT_TRUE(portal->wait_for("ready", 10s)) << portal->stderr_text();
  return portal;
}

class PortalGrabber : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body.
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "needs the private session bus";
  }

  // Returns null after recording a failure, so tests assert the result before using it. The
  // callback captures this fixture, which outlives a grabber held in a test's local variable.
  std::unique_ptr<platform::HotKeyGrabber> make() {
    auto made = platform::linux_backend::make_portal_hotkey_grabber(loop, [this](const HotKey& key, HotKeyState state) {
      // The token has to be taken inside the callback, as it is there only while the event is
      // handled.
      seen.push_back({key, state, platform::linux_backend::take_activation_token()});
    });
    EXPECT_TRUE(made) << made.error().message;
    return made ? std::move(*made) : nullptr;
  }

  // Asks the portal to fire, then runs the main context until `count` events
  // have arrived, and a little longer to catch any extra one.
  std::vector<Seen> fire(const std::vector<std::string>& commands, std::size_t count,
                         std::chrono::milliseconds timeout = 5s) {
    // Each call reports only its own events, not those of an earlier one.
    seen.clear();
    for (const auto& c : commands) portal->send(c);
    spin_until([&] { return seen.size() >= count; }, timeout);
    // The predicate is never true, so this runs for the full 200 ms.
    spin_until([] { return false; }, 200ms);
    return seen;
  }

  // Iterates without blocking, so the deadline is still checked when no event comes. A timeout
  // isn't reported; callers judge by what arrived.
  void spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < end)
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
  }

  MainContextLoop loop;
  std::vector<Seen> seen;
  // Null until a test assigns it; fire() needs it set. As a fixture member it is still running
  // when a test's local grabber is destroyed.
  std::unique_ptr<ChildProcess> portal;
};

TEST_F(PortalGrabber, BindsTheTriggerAndReportsPressAndReleaseWithTheToken) {
  portal = start_portal();
  auto grabber = make();
  ASSERT_TRUE(grabber);
  ASSERT_TRUE(grabber->grab(kCtrlShiftR));
  // The line reads "bound", the session, the key's name, then the trigger. The session is cut out
  // below from offset 6, the length of "bound ", up to the next space.
  auto bound = portal->wait_for("bound ", 5s);
  ASSERT_TRUE(bound);
  EXPECT_TRUE(bound->ends_with(" Control+Shift+KeyR CTRL+SHIFT+r")) << *bound;

  // A repeated press while held counts once; the token is there only while the
  // press is handled.
  EXPECT_EQ(fire({"activate CTRL+SHIFT+r token-1", "activate CTRL+SHIFT+r token-2", "deactivate CTRL+SHIFT+r"}, 2),
            (std::vector<Seen>{{kCtrlShiftR, HotKeyState::Pressed, "token-1"},
                               {kCtrlShiftR, HotKeyState::Released, std::nullopt}}));
  // Nothing is left over once the events have been handled.
  EXPECT_EQ(platform::linux_backend::take_activation_token(), std::nullopt);
  EXPECT_EQ(fire({"activate CTRL+SHIFT+r", "deactivate CTRL+SHIFT+r"}, 2),
            (std::vector<Seen>{{kCtrlShiftR, HotKeyState::Pressed, std::nullopt},
                               {kCtrlShiftR, HotKeyState::Released, std::nullopt}}))
      << "a press without a token";

  // Taking the key back closes its session: the portal fires nothing more.
  std::string session = bound->substr(6, bound->find(' ', 6) - 6);
  ASSERT_TRUE(grabber->ungrab(kCtrlShiftR));
  EXPECT_TRUE(portal->wait_for("closed " + session, 5s));
  // No event should come, so the count of 1 is never reached and this takes about 700 ms: the 500
  // ms timeout plus the extra 200 ms.
  EXPECT_TRUE(fire({"activate CTRL+SHIFT+r"}, 1, 500ms).empty());
}

TEST_F(PortalGrabber, EachKeyHasItsOwnSessionAndEndingTheGrabberClosesThem) {
  portal = start_portal();
  auto grabber = make();
  ASSERT_TRUE(grabber);
  const HotKey f13{platform::kHotKeySuper | platform::kHotKeyAlt, "F13"};
  ASSERT_TRUE(grabber->grab(kCtrlShiftR));
  ASSERT_TRUE(grabber->grab(f13));
  // Both keys are bound, but only F13 may report.
  EXPECT_EQ(fire({"activate ALT+LOGO+F13", "deactivate ALT+LOGO+F13"}, 2),
            (std::vector<Seen>{{f13, HotKeyState::Pressed, std::nullopt}, {f13, HotKeyState::Released, std::nullopt}}));
  grabber.reset();
  // One wait for each of the two grabbed keys.
  EXPECT_TRUE(portal->wait_for("closed ", 5s));
  EXPECT_TRUE(portal->wait_for("closed ", 5s));
}

TEST_F(PortalGrabber, AShortcutTheUserRefusesOrLeavesUnboundIsNotRegistered) {
  portal = start_portal({"--cancel", "CTRL+ALT+j", "--leave-unbound", "CTRL+ALT+l"});
  auto grabber = make();
  ASSERT_TRUE(grabber);
  for (std::string code : {"KeyJ", "KeyL"}) {
    auto refused = grabber->grab({platform::kHotKeyControl | platform::kHotKeyAlt, code});
    ASSERT_FALSE(refused) << code;
    // Cancelling and leaving unbound give the same message, so callers can't tell them apart.
    EXPECT_EQ(refused.error().message, "Unable to register hotkey: RegisterEventHotKey failed for " + code);
    EXPECT_TRUE(portal->wait_for("closed ", 5s)) << "the session of a refused " << code << " is closed";
  }
  // This key has no trigger (portal_trigger gives an empty string for it), hence a different
  // message from a refusal.
  auto unknown = grabber->grab({0, "IntlRo"});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Unable to register hotkey: Unknown scancode for IntlRo");
  EXPECT_TRUE(grabber->grab(kCtrlShiftR)) << "others still bind";
}

TEST_F(PortalGrabber, WithoutAPortalThereIsNoGrabber) {
  // No portal was started, and make() isn't used because it would record the expected failure as
  // an error.
  auto made = platform::linux_backend::make_portal_hotkey_grabber(loop, [](const HotKey&, HotKeyState) {});
  EXPECT_FALSE(made);
}

// Modifiers come out as CTRL, ALT, SHIFT, LOGO whatever order the flags are given in. The keysym
// is the unshifted one: Shift with Digit1 still ends in "1". A key without a known keysym gives an
// empty string.
TEST(PortalTrigger, NamesModifiersAndTheKeysym) {
  struct Case {
    HotKey key;
    std::string trigger;
  };
  const Case cases[] = {
      {kCtrlShiftR, "CTRL+SHIFT+r"},
      {{platform::kHotKeySuper | platform::kHotKeyAlt | platform::kHotKeyShift | platform::kHotKeyControl, "Digit1"},
       "CTRL+ALT+SHIFT+LOGO+1"},
      {{0, "MediaPlayPause"}, "XF86AudioPlay"},
      {{platform::kHotKeyAlt, "F24"}, "ALT+F24"},
      {{platform::kHotKeyControl, "Slash"}, "CTRL+slash"},
      {{0, "IntlRo"}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::linux_backend::portal_trigger(c.key), c.trigger) << c.key.code;
}

}  // namespace
}  // namespace quorva::testing
