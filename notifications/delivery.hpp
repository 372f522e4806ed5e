#pragma once
// Native delivery: a Delivery Request becomes one notification of the desktop's
// notification server, sent from the main loop, which waits briefly for the
// server to confirm it without holding any thread. Nothing of it reaches the page.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "app/config/config.hpp"
#include "notifications/record.hpp"
#include "platform/event_loop.hpp"
#include "platform/notifier.hpp"

namespace quorva::notifications {

struct DeliveryRequest {
  std::string sender_identity;  // the application identifier
  std::string title;            // the record's title, else the product name
  std::optional<std::string> body;
  std::optional<std::string> icon;
  std::optional<std::string> sound;
  friend bool operator==(const DeliveryRequest&, const DeliveryRequest&) = default;
};

DeliveryRequest delivery_request(const NotificationRecord& record, const app::Identity& identity);

// The desktop entry whose presence in the data folders makes the application
// identifier the identity of our notifications.
std::string desktop_entry_path(const std::string& sender_identity);  // "applications/<id>.desktop"

// The name of the system's default notification sound as pages give it, and the
// freedesktop sound it stands for.
inline constexpr std::string_view kDefaultSoundName = "NSUserNotificationDefaultSoundName";
inline constexpr std::string_view kFreedesktopDefaultSound = "message-new-instant";

// The server's notification for a request: app name = the product name, the
// request's title and body, only the "default" action (a click on the
// notification), the server's default expiry, the sound mapped, the icon never
// passed. With the identity installed, the desktop-entry hint and the app icon
// name carry the sender identity; without it, neither is sent.
platform::NotificationContent notification_content(const DeliveryRequest& request, std::string_view product_name,
                                                   bool identity_installed);

// The identity step: its check runs once, the first time any thread asks; every
// caller gets that first answer.
class SenderIdentity {
 public:
  template <class Check>
  bool installed(Check&& check) {
    std::call_once(once_, [&] { installed_ = check(); });
    return installed_;
  }

 private:
  std::once_flag once_;
  bool installed_ = false;
};

// Pending Delivery Table: one entry per delivery from its hand-over until the
// server answers it, its wait's limit passes or no answer can come any more.
// Any thread.
class PendingDeliveries {
 public:
  using Token = std::uint64_t;
  // A new entry, not yet settled.
  Token open();
  // Removes the entry; false when there is none (it was settled already).
  bool settle(Token token);
  // Settles every entry (no answer will come for any of them).
  void settle_all();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  Token next_ = 0;
  std::set<Token> entries_;
};

// Delivers requests through one notifier and handles the server's reports for
// our notifications.
class Delivery : public std::enable_shared_from_this<Delivery> {
 public:
  static constexpr std::chrono::milliseconds kConfirmationWait{2000};

  // Whether a file exists in the data folders; any thread.
  using DataFileCheck = std::function<bool(const std::string& relative_path)>;

  Delivery(platform::EventLoop& loop, std::string product_name, DataFileCheck data_file_exists,
           std::chrono::milliseconds confirmation_wait = kConfirmationWait);

  // Main thread: the notifier to send through (null: none; sends then end at once).
  void attach(platform::Notifier* notifier);

  // Any thread: runs the identity step once per Delivery, opens the request's
  // entry in the Pending Delivery Table, hands the send to the main loop and
  // returns. Never blocks on the server and never fails. Sends go out in the
  // order of the calls that handed them over from one thread.
  void deliver(DeliveryRequest request);

  // Main thread: the server's reports. For a notification of ours the server is
  // told to close it; reports about other notifications are ignored.
  void on_action_invoked(platform::ServerNotificationId id);
  void on_closed(platform::ServerNotificationId id);
  // Main thread: the server left the bus or was replaced. Its ids are forgotten
  // (a new server may give the same numbers to others' notifications) and no
  // delivery waits for its answers any more.
  void on_server_gone();

  const PendingDeliveries& pending() const { return pending_; }
  // Main thread: the server ids of our notifications still shown.
  const std::set<platform::ServerNotificationId>& ours() const { return ours_; }

 private:
  struct EndsWait;
  // Main thread: the send of one delivery, and the end of its wait.
  void send(const platform::NotificationContent& content, std::shared_ptr<EndsWait> ends_wait);
  void end_wait(PendingDeliveries::Token token);
  void forget_and_close(platform::ServerNotificationId id);

  platform::EventLoop& loop_;
  const std::string product_name_;
  const DataFileCheck data_file_exists_;
  const std::chrono::milliseconds confirmation_wait_;
  SenderIdentity identity_;
  PendingDeliveries pending_;
  // Main thread only.
  platform::Notifier* notifier_ = nullptr;
  std::set<platform::ServerNotificationId> ours_;
  // Main thread only: the limit of each wait, a timer of the main loop.
  std::map<PendingDeliveries::Token, std::unique_ptr<platform::Timer>> limits_;
};

}  // namespace quorva::notifications
