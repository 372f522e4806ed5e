#pragma once
// The program's own tray icon with its Tray Menu, and the Tray Menu Handler that
// receives the menu events of every menu of the application.
#include <string>
#include <string_view>

#include "app/app.hpp"

namespace quorva::app {

inline constexpr std::string_view kOpenItemId = "open";
inline constexpr std::string_view kQuitItemId = "quit";
inline constexpr std::string_view kTrayTooltip = "QUORVA";
// The icon is shown 18 points high; hosts on doubled-density screens take the 2x copy.
inline constexpr std::uint32_t kTrayIconPoints = 18;

// A fresh tray id: the process id, "-", and the process-wide tray counter (from 1).
std::string next_tray_id();

// Creates the Tray Menu ("Open QUORVA", "Quit") and the tray icon, attaches the
// Tray Menu Handler for the whole application and keeps the icon until the
// application ends.
Result<void> create_tray(App& app);

// "open" summons the Main Window, "quit" ends the process with status 0, any
// other id does nothing (exact comparison).
void tray_menu_handler(App& app, std::string_view item_id);

}  // namespace quorva::app
