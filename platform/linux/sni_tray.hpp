#pragma once
// Trays on Linux: a StatusNotifierItem of our own on the session bus, its menu
// served as com.canonical.dbusmenu.
#include <memory>

#include "platform/event_loop.hpp"
#include "platform/tray.hpp"

namespace quorva::platform::linux_backend {

// Exports the item and its menu, and registers it with the StatusNotifierWatcher
// whenever one is on the bus (now or later: a panel may start or restart after
// the shell). Fails only when the session bus cannot be reached or the item
// cannot be exported.
Result<std::unique_ptr<Tray>> make_sni_tray(TraySpec tray_spec);

}  // namespace quorva::platform::linux_backend
