#pragma once
// What every rendering of the menu data shares, whichever toolkit draws it:
// the application-wide sink and actions, which items are drawn, mnemonic text,
// and the key of an accelerator as an X keysym (the values toolkits and the
// dbusmenu protocol name keys by).
#include <cstdint>
#include <functional>
#include <string>

#include "platform/menu.hpp"

namespace quorva::platform::linux_backend {

// What menus need from the rest of the window shell. One per process: menus are
// the application's, whichever window or tray shows them. The engine sets
// `run_action` to carry out predefined actions (on the active window, or on the
// application).
struct MenuContext {
  MenuEventSink activated;                               // the application-wide sink
  std::function<void(int status)> quit;                  // ends the event loop
  std::function<void(const MenuItem& item)> run_action;  // a predefined item chosen outside a window
};
MenuContext& menu_context();

// Whether a rendering draws the item: the actions without meaning on this
// desktop (Services, HideOthers, ShowAll, BringAllToFront) stay in the data only.
bool is_drawn(const MenuItem& item);

// A stored text ("C&lose Window") with its mnemonic marked by an underscore
// ("C_lose Window"), literal underscores doubled.
std::string underscore_mnemonic_text(const std::string& stored);

// The X keysym of an accelerator's key; 0 when the code has none.
std::uint32_t accelerator_keysym(const MenuAccelerator& accelerator);
// The keysym's name ("a", "F11", "Return"); empty for 0.
std::string keysym_name(std::uint32_t keysym);

}  // namespace quorva::platform::linux_backend
