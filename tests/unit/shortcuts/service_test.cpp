/*
 * These tests follow a shortcut through ShortcutService: registration grabs the key at the backend
 * and stores an entry, an OS event is matched to that entry by id, and its handler runs before the
 * app-wide one. Most use a fixture on the fake backend, which logs grabs and fires keys by hand. A
 * second, scripted backend covers what the fake does not: a loop that drops its tasks and an OS
 * that refuses an ungrab. Handlers are watched through weak pointers to see when the registry lets
 * go of them. The service must be initialised before it is used, and grabs are made on the main
 * thread.
 */
#include "shortcuts/service.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/fake/fake_backend.hpp"

namespace quorva::shortcuts {
namespace {

using platform::HotKeyState;

// Prints the id from the event rather than the one in the combination, so an event carrying the
// wrong id shows up in the compared text.
std::string describe(const KeyCombination& c, const ShortcutEvent& e) {
  return canonical_text(c) + " " + std::to_string(e.id) + (e.state == ShortcutState::Pressed ? " Pressed" : " Released");
}

const KeyCombination kCtrlK = KeyCombination::make(kControl, KeyCode::KeyK);
const KeyCombination kCtrlL = KeyCombination::make(kControl, KeyCode::KeyL);
const KeyCombination kCtrlM = KeyCombination::make(kControl, KeyCode::KeyM);
const KeyCombination kF24 = KeyCombination::make(kShift, KeyCode::F24);

// Collects calls of page handlers and of the app handler in one list, so their order can be
// checked. The application owns the service; the fixture keeps a plain pointer to it.
class ShortcutServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto owned = std::make_unique<ShortcutService>([this](app::App&, const KeyCombination& c, const ShortcutEvent& e) {
      calls.push_back("app " + describe(c, e));
    });
    service = owned.get();
    app.register_service(std::move(owned));
    ASSERT_TRUE(service->init(app));
    // init creates the grabber, and fire() goes through this pointer, so there is no use going on
    // without it.
    ASSERT_NE(backend.hotkeys, nullptr);
  }

  // Returns a shared pointer so that several shortcuts can hold one handler and a test can watch
  // it with a weak_ptr. The name is copied into the lambda because the handler outlives this call.
  SharedShortcutHandler handler(std::string name) {
    return std::make_shared<const ShortcutHandler>(
        [this, name](app::App&, const KeyCombination& c, const ShortcutEvent& e) {
          calls.push_back(name + " " + describe(c, e));
        });
  }

  void fire(const KeyCombination& c, HotKeyState state) { backend.hotkeys->fire(hot_key_for(c), state); }

  // Reduces the backend's log to grabs and ungrabs in order. Both prefixes are tested because
  // "ungrab KeyK" does not start with "grab ".
  std::vector<std::string> grabs() const {
    std::vector<std::string> out;
    for (const auto& line : backend.log)
      if (line.starts_with("grab ") || line.starts_with("ungrab ")) out.push_back(line);
    return out;
  }

  // Declared before the application that is built on it, so it is also destroyed after it.
  fake::FakeBackend backend;
  app::App app{backend, [](const std::string&) {}};
  ShortcutService* service = nullptr;
  std::vector<std::string> calls;
};

// The bits for Hyper and Caps Lock have no counterpart in a grab and are dropped. Meta comes
// through as Super because make has already replaced it.
TEST(HotKeyFor, KeepsTheFourGrabbableModifiers) {
  auto all = hot_key_for(KeyCombination::make(kControl | kAlt | kShift | kSuper | kHyper | kCapsLock, KeyCode::F13));
  EXPECT_EQ(all.modifiers, platform::kHotKeyControl | platform::kHotKeyAlt | platform::kHotKeyShift |
                               platform::kHotKeySuper);
  EXPECT_EQ(all.code, "F13");
  auto meta = hot_key_for(KeyCombination::make(kMeta, KeyCode::MediaPlayPause));
  EXPECT_EQ(meta.modifiers, platform::kHotKeySuper);
  EXPECT_EQ(meta.code, "MediaPlayPause");
  EXPECT_EQ(hot_key_for(KeyCombination::make(0, KeyCode::Escape)).modifiers, 0u);
}

