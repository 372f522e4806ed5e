#pragma once
// The Command family "notification" and the page's Notification shim.
#include <string>

#include "app/app.hpp"
#include "bridge/commands/family_table.hpp"

namespace quorva::notifications {

inline constexpr std::string_view kFamilyName = "notification";
inline constexpr std::string_view kNotRunning = "the notification service is not running";

// "notify", "request_permission" and "is_permission_granted", each a task on the
// pool; every other operation of the family is answered "not found".
bridge::commands::Family notification_family();

// The shim's source, ready for the family table (unwrapped).
std::string notification_shim_script();

// Adds the family and the shim to the application's Page Bridge; nothing when
// there is none.
Result<void> add_notification_family(app::App& app);

}  // namespace quorva::notifications
