#pragma once
// The global-shortcut service: OS hot keys, the Shortcut Registry and dispatch.
#include <cstdint>
#include <functional>
#include <memory>

#include "app/app.hpp"

namespace quorva::shortcuts {

enum class ShortcutState { Pressed, Released };

struct ShortcutEvent {
  std::uint32_t id = 0;
  ShortcutState state = ShortcutState::Pressed;
};

struct KeyCombination;

// Called on the main thread, with the registry locked, for every dispatched event.
using AppHandler = std::function<void(app::App&, const KeyCombination&, const ShortcutEvent&)>;

std::unique_ptr<app::Service> make_service(AppHandler handler);

}  // namespace quorva::shortcuts