// Each event calls the shortcut's own handler and then the app handler, so two events give four
// entries, with press fully handled before release.
TEST_F(ShortcutServiceTest, PressAndReleaseCallTheShortcutHandlerThenTheAppHandler) {
  ASSERT_TRUE(service->register_shortcut(kCtrlK, handler("page")));
  EXPECT_TRUE(backend.grabbed.contains({platform::kHotKeyControl, "KeyK"}));
  EXPECT_TRUE(service->is_registered(kCtrlK));

  fire(kCtrlK, HotKeyState::Pressed);
  fire(kCtrlK, HotKeyState::Released);
  const auto id = std::to_string(kCtrlK.id);
  EXPECT_EQ(calls, (std::vector<std::string>{"page control+KeyK " + id + " Pressed", "app control+KeyK " + id + " Pressed",
                                             "page control+KeyK " + id + " Released",
                                             "app control+KeyK " + id + " Released"}));
}

TEST_F(ShortcutServiceTest, ShortcutWithoutHandlerReachesOnlyTheAppHandler) {
  ASSERT_TRUE(service->register_shortcut(kCtrlK));
  fire(kCtrlK, HotKeyState::Pressed);
  EXPECT_EQ(calls, (std::vector<std::string>{"app control+KeyK " + std::to_string(kCtrlK.id) + " Pressed"}));
}

// Covers a shortcut that was never registered and one that was removed, since an event from the OS
// can still be on its way when its shortcut goes.
TEST_F(ShortcutServiceTest, EventsOfUnregisteredShortcutsReachNobody) {
  fire(kCtrlK, HotKeyState::Pressed);  // never registered
  ASSERT_TRUE(service->register_shortcut(kCtrlL, handler("page")));
  ASSERT_TRUE(service->unregister_shortcut(kCtrlL));
  fire(kCtrlL, HotKeyState::Pressed);
  // Calls the service directly, past the grabber, so the registry itself has to turn the id away,
  // whatever the fake lets through.
  service->dispatch(kCtrlL.id, ShortcutState::Pressed);
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(service->is_registered(kCtrlL));
}

// A second registration of the same keys is not answered from the registry: the OS is asked again,
// without an ungrab in between, and the new entry then takes the place of the old.
TEST_F(ShortcutServiceTest, RegisteringAgainGoesToTheOsAndReplacesTheEntry) {
  auto first = handler("first");
  std::weak_ptr<const ShortcutHandler> first_alive = first;
  // The pointer is moved in so that the test keeps no share of its own. With a copy left here, the
  // weak_ptr could not expire when the entry is replaced.
  ASSERT_TRUE(service->register_shortcut(kCtrlK, std::move(first)));
  ASSERT_TRUE(service->register_shortcut(kCtrlK, handler("second")));
  EXPECT_EQ(grabs(), (std::vector<std::string>{"grab KeyK", "grab KeyK"}));
  EXPECT_TRUE(first_alive.expired()) << "the replaced handler is released";

  fire(kCtrlK, HotKeyState::Pressed);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[0].starts_with("second "));
  EXPECT_TRUE(calls[1].starts_with("app "));
}

