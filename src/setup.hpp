#pragma once
// The Setup Step, run once when the application has finished launching, and the
// Summon Shortcut Handler. They compose the Main Window, the global-shortcut
// service and the tray, so they live where start-up composes the modules.
#include "app/app.hpp"
#include "shortcuts/service.hpp"

namespace quorva {

// Registers the Summon Shortcut, then builds the tray icon with its Tray Menu.
// The first error ends the step (and start-up).
Result<void> setup_step(app::App& app);

// Summons the Main Window on every press of every registered shortcut.
void summon_shortcut_handler(app::App& app, const shortcuts::KeyCombination& combination,
                             const shortcuts::ShortcutEvent& event);

}  // namespace quorva
