#pragma once
// The page Commands of the family "global-shortcut": register, unregister,
// is_registered and unregister_all, with Shortcut Events sent on a Channel.
#include <string>

#include "app/app.hpp"
#include "bridge/commands/family_table.hpp"
#include "shortcuts/service.hpp"

namespace quorva::shortcuts {

// The Shortcut Event, written compactly with its members in this order:
// {"shortcut":"shift+super+KeyK","id":570425373,"state":"Pressed"}
std::string shortcut_event_json(const KeyCombination& combination, const ShortcutEvent& event);

// The family. Its operations find the service in the calling application and
// run synchronously where the invocation is delivered.
bridge::commands::Family shortcut_family();

// Adds the family to the application's Page Bridge; nothing when there is none.
Result<void> add_shortcut_family(app::App& app);

}  // namespace quorva::shortcuts
