#pragma once
// The notification service: the family "notification" with the page's
// Notification shim, and delivery to the desktop's notification server.
#include <memory>

#include "app/app.hpp"
#include "notifications/delivery.hpp"

namespace quorva::notifications {

class NotificationService final : public app::Service {
 public:
  explicit NotificationService(std::chrono::milliseconds confirmation_wait = Delivery::kConfirmationWait)
      : confirmation_wait_(confirmation_wait) {}

  std::string_view name() const override { return "notification"; }
  // Connects to the notification server (a missing one is no failure: sends
  // then end at once) and adds the family and the shim to the Page Bridge.
  Result<void> init(app::App& app) override;
  void on_exit(app::App& app) override;

  // Any thread: starts delivery of one request and returns.
  void deliver(DeliveryRequest request);

  // Null before init.
  const Delivery* delivery() const { return delivery_.get(); }

 private:
  std::chrono::milliseconds confirmation_wait_;
  std::shared_ptr<Delivery> delivery_;
  std::unique_ptr<platform::Notifier> notifier_;
};

// The notification service, with its own defaults.
std::unique_ptr<app::Service> make_service();

}  // namespace quorva::notifications
