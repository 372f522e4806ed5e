// The X11 hot-key grabber against the real X server, with real key presses.
#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/linux/hotkeys_x11.hpp"
#include "tests/integration/support/process.hpp"

// Last: the X headers define short macro names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace quorva::testing {
namespace {

using platform::HotKey;
using platform::HotKeyState;

// The default main context, run by the test's own thread.
class MainContextLoop final : public platform::EventLoop {
 public:
  // The task moves to the heap because it runs after post has returned. GLib owns it from then on
  // and calls the last function when the source goes away, whether or not the task has run. The
  // default priority keeps posted tasks from waiting behind other default-priority sources, as
  // they would at idle priority.
  void post(platform::Task task) override {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<platform::Task*>(data))();
          // Removes the source after one call, so each posted task runs once.
          return G_SOURCE_REMOVE;
        },
        new platform::Task(std::move(task)), [](gpointer data) { delete static_cast<platform::Task*>(data); });
  }
  bool is_main_thread() const override { return std::this_thread::get_id() == main_; }
  void quit(int) override {}
  // These tests start no timers.
  std::unique_ptr<platform::Timer> start_timer(std::chrono::milliseconds, platform::Task) override {
    return std::make_unique<platform::Timer>();
  }

 private:
  // Set when the loop is built, so the thread that creates it counts as the main thread.
  std::thread::id main_ = std::this_thread::get_id();
};

const HotKey kCtrlShiftR{platform::kHotKeyControl | platform::kHotKeyShift, "KeyR"};

// One call of the grabber's callback. The defaulted comparison covers key and state, so tests can
// compare whole sequences, order included.
struct Seen {
  HotKey key;
  HotKeyState state;
  friend bool operator==(const Seen&, const Seen&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Seen.
// Without it a failed comparison would print raw bytes.
void PrintTo(const Seen& s, std::ostream* os) {
  *os << s.key.code << "/" << s.key.modifiers << (s.state == HotKeyState::Pressed ? " Pressed" : " Released");
}

class X11Grabber : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "needs the headless desktop";
    grabber = make();
    ASSERT_TRUE(grabber);
  }

  // Makes one more grabber that reports into the same `seen`, so events of a second grabber would
  // show up beside those of the first. The callback holds `this`, so a grabber must not outlive
  // the fixture.
  std::unique_ptr<platform::HotKeyGrabber> make() {
    auto made = platform::linux_backend::make_x11_hotkey_grabber(
        loop, [this](const HotKey& key, HotKeyState state) { seen.push_back({key, state}); });
    // The message is evaluated only when the check fails, so error() is not called on a successful
    // result.
    EXPECT_TRUE(made) << made.error().message;
    return made ? std::move(*made) : nullptr;
  }

  // Sends keys with xdotool, then runs the main context until `count` events have
  // arrived, and a little longer to catch any extra one.
  std::vector<Seen> press(const std::string& xdotool_args, std::size_t count) {
    // Clearing first keeps events from an earlier step out of this result.
    seen.clear();
    run("xdotool " + xdotool_args);
    spin_until([&] { return seen.size() >= count; }, std::chrono::seconds(3));
    spin_until([] { return false; }, std::chrono::milliseconds(150));
    return seen;
  }
  // Sends keys that must not reach the grabber; what reached it.
  std::vector<Seen> ignored(const std::string& xdotool_args) {
    seen.clear();
    run("xdotool " + xdotool_args);
    // An event that must not come cannot be waited for, so this runs the context for the full 400
    // ms.
    spin_until([] { return false; }, std::chrono::milliseconds(400));
    return seen;
  }

