#include "src/setup.hpp"

#include <cstdio>
#include <cstdlib>

#include "app/main_window.hpp"
#include "app/tray.hpp"

namespace quorva {
namespace {

// Control+Shift+R: Id 34078756.
constexpr auto kSummonShortcut =
    shortcuts::KeyCombination::make(shortcuts::kControl | shortcuts::kShift, shortcuts::KeyCode::KeyR);
static_assert(kSummonShortcut.id == 34078756);

}  // namespace

Result<void> setup_step(app::App& app) {
  // First the Summon Shortcut through the global-shortcut service, with no
  // handler of its own: the service's application-level handler summons.
  auto* service = app.service<shortcuts::ShortcutService>();
  if (!service) {
    // Start-up always registers the service; without it the program is broken.
    std::fputs("the global-shortcut service is not registered\n", stderr);
    std::abort();
  }
  if (auto ok = service->register_shortcut(kSummonShortcut); !ok) return ok;

  // Then the tray icon with its Tray Menu.
  return app::create_tray(app);
}

void summon_shortcut_handler(app::App& app, const shortcuts::KeyCombination&, const shortcuts::ShortcutEvent& event) {
  if (event.state == shortcuts::ShortcutState::Pressed) app::summon(app);
}

}  // namespace quorva
