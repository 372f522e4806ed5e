#pragma once
// The desktop's notification server: sending and closing notifications, and the
// server's reports about them.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace quorva::platform {

// One notification as the server receives it.
struct NotificationContent {
  std::string app_name;
  std::string app_icon;  // an icon name, or empty for none
  std::string summary;
  std::string body;
  std::vector<std::string> actions;  // pairs of action key and label
  // Hints; an absent one is not sent.
  std::optional<std::string> desktop_entry;
  std::optional<std::string> sound_name;
  bool suppress_sound = false;
  std::int32_t expire_timeout = -1;  // milliseconds; -1 is the server's default
  friend bool operator==(const NotificationContent&, const NotificationContent&) = default;
};

// The server's id of a notification it accepted.
using ServerNotificationId = std::uint32_t;

// Receives the server's answer to a send: the notification's id, or why it was
// not accepted. Main thread.
using SentCallback = std::function<void(Result<ServerNotificationId>)>;

// What the server reports about notifications, on the main thread.
struct NotifierSink {
  std::function<void(ServerNotificationId id, const std::string& action_key)> action_invoked;
  std::function<void(ServerNotificationId id, std::uint32_t reason)> closed;
  // The server that gave out the ids so far left the bus or was replaced: those
  // ids no longer name anything, and no answer will come from it.
  std::function<void()> server_gone;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Main thread; neither waits for the server. `done` runs later on the main
  // thread, exactly once unless the notifier ends first.
  virtual void send(const NotificationContent& content, SentCallback done) = 0;
  virtual void close(ServerNotificationId id) = 0;
};

}  // namespace quorva::platform
