/*
 * Keeps global shortcuts registered with the OS and runs their handlers. The registry maps each id
 * to its combination and handler under a mutex, while a separate list records what has been
 * grabbed from the OS. Changes are carried to the main thread, where they update both, and the
 * caller waits for the answer. A hot key event travels the other way: the grab list gives the ids,
 * and the registry gives the handlers. init() has to succeed before anything can be registered.
 */
#include "shortcuts/service.hpp"

#include <algorithm>
#include <future>
#include <string>
#include <utility>

#include "shortcuts/commands.hpp"

namespace quorva::shortcuts {
namespace {

// Modifier Set bits and the hot-key modifiers the OS grabs with.
constexpr std::pair<Modifier, platform::HotKeyModifier> kHotKeyModifiers[] = {
    {kShift, platform::kHotKeyShift},
    {kControl, platform::kHotKeyControl},
    {kAlt, platform::kHotKeyAlt},
    {kSuper, platform::kHotKeySuper},
};

}  // namespace

// Other modifier bits are dropped, so combinations with different ids can give equal hot keys.
platform::HotKey hot_key_for(const KeyCombination& combination) {
  platform::HotKey key;
  for (const auto& [bit, hot] : kHotKeyModifiers)
    if (combination.has(bit)) key.modifiers |= hot;
  key.code = key_code_name(combination.key);
  return key;
}

ShortcutService::ShortcutService(AppHandler handler) : app_handler_(std::move(handler)) {}

// After on_exit() this finds an empty list and no grabber, and does nothing more.
ShortcutService::~ShortcutService() { os_unregister_everything(); }

Result<void> ShortcutService::init(app::App& app) {
  app_ = &app;
  // The callback holds a raw `this`, so the service must stay at its address for as long as the
  // grabber can call it.
  auto grabber = app.backend().make_hotkey_grabber(
      [this](const platform::HotKey& key, platform::HotKeyState state) { on_hot_key(key, state); });
  if (!grabber) return std::unexpected(grabber.error());
  grabber_ = std::move(*grabber);
  // The page Commands, when the application carries a Page Bridge.
  return add_shortcut_family(app);
}

void ShortcutService::on_exit(app::App&) {
  os_unregister_everything();
  // Nothing can fire any more. The handlers go now, while the application is whole:
  // a page's handler ends its Channel, which reaches for the application's windows.
  std::unordered_map<std::uint32_t, Registered> taken;  // released after the lock
  // Locals are destroyed in reverse order, so declaring the lock after `taken` frees the mutex
  // before the handlers are destroyed. The other methods that collect handlers depend on the same
  // order.
  std::lock_guard lock(registry_mutex_);
  taken.swap(registry_);
}

Result<void> ShortcutService::on_main_thread(std::function<Result<void>()> work) {
  if (!app_) return fail(std::string(kNotRunning));
  auto& loop = app_->loop();
  // Posting and then waiting here would block the very thread that has to run the task.
  if (loop.is_main_thread()) return work();

  // The answer travels back through a promise. If the loop drops the task without
  // running it (it has ended), the last copy of the task answers with an error.
  struct Answer {
    std::promise<Result<void>> promise;
    // Keeps the destructor from answering a second time; set_value on a promise that already has a
    // value throws.
    bool answered = false;
    ~Answer() {
      if (!answered) promise.set_value(fail(std::string(kAnswerLost)));
    }
  };
  // A promise cannot be copied, so it is shared to keep the task copyable.
  auto answer = std::make_shared<Answer>();
  auto future = answer->promise.get_future();
  loop.post([answer, work = std::move(work)] {
    auto result = work();
    answer->answered = true;
    answer->promise.set_value(std::move(result));
  });
  // Drops the caller's own reference. With it still held, a task discarded by the loop would not
  // destroy the Answer, and the wait below would not end.
  answer.reset();
  return future.get();
}

Result<void> ShortcutService::register_shortcuts(std::span<const KeyCombination> combinations,
                                                 SharedShortcutHandler handler) {
  // A span owns nothing, so the task carries its own copy.
  std::vector<KeyCombination> list(combinations.begin(), combinations.end());
  return on_main_thread([this, list = std::move(list), handler = std::move(handler)]() -> Result<void> {
    std::vector<SharedShortcutHandler> replaced;  // released after the lock
    // Held for the whole loop, so another thread calling is_registered() sees the registry before
    // or after this change, not halfway.
    std::lock_guard lock(registry_mutex_);
    for (const auto& combination : list) {
      // An entry is written only after its grab succeeded. A refusal ends the loop and keeps the
      // entries already made.
      if (auto ok = os_register(combination); !ok) return ok;
      auto [it, inserted] = registry_.try_emplace(combination.id);
      // Registering an id again replaces its handler; the old one is moved out so that it is not
      // destroyed under the lock.
      if (!inserted) replaced.push_back(std::move(it->second.handler));
      it->second = Registered{combination, handler};
    }
    return {};
  });
}

Result<void> ShortcutService::unregister_shortcuts(std::span<const KeyCombination> combinations) {
  std::vector<KeyCombination> list(combinations.begin(), combinations.end());
  return on_main_thread([this, list = std::move(list)]() -> Result<void> {
    // The registry is touched only once all these releases have succeeded.
    for (const auto& combination : list)
      if (auto ok = os_unregister(combination); !ok) return ok;
    std::vector<SharedShortcutHandler> removed;  // released after the lock
    std::lock_guard lock(registry_mutex_);
    for (const auto& combination : list) {
      auto it = registry_.find(combination.id);
      // Covers combinations that were not registered and repeats within the list.
      if (it == registry_.end()) continue;
      removed.push_back(std::move(it->second.handler));
      registry_.erase(it);
    }
    return {};
  });
}

Result<void> ShortcutService::unregister_all() {
  return on_main_thread([this]() -> Result<void> {
    std::unordered_map<std::uint32_t, Registered> taken;  // released after the lock
    std::lock_guard lock(registry_mutex_);
    // Here the registry is emptied first, so after a failed release is_registered() is already
    // false for all of them, and events from keys still grabbed are ignored by dispatch().
    taken.swap(registry_);
    for (const auto& [id, entry] : taken)
      if (auto ok = os_unregister(entry.combination); !ok) return ok;
    return {};
  });
}

// Answers from the registry under the lock, without going through the main thread.
bool ShortcutService::is_registered(const KeyCombination& combination) const {
  std::lock_guard lock(registry_mutex_);
  return registry_.contains(combination.id);
}

void ShortcutService::on_hot_key(const platform::HotKey& hot_key, platform::HotKeyState state) {
  auto shortcut_state = state == platform::HotKeyState::Pressed ? ShortcutState::Pressed : ShortcutState::Released;
  // Walks by index and reads the size each round, because a handler may change the list and
  // invalidate iterators. There is no early exit, since several combinations can share one hot
  // key.
  for (std::size_t i = 0; i < grabbed_.size(); ++i)
    if (grabbed_[i].hot_key == hot_key) dispatch(grabbed_[i].combination.id, shortcut_state);
}

void ShortcutService::dispatch(std::uint32_t id, ShortcutState state) {
  std::lock_guard lock(registry_mutex_);
  auto it = registry_.find(id);
  // An event can still arrive for an id that has left the registry, and is then ignored.
  if (it == registry_.end() || !app_) return;
  // Copied because the app-wide handler below still needs it after the first handler has run,
  // which may have changed the entry.
  const KeyCombination combination = it->second.combination;
  const ShortcutEvent event{id, state};
  if (it->second.handler) (*it->second.handler)(*app_, combination, event);
  // Runs after the shortcut's own handler, and also when the shortcut has none.
  if (app_handler_) app_handler_(*app_, combination, event);
}

Result<void> ShortcutService::os_register(const KeyCombination& combination) {
  if (!grabber_) return fail(std::string(kNotRunning));
  auto hot_key = hot_key_for(combination);
  if (auto ok = grabber_->grab(hot_key); !ok) return ok;
  // Replacing a match keeps one entry per id, so os_unregister() has a single entry to erase.
  auto same_id = [&](const Grabbed& g) { return g.combination.id == combination.id; };
  if (auto it = std::ranges::find_if(grabbed_, same_id); it != grabbed_.end())
    *it = Grabbed{combination, std::move(hot_key)};
  else
    grabbed_.push_back(Grabbed{combination, std::move(hot_key)});
  return {};
}

Result<void> ShortcutService::os_unregister(const KeyCombination& combination) {
  auto it = std::ranges::find_if(grabbed_, [&](const Grabbed& g) { return g.combination.id == combination.id; });
  // A combination that is not grabbed counts as already released.
  if (it == grabbed_.end()) return {};
  // Taken out before the erase so that the check below sees just the other entries. Ids 0x0200001D
  // and 0x0204001D (Shift+K without and with the kCapsLock bit) share a hot key, and removing one
  // must leave the grab for the other.
  platform::HotKey hot_key = std::move(it->hot_key);
  grabbed_.erase(it);
  // Combinations that differ only in bits the OS does not grab with share one grab.
  if (std::ranges::any_of(grabbed_, [&](const Grabbed& g) { return g.hot_key == hot_key; })) return {};
  if (!grabber_) return {};
  if (!grabber_->ungrab(hot_key)) return fail(std::string(kUnregisterFailed) + debug_text(combination));
  return {};
}

void ShortcutService::os_unregister_everything() {
  // The grabber is null when init() failed or this has run before. Results are discarded because
  // neither caller can report them.
  if (grabber_)
    for (const auto& g : grabbed_) (void)grabber_->ungrab(g.hot_key);
  grabbed_.clear();
  // Destroys the grabber along with its callback into this service; later registrations answer
  // that the service is not running.
  grabber_.reset();
}

std::unique_ptr<app::Service> make_service(AppHandler handler) {
  return std::make_unique<ShortcutService>(std::move(handler));
}

}  // namespace quorva::shortcuts
