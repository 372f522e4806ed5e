/*
 * Ties one Delivery to the desktop's notifier: requests go in through deliver, and the notifier's
 * reports come back to the same Delivery through the sink. init has to run before requests get
 * through.
 */
#include "notifications/service.hpp"

#include "notifications/commands.hpp"

namespace quorva::notifications {

Result<void> NotificationService::init(app::App& app) {
  auto& backend = app.backend();
  delivery_ = std::make_shared<Delivery>(
      app.loop(), app.config().identity.product_name,
      [&backend](const std::string& path) { return backend.data_file_exists(path); }, confirmation_wait_);
  // The server's reports arrive on the main thread while the notifier lives.
  platform::NotifierSink sink;
  // Each callback shares ownership, so the Delivery stays alive as long as the notifier can call
  // it.
  sink.action_invoked = [delivery = delivery_](platform::ServerNotificationId id, const std::string&) {
    delivery->on_action_invoked(id);
  };
  sink.closed = [delivery = delivery_](platform::ServerNotificationId id, std::uint32_t) { delivery->on_closed(id); };
  sink.server_gone = [delivery = delivery_] { delivery->on_server_gone(); };
  if (auto notifier = backend.make_notifier(std::move(sink))) notifier_ = std::move(*notifier);
  delivery_->attach(notifier_.get());
  return add_notification_family(app);
}

void NotificationService::on_exit(app::App&) {
  // Detached first, so the Delivery is not left with a pointer to a destroyed notifier.
  if (delivery_) delivery_->attach(nullptr);
  notifier_.reset();
}

void NotificationService::deliver(DeliveryRequest request) {
  // Before init the request is dropped without a report.
  if (delivery_) delivery_->deliver(std::move(request));
}

std::unique_ptr<app::Service> make_service() { return std::make_unique<NotificationService>(); }

}  // namespace quorva::notifications