// The list is worked through in order and stops at the first refusal. Ctrl+K stays registered, F24
// is refused, and Ctrl+L is not attempted, which the two grabs in the log show.
TEST_F(ShortcutServiceTest, FailureKeepsTheEarlierRegistrationsAndStops) {
  backend.fail_grab["F24"] = "Unable to register hotkey: Unknown scancode for F24";
  const KeyCombination list[] = {kCtrlK, kF24, kCtrlL};
  auto result = service->register_shortcuts(list, handler("page"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Unable to register hotkey: Unknown scancode for F24");
  EXPECT_TRUE(service->is_registered(kCtrlK));
  EXPECT_FALSE(service->is_registered(kF24));
  EXPECT_FALSE(service->is_registered(kCtrlL));
  EXPECT_EQ(grabs(), (std::vector<std::string>{"grab KeyK", "grab F24"}));

  fire(kCtrlK, HotKeyState::Pressed);
  // One call from the page handler and one from the app handler: the shortcut registered before
  // the failure works fully.
  EXPECT_EQ(calls.size(), 2u);
}

// Both entries share one handler. Removing Ctrl+K drops one share and leaves the handler alive for
// Ctrl+L; replacing the entry for Ctrl+L drops the last.
TEST_F(ShortcutServiceTest, SharedHandlerLivesUntilItsLastShortcutLeaves) {
  auto shared = handler("page");
  std::weak_ptr<const ShortcutHandler> alive = shared;
  const KeyCombination both[] = {kCtrlK, kCtrlL};
  ASSERT_TRUE(service->register_shortcuts(both, std::move(shared)));

  ASSERT_TRUE(service->unregister_shortcut(kCtrlK));
  EXPECT_FALSE(alive.expired());
  fire(kCtrlL, HotKeyState::Pressed);
  EXPECT_EQ(calls.size(), 2u);

  // Replaced by a registration with another handler: the last one leaves.
  ASSERT_TRUE(service->register_shortcut(kCtrlL, handler("other")));
  EXPECT_TRUE(alive.expired());
}

// Ctrl+M was not registered and is skipped without an error or a call to the OS, so the log has a
// single ungrab. Empty lists succeed and leave the log at two lines.
TEST_F(ShortcutServiceTest, UnregisterPassesOverWhatWasNotRegistered) {
  ASSERT_TRUE(service->register_shortcut(kCtrlK));
  const KeyCombination list[] = {kCtrlM, kCtrlK};
  ASSERT_TRUE(service->unregister_shortcuts(list));
  EXPECT_EQ(grabs(), (std::vector<std::string>{"grab KeyK", "ungrab KeyK"}));
  EXPECT_TRUE(backend.grabbed.empty());
  EXPECT_TRUE(service->unregister_shortcuts({}));
  EXPECT_TRUE(service->register_shortcuts({}, nullptr));
  EXPECT_EQ(grabs().size(), 2u);
}

// Mixes entries with a shared handler and one without any, and checks three things that must go
// together: the registry, the OS grabs and the handler's lifetime.
TEST_F(ShortcutServiceTest, UnregisterAllEmptiesTheRegistry) {
  auto shared = handler("page");
  std::weak_ptr<const ShortcutHandler> alive = shared;
  const KeyCombination both[] = {kCtrlK, kCtrlL};
  ASSERT_TRUE(service->register_shortcuts(both, std::move(shared)));
  ASSERT_TRUE(service->register_shortcut(kCtrlM));
  ASSERT_TRUE(service->unregister_all());
  EXPECT_FALSE(service->is_registered(kCtrlK));
  EXPECT_FALSE(service->is_registered(kCtrlL));
  EXPECT_FALSE(service->is_registered(kCtrlM));
  EXPECT_TRUE(backend.grabbed.empty());
  EXPECT_TRUE(alive.expired());
}

// Handlers may hold things that belong to the application, so exit has to release them along with
// the grabs. After that the grabber is gone, and a late registration gets an error instead of
// reaching for it.
TEST_F(ShortcutServiceTest, ExitUngrabsEverythingAndLetsGoOfTheHandlers) {
  auto page = handler("page");
  std::weak_ptr<const ShortcutHandler> alive = page;
  ASSERT_TRUE(service->register_shortcut(kCtrlK, std::move(page)));
  ASSERT_TRUE(service->register_shortcut(kCtrlL));
  service->on_exit(app);
  EXPECT_TRUE(backend.grabbed.empty());
  EXPECT_TRUE(alive.expired());
  EXPECT_EQ(backend.hotkeys, nullptr) << "the grabber is gone";
  auto late = service->register_shortcut(kCtrlM);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message, kNotRunning);
}

// Registering from another thread posts the grab to the main thread and waits for the answer. The
// test body is the main thread, so it can hold that answer back and see what still works
// meanwhile.
TEST_F(ShortcutServiceTest, OtherThreadsWaitForTheMainThreadWithoutHoldingTheRegistry) {
  ASSERT_TRUE(service->register_shortcut(kCtrlK));
  // Starts as a failure, so the check at the end passes only if the worker has stored a success.
  Result<void> result = fail("not answered");
  std::thread worker([&] { result = service->register_shortcut(kCtrlL, handler("page")); });

  // The worker has posted its work and is waiting for the main thread.
  while (backend.fake_loop().pending() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The work is queued but has not run: the worker did not grab the key on its own thread.
  EXPECT_FALSE(backend.grabbed.contains({platform::kHotKeyControl, "KeyL"}));
  // Dispatch takes the registry lock on the main thread: the wait must not hold it.
  fire(kCtrlK, HotKeyState::Pressed);
  // Ctrl+K has no handler of its own, so just the app handler is called. If the waiting worker
  // held the registry lock, this dispatch would hang.
  EXPECT_EQ(calls.size(), 1u);

  // Runs the posted grab on this thread and so frees the worker. It has to come before join, or
  // both threads would wait for each other.
  backend.fake_loop().drain();
  worker.join();
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(backend.grabbed.contains({platform::kHotKeyControl, "KeyL"}));
  EXPECT_TRUE(service->is_registered(kCtrlL));

  // is_registered answers on any thread without the main thread.
  bool registered = false;
  // The main thread is blocked in join while the question is asked, so an answer that needed the
  // main thread would hang the test.
  std::thread([&] { registered = service->is_registered(kCtrlL); }).join();
  EXPECT_TRUE(registered);
}

// A window shell with a loop that can drop every posted task (as the real one does
// once it has ended) and a grabber that can refuse to let go of a key.
class ScriptedLoop final : public platform::EventLoop {
 public:
  // The task is destroyed without running, together with whatever it captured. A thread waiting
  // for its answer then has to notice that none will come.
  void post(platform::Task) override {}
  // The main thread is the one that constructed the loop, so a call from a std::thread takes the
  // posting path.
  bool is_main_thread() const override { return std::this_thread::get_id() == main_; }
  void quit(int) override {}
  // Drops timed tasks like posted ones.
  std::unique_ptr<platform::Timer> start_timer(std::chrono::milliseconds, platform::Task) override {
    // Callers still get a timer object to hold, but it has no task behind it.
    return std::make_unique<platform::Timer>();
  }

 private:
  std::thread::id main_ = std::this_thread::get_id();
};

// Logs each request and refuses to ungrab one chosen key. Both the log and the chosen key are
// references into the backend, so the backend must outlive the grabber, and a test can change
// either after init.
class ScriptedGrabber final : public platform::HotKeyGrabber {
 public:
  explicit ScriptedGrabber(std::vector<std::string>& log, const std::string& refuse) : log_(log), refuse_(refuse) {}
  Result<void> grab(const platform::HotKey& key) override {
    log_.push_back("grab " + key.code);
    return {};
  }
  Result<void> ungrab(const platform::HotKey& key) override {
    // Logged before the refusal, so a refused attempt also shows in the log.
    log_.push_back("ungrab " + key.code);
    if (key.code == refuse_) return fail("BadValue");
    return {};
  }

 private:
  std::vector<std::string>& log_;
  const std::string& refuse_;
};

// Supplies its own loop and grabber and passes most other calls on to an inner FakeBackend, so the
// service meets just the two behaviours under test.
class ScriptedBackend final : public platform::Backend {
 public:
  platform::EventLoop& loop() override { return loop_; }
  platform::TaskPool& tasks() override { return inner_.tasks(); }
  Result<void> init() override { return {}; }
  Result<void> register_scheme(const std::string& s, platform::SchemeOptions o, platform::SchemeHandler h) override {
    return inner_.register_scheme(s, o, std::move(h));
  }
  int run(std::function<void()> on_ready) override { return inner_.run(std::move(on_ready)); }
  platform::Probe& probe() override { return inner_.probe(); }
  Result<platform::Window*> create_window(platform::WindowSpec s, platform::WindowEventSink k) override {
    return inner_.create_window(std::move(s), std::move(k));
  }
  // The sink is not kept, so no key event can be fired through this backend; it serves tests of
  // registration and removal.
  Result<std::unique_ptr<platform::HotKeyGrabber>> make_hotkey_grabber(platform::HotKeySink) override {
    return std::unique_ptr<platform::HotKeyGrabber>(std::make_unique<ScriptedGrabber>(log, refuse_ungrab));
  }
  std::vector<platform::Monitor> monitors() const override { return inner_.monitors(); }
  platform::PointF cursor_position() const override { return inner_.cursor_position(); }
  const platform::UserFolders& user_folders() const override { return inner_.user_folders(); }
  Result<std::unique_ptr<platform::Notifier>> make_notifier(platform::NotifierSink sink) override {
    return inner_.make_notifier(std::move(sink));
  }
  bool data_file_exists(const std::string& path) const override { return inner_.data_file_exists(path); }
  Result<std::unique_ptr<platform::NetworkMonitor>> make_network_monitor(platform::NetworkSink sink) override {
    return inner_.make_network_monitor(std::move(sink));
  }
  Result<void> set_application_menu(platform::MenuItem::Ptr m) override { return inner_.set_application_menu(m); }
  platform::MenuItem::Ptr current_application_menu() const override { return inner_.current_application_menu(); }
  void set_menu_event_sink(platform::MenuEventSink s) override { inner_.set_menu_event_sink(std::move(s)); }
  Result<std::unique_ptr<platform::Tray>> create_tray(platform::TraySpec t) override {
    return inner_.create_tray(std::move(t));
  }

  // Public so that tests can read the log and choose the key to refuse; the grabber works on these
  // same two strings and lists.
  std::vector<std::string> log;
  std::string refuse_ungrab;

 private:
  fake::FakeBackend inner_;
  ScriptedLoop loop_;
};

// The worker posts its grab, the loop drops it, and the wait ends with an error instead of lasting
// forever. The shortcut must not be in the registry, since nothing was grabbed.
TEST(ShortcutServiceEnded, AWaitingThreadGetsAnErrorWhenTheLoopIsGone) {
  ScriptedBackend backend;
  app::App app(backend, [](const std::string&) {});
  // A null app handler is enough here, as no event is dispatched.
  ShortcutService service(nullptr);
  ASSERT_TRUE(service.init(app));
  Result<void> result;
  std::thread([&] { result = service.register_shortcut(kCtrlK); }).join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "receiving on a closed channel");
  EXPECT_FALSE(service.is_registered(kCtrlK));
}

// The list stops at the refusal: KeyK is ungrabbed, KeyL refused, and KeyM not tried. The registry
// is left as it was, with all three still in it, including KeyK, whose ungrab went through.
TEST(ShortcutServiceRefusedUngrab, UnregisterStopsAndLeavesTheRegistry) {
  ScriptedBackend backend;
  backend.refuse_ungrab = "KeyL";
  app::App app(backend, [](const std::string&) {});
  ShortcutService service(nullptr);
  ASSERT_TRUE(service.init(app));
  const KeyCombination three[] = {kCtrlK, kCtrlL, kCtrlM};
  ASSERT_TRUE(service.register_shortcuts(three, nullptr));

  auto result = service.unregister_shortcuts(three);
  ASSERT_FALSE(result);
  // The message names the combination in its debug form; the reason given by the grabber,
  // "BadValue", does not appear in it.
  EXPECT_EQ(result.error().message,
            "Failed to unregister hotkey: KeyCombination { modifiers: CONTROL, key: KeyL, id: " +
                std::to_string(kCtrlL.id) + " }");
  EXPECT_EQ(backend.log, (std::vector<std::string>{"grab KeyK", "grab KeyL", "grab KeyM", "ungrab KeyK", "ungrab KeyL"}));
  for (const auto& c : three) EXPECT_TRUE(service.is_registered(c)) << canonical_text(c);

  // unregister_all empties the registry whatever the OS answers.
  backend.log.clear();
  ASSERT_TRUE(service.register_shortcut(kCtrlL));
  // Still reports the refused KeyL as a failure, so the result says nothing about the registry,
  // which is empty afterwards.
  EXPECT_FALSE(service.unregister_all());
  for (const auto& c : three) EXPECT_FALSE(service.is_registered(c)) << canonical_text(c);
}

// Without a grabber the service cannot work, so init passes the backend's message on as its own
// failure.
TEST(ShortcutServiceSetup, GrabberFailureFailsInit) {
  fake::FakeBackend backend;
  backend.fail_hotkey_grabber = "no display";
  app::App app(backend, [](const std::string&) {});
  ShortcutService service(nullptr);
  auto result = service.init(app);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "no display");
  // After a failed init the service is in the same state as after exit: a registration is turned
  // down with kNotRunning.
  EXPECT_EQ(service.register_shortcut(kCtrlK).error().message, kNotRunning);
}

}  // namespace
}  // namespace quorva::shortcuts
