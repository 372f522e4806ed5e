#pragma once
// Notifications through the desktop's notification server
// (org.freedesktop.Notifications on the session bus), with GDBus.
#include <memory>
#include <string>

#include "platform/notifier.hpp"

namespace quorva::platform::linux_backend {

// Connects to the session bus and listens for the server's ActionInvoked and
// NotificationClosed. Without a session bus every send fails at once (on the
// main thread, later); it never fails itself.
std::unique_ptr<Notifier> make_dbus_notifier(NotifierSink sink);

// Whether `relative_path` exists under the user's data folder or one of the
// system's (GLib's reading of XDG_DATA_HOME and XDG_DATA_DIRS). Any thread.
bool user_data_file_exists(const std::string& relative_path);

}  // namespace quorva::platform::linux_backend
