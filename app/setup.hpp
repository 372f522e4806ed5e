#pragma once
// The Setup Step, run once when the application has finished launching, and the
// Summon Shortcut Handler.
#include "app/app.hpp"
#include "shortcuts/service.hpp"

namespace quorva::app {

// Registers the Summon Shortcut, then builds the tray icon. The first error ends
// the step (and start-up).
Result<void> setup_step(App& app);

// Summons the Main Window on every press of every registered shortcut.
void summon_shortcut_handler(App& app, const shortcuts::KeyCombination& combination,
                             const shortcuts::ShortcutEvent& event);

}  // namespace quorva::app