  void spin_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (!done() && std::chrono::steady_clock::now() < end) {
      // The iteration does not block, so the deadline is checked even when no event comes. The
      // short sleep keeps an idle wait from using a whole core.
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  // The order of these members matters: the grabber is declared last and destroyed first, while
  // the loop and the vector it uses still exist.
  MainContextLoop loop;
  std::vector<Seen> seen;
  std::unique_ptr<platform::HotKeyGrabber> grabber;
};

std::vector<Seen> press_release(const HotKey& key) {
  return {{key, HotKeyState::Pressed}, {key, HotKeyState::Released}};
}

TEST_F(X11Grabber, ReportsOnePressAndOneRelease) {
  ASSERT_TRUE(grabber->grab(kCtrlShiftR));
  // xdotool lets go of the modifiers before the key: the release still counts.
  EXPECT_EQ(press("key ctrl+shift+r", 2), press_release(kCtrlShiftR));
  // The opposite order: here the key goes up while the modifiers are still down.
  EXPECT_EQ(press("keydown ctrl+shift+r sleep 0.2 keyup r sleep 0.1 keyup ctrl+shift", 2), press_release(kCtrlShiftR));
  // Other modifiers are another combination.
  EXPECT_TRUE(ignored("key ctrl+r").empty());
  EXPECT_TRUE(ignored("key ctrl+alt+shift+r").empty());
}

TEST_F(X11Grabber, WorksWithCapsLockAndNumLockOn) {
  ASSERT_TRUE(grabber->grab(kCtrlShiftR));
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  // Asks the server for the locked modifiers over a connection of the test's own, independent of
  // the grabber.
  auto locked = [&] {
    XkbStateRec state;
    XkbGetState(display, XkbUseCoreKbd, &state);
    return static_cast<unsigned>(state.locked_mods);
  };
  for (const char* lock : {"Caps_Lock", "Num_Lock"}) {
    SCOPED_TRACE(lock);
    unsigned before = locked();
    // The loop leaves each lock on, so the Num_Lock round already runs with Caps Lock on too.
    run(std::string("xdotool key ") + lock);
    ASSERT_NE(locked(), before) << "the lock is on";
    EXPECT_EQ(press("key ctrl+shift+r", 2), press_release(kCtrlShiftR));
  }
  EXPECT_EQ(press("key ctrl+shift+r", 2), press_release(kCtrlShiftR)) << "both locks on";
  run("xdotool key Caps_Lock key Num_Lock");
  // Locks belong to the X server and would carry over into later tests, so this checks that both
  // are off again.
  EXPECT_EQ(locked() & (LockMask | Mod2Mask), 0u);
  XCloseDisplay(display);
}

TEST_F(X11Grabber, AHeldKeyPressesOnce) {
  ASSERT_TRUE(grabber->grab(kCtrlShiftR));
  // Repeating starts after 100 ms, so the remaining 0.5 s at 50 a second gives about 25 repeats,
  // and still one press is expected. The setting is global to the server and is switched off
  // before the result is checked.
  run("xset r on r rate 100 50");
  // Held for 0.6 s at 50 repeats a second after 0.1 s: many repeats.
  auto events = press("keydown ctrl+shift+r sleep 0.6 keyup r keyup ctrl+shift", 2);
  run("xset r off");
  EXPECT_EQ(events, press_release(kCtrlShiftR));
}

TEST_F(X11Grabber, SuperAndAltAreModifiers) {
  const HotKey super_shift_k{platform::kHotKeySuper | platform::kHotKeyShift, "KeyK"};
  const HotKey alt_digit{platform::kHotKeyAlt, "Digit1"};
  ASSERT_TRUE(grabber->grab(super_shift_k));
  ASSERT_TRUE(grabber->grab(alt_digit));
  EXPECT_EQ(press("key super+shift+k", 2), press_release(super_shift_k));
  EXPECT_EQ(press("key alt+1", 2), press_release(alt_digit));
}

TEST_F(X11Grabber, AKeyAnotherClientHoldsIsRefusedUntilItLetsGo) {
  auto other = make();
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->grab(kCtrlShiftR));
  // X refuses a key grab only when a different client holds the same combination, so the refusal
  // also shows that the two grabbers are separate clients.
  auto refused = grabber->grab(kCtrlShiftR);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Unable to register hotkey: RegisterEventHotKey failed for KeyR");

  // Ending the other grabber undoes its grabs.
  other.reset();
  ASSERT_TRUE(grabber->grab(kCtrlShiftR));
  EXPECT_EQ(press("key ctrl+shift+r", 2), press_release(kCtrlShiftR));
}

