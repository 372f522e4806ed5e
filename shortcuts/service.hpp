#pragma once
// The global-shortcut service: OS hot keys, the Shortcut Registry and dispatch.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

#include "app/app.hpp"
#include "platform/hotkeys.hpp"
#include "shortcuts/key_combination.hpp"

namespace quorva::shortcuts {

enum class ShortcutState { Pressed, Released };

struct ShortcutEvent {
  std::uint32_t id = 0;
  ShortcutState state = ShortcutState::Pressed;
};

// Called on the main thread, with the registry locked, for every dispatched event.
// It must not call back into the service.
using AppHandler = std::function<void(app::App&, const KeyCombination&, const ShortcutEvent&)>;

// A Registered Shortcut's own handler; one may be shared by several combinations.
// Same rules as AppHandler.
using ShortcutHandler = std::function<void(app::App&, const KeyCombination&, const ShortcutEvent&)>;
using SharedShortcutHandler = std::shared_ptr<const ShortcutHandler>;

// The name the service is registered under.
inline constexpr std::string_view kServiceName = "global-shortcut";

// The texts of the OS side that the service writes itself.
inline constexpr std::string_view kUnregisterFailed = "Failed to unregister hotkey: ";
inline constexpr std::string_view kAnswerLost = "receiving on a closed channel";
inline constexpr std::string_view kNotRunning = "the global-shortcut service is not running";

// The hot key the OS grabs for a combination: Control, Alt, Shift and Super are
// kept, other modifier bits are dropped.
platform::HotKey hot_key_for(const KeyCombination& combination);

class ShortcutService final : public app::Service {
 public:
  explicit ShortcutService(AppHandler handler);
  ~ShortcutService() override;

  std::string_view name() const override { return kServiceName; }
  // Creates the OS side (the hot-key grabber) and adds the page Commands to the
  // Page Bridge; a failure fails start-up.
  Result<void> init(app::App& app) override;
  // Undoes every OS registration, ends the OS side and lets go of the handlers.
  void on_exit(app::App& app) override;

  // The operations below may be called from any thread. The OS work always runs on
  // the main thread: from another thread it is posted there and awaited, with no
  // lock of the service held while waiting.

  // Registers each combination in order with the OS, then puts it in the registry
  // with `handler` (which may be null), replacing an entry with the same Id. The
  // first failure ends the call with its error; the ones before it stay registered.
  Result<void> register_shortcuts(std::span<const KeyCombination> combinations, SharedShortcutHandler handler);
  Result<void> register_shortcut(const KeyCombination& combination, SharedShortcutHandler handler = nullptr) {
    return register_shortcuts(std::span(&combination, 1), std::move(handler));
  }

  // Unregisters the combinations from the OS in order, stopping at the first
  // failure (the registry is then left as it was); on success removes their Ids
  // from the registry. Combinations that were not registered are passed over.
  Result<void> unregister_shortcuts(std::span<const KeyCombination> combinations);
  Result<void> unregister_shortcut(const KeyCombination& combination) {
    return unregister_shortcuts(std::span(&combination, 1));
  }

  // Empties the registry, then unregisters what was in it from the OS, stopping at
  // the first failure.
  Result<void> unregister_all();

  // Whether the combination's Id is in the registry.
  bool is_registered(const KeyCombination& combination) const;

  // Main thread: an event from the OS for `hot_key`, dispatched for every
  // registered combination grabbed with that hot key.
  void on_hot_key(const platform::HotKey& hot_key, platform::HotKeyState state);

  // Main thread: one event for one Id. Locks the registry; when the Id has an
  // entry, calls its handler (if any) and then the application-level handler.
  void dispatch(std::uint32_t id, ShortcutState state);

 private:
  struct Registered {
    KeyCombination combination;
    SharedShortcutHandler handler;
  };
  struct Grabbed {
    KeyCombination combination;
    platform::HotKey hot_key;
  };

  // Runs `work` on the main thread and returns its result.
  Result<void> on_main_thread(std::function<Result<void>()> work);

  // The OS side, main thread only.
  Result<void> os_register(const KeyCombination& combination);
  Result<void> os_unregister(const KeyCombination& combination);
  void os_unregister_everything();

  AppHandler app_handler_;
  app::App* app_ = nullptr;

  // The Shortcut Registry.
  mutable std::mutex registry_mutex_;
  std::unordered_map<std::uint32_t, Registered> registry_;

  // What is grabbed from the OS, by Id; main thread only.
  std::unique_ptr<platform::HotKeyGrabber> grabber_;
  std::vector<Grabbed> grabbed_;
};

std::unique_ptr<app::Service> make_service(AppHandler handler);

}  // namespace quorva::shortcuts
