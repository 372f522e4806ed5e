#include "notifications/delivery.hpp"

#include <utility>

namespace quorva::notifications {

DeliveryRequest delivery_request(const NotificationRecord& record, const app::Identity& identity) {
  return DeliveryRequest{identity.identifier, record.title.value_or(identity.product_name), record.body, record.icon,
                         record.sound};
}

std::string desktop_entry_path(const std::string& sender_identity) {
  return "applications/" + sender_identity + ".desktop";
}

platform::NotificationContent notification_content(const DeliveryRequest& request, std::string_view product_name,
                                                   bool identity_installed) {
  platform::NotificationContent content;
  content.app_name = std::string(product_name);
  content.summary = request.title;
  content.body = request.body.value_or("");
  // No buttons; "default" is the click on the notification itself.
  content.actions = {"default", ""};
  content.expire_timeout = -1;
  if (identity_installed) {
    content.desktop_entry = request.sender_identity;
    content.app_icon = request.sender_identity;
  }
  if (!request.sound || request.sound->empty()) content.suppress_sound = true;
  else if (*request.sound == kDefaultSoundName) content.sound_name = std::string(kFreedesktopDefaultSound);
  else content.sound_name = *request.sound;
  return content;
}

PendingDeliveries::Token PendingDeliveries::open() {
  std::lock_guard lock(mutex_);
  const Token token = ++next_;
  entries_.insert(token);
  return token;
}

bool PendingDeliveries::settle(Token token) {
  std::lock_guard lock(mutex_);
  return entries_.erase(token) > 0;
}

void PendingDeliveries::settle_all() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::size_t PendingDeliveries::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

Delivery::Delivery(platform::EventLoop& loop, std::string product_name, DataFileCheck data_file_exists,
                   std::chrono::milliseconds confirmation_wait)
    : loop_(loop),
      product_name_(std::move(product_name)),
      data_file_exists_(std::move(data_file_exists)),
      confirmation_wait_(confirmation_wait) {}

void Delivery::attach(platform::Notifier* notifier) { notifier_ = notifier; }

// Settles a delivery when the last holder lets go: the posted send or its
// answer callback, whether it ran or was dropped (the loop or the notifier had
// ended), so no entry stays for an answer that cannot come. Any thread.
struct Delivery::EndsWait {
  EndsWait(std::shared_ptr<Delivery> d, PendingDeliveries::Token t) : delivery(std::move(d)), token(t) {}
  EndsWait(const EndsWait&) = delete;
  EndsWait& operator=(const EndsWait&) = delete;
  ~EndsWait() { delivery->pending_.settle(token); }
  const std::shared_ptr<Delivery> delivery;
  const PendingDeliveries::Token token;
};

void Delivery::deliver(DeliveryRequest request) {
  const bool installed = identity_.installed(
      [&] { return data_file_exists_ && data_file_exists_(desktop_entry_path(request.sender_identity)); });
  auto ends_wait = std::make_shared<EndsWait>(shared_from_this(), pending_.open());
  loop_.post([ends_wait = std::move(ends_wait),
              content = notification_content(request, product_name_, installed)]() mutable {
    auto& self = *ends_wait->delivery;
    self.send(content, std::move(ends_wait));
  });
}

void Delivery::send(const platform::NotificationContent& content, std::shared_ptr<EndsWait> ends_wait) {
  if (!notifier_) return;
  const auto token = ends_wait->token;
  // The wait's limit runs on the main loop's clock; no thread waits for it.
  limits_[token] = loop_.start_timer(confirmation_wait_, [weak = weak_from_this(), token] {
    if (auto self = weak.lock()) self->end_wait(token);
  });
  notifier_->send(content, [self = shared_from_this(), token,
                            ends_wait = std::move(ends_wait)](Result<platform::ServerNotificationId> sent) {
    // The server answered: its id confirms delivery, an error ends the wait.
    // An answer after the limit still makes the notification ours.
    if (sent) self->ours_.insert(*sent);
    self->end_wait(token);
  });
}

void Delivery::end_wait(PendingDeliveries::Token token) {
  pending_.settle(token);
  limits_.erase(token);
}

void Delivery::forget_and_close(platform::ServerNotificationId id) {
  if (ours_.erase(id) == 0) return;
  if (notifier_) notifier_->close(id);
}

void Delivery::on_action_invoked(platform::ServerNotificationId id) { forget_and_close(id); }
void Delivery::on_closed(platform::ServerNotificationId id) { forget_and_close(id); }

void Delivery::on_server_gone() {
  ours_.clear();
  pending_.settle_all();
  limits_.clear();
}

}  // namespace quorva::notifications