TEST_F(X11Grabber, KeysWithoutAKeycodeAreUnknown) {
  for (std::string code : {"IntlRo", "Unidentified", "NumpadMemoryAdd", "NoSuchKey"}) {
    auto result = grabber->grab({0, code});
    ASSERT_FALSE(result) << code;
    EXPECT_EQ(result.error().message, "Unable to register hotkey: Unknown scancode for " + code);
  }

  // F35 has a keysym but no key in the keymap until one is given to it.
  auto missing = grabber->grab({platform::kHotKeyShift, "F35"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "Unable to register hotkey: Unknown scancode for F35");

  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  int min = 0, max = 0, per = 0;
  XDisplayKeycodes(display, &min, &max);
  KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &per);
  // Zero can stand for "none found" because X keycodes start at 8.
  int spare = 0;
  for (int kc = max; kc >= min && !spare; --kc) {
    bool empty = true;
    // The map is a flat array with `per` entries for each keycode. With min 8 and per 7, keycode
    // 10 has entries 14 to 20. A keycode is free when its whole row is NoSymbol.
    for (int col = 0; col < per; ++col) empty = empty && map[(kc - min) * per + col] == NoSymbol;
    if (empty) spare = kc;
  }
  XFree(map);
  XCloseDisplay(display);
  ASSERT_NE(spare, 0);
  run("xmodmap -e 'keycode " + std::to_string(spare) + " = F35'");
  const HotKey shift_f35{platform::kHotKeyShift, "F35"};
  // The grabber was made before the keymap changed, so this succeeds only if grab sees the new
  // mapping.
  auto found = grabber->grab(shift_f35);
  EXPECT_TRUE(found) << found.error().message;
  EXPECT_EQ(press("key shift+F35", 2), press_release(shift_f35));
  ASSERT_TRUE(grabber->ungrab(shift_f35));
  // The keymap is shared by the whole server, so the borrowed keycode is emptied again, after the
  // ungrab that still needed it.
  run("xmodmap -e 'keycode " + std::to_string(spare) + " ='");
}

TEST_F(X11Grabber, MediaKeysAndKeysSharingAKeysym) {
  const HotKey play_pause{0, "MediaPlayPause"}, play{0, "MediaPlay"}, volume_up{0, "AudioVolumeUp"};
  for (const auto& key : {play_pause, play, volume_up}) ASSERT_TRUE(grabber->grab(key)) << key.code;
  // Both names lead to the same key, so one press and release gives four events: the two presses
  // in the order of grabbing, then the two releases in that order.
  EXPECT_EQ(press("key XF86AudioPlay", 4), (std::vector<Seen>{{play_pause, HotKeyState::Pressed},
                                                              {play, HotKeyState::Pressed},
                                                              {play_pause, HotKeyState::Released},
                                                              {play, HotKeyState::Released}}));
  EXPECT_EQ(press("key XF86AudioRaiseVolume", 2), press_release(volume_up));

  // Letting go of one name keeps the grab for the other.
  ASSERT_TRUE(grabber->ungrab(play));
  EXPECT_EQ(press("key XF86AudioPlay", 2), press_release(play_pause));
  ASSERT_TRUE(grabber->ungrab(play_pause));
  EXPECT_TRUE(ignored("key XF86AudioPlay").empty());
}

TEST_F(X11Grabber, UngrabStopsEventsAndIgnoresUnknownKeys) {
  ASSERT_TRUE(grabber->grab(kCtrlShiftR));
  ASSERT_TRUE(grabber->grab(kCtrlShiftR)) << "grabbing again is allowed";
  // Grabs of one key are not counted: a single ungrab undoes both grabs above.
  ASSERT_TRUE(grabber->ungrab(kCtrlShiftR));
  EXPECT_TRUE(ignored("key ctrl+shift+r").empty());
  // Letting go of a key that is not held succeeds, even for one such as F35 that may have no
  // keycode.
  EXPECT_TRUE(grabber->ungrab(kCtrlShiftR));
  EXPECT_TRUE(grabber->ungrab({0, "F35"}));
  // Freed for other clients too.
  auto other = make();
  EXPECT_TRUE(other->grab(kCtrlShiftR));
}

TEST(X11GrabberThreads, RefusesOtherThreads) {
  MainContextLoop loop;
  auto made = platform::linux_backend::make_x11_hotkey_grabber(loop, [](const HotKey&, HotKeyState) {});
  ASSERT_TRUE(made);
  Result<void> from_worker;
  // is_main_thread is false in this worker, because the loop was built on the test's thread. The
  // join comes before the check, so the result is complete when it is read.
  std::thread([&] { from_worker = (*made)->grab(kCtrlShiftR); }).join();
  EXPECT_FALSE(from_worker);
}

}  // namespace
}  // namespace quorva::testing
