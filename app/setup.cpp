#include "app/setup.hpp"

#include "app/main_window.hpp"

namespace quorva::app {

Result<void> setup_step(App&) {
  // First the Summon Shortcut (Control+Shift+R) through the global-shortcut
  // service, then the tray icon with its Tray Menu.
  return {};
}

void summon_shortcut_handler(App& app, const shortcuts::KeyCombination&, const shortcuts::ShortcutEvent& event) {
  if (event.state == shortcuts::ShortcutState::Pressed) summon(app);
}

}  // namespace quorva::app
