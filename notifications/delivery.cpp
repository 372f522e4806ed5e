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
  entries_.emplace(token, std::make_shared<Entry>());
  return token;
}

bool PendingDeliveries::settle(Token token) {
  std::lock_guard table(mutex_);
  auto it = entries_.find(token);
  if (it == entries_.end()) return false;
  {
    std::lock_guard entry(it->second->mutex);
    it->second->settled = true;
  }
  it->second->settled_cv.notify_all();
  return true;
}

bool PendingDeliveries::wait_and_close(Token token, std::chrono::milliseconds limit) {
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard table(mutex_);
    auto it = entries_.find(token);
    if (it == entries_.end()) return false;
    entry = it->second;
  }
  bool settled = false;
  {
    std::unique_lock lock(entry->mutex);
    settled = entry->settled_cv.wait_for(lock, limit, [&] { return entry->settled; });
  }
  std::lock_guard table(mutex_);
  entries_.erase(token);
  return settled;
}

void PendingDeliveries::settle_all() {
  std::lock_guard table(mutex_);
  for (auto& [token, entry] : entries_) {
    {
      std::lock_guard lock(entry->mutex);
      entry->settled = true;
    }
    entry->settled_cv.notify_all();
  }
}

std::size_t PendingDeliveries::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

Delivery::Delivery(platform::EventLoop& loop, platform::TaskPool& pool, std::string product_name,
                   DataFileCheck data_file_exists, std::chrono::milliseconds confirmation_wait)
    : loop_(loop),
      pool_(pool),
      product_name_(std::move(product_name)),
      data_file_exists_(std::move(data_file_exists)),
      confirmation_wait_(confirmation_wait) {}

void Delivery::attach(platform::Notifier* notifier) { notifier_ = notifier; }

void Delivery::deliver(DeliveryRequest request) {
  const bool installed = identity_.installed(
      [&] { return data_file_exists_ && data_file_exists_(desktop_entry_path(request.sender_identity)); });
  pool_.spawn([self = shared_from_this(), request = std::move(request), installed]() mutable {
    self->task(std::move(request), installed);
  });
}

namespace {

// Ends a Delivery Task's wait when the last holder lets go: the posted send or
// its answer callback, whether it ran or was dropped (the loop or the notifier
// had ended), so nothing waits for an answer that cannot come.
struct EndsWait {
  EndsWait(PendingDeliveries& p, PendingDeliveries::Token t) : pending(p), token(t) {}
  EndsWait(const EndsWait&) = delete;
  EndsWait& operator=(const EndsWait&) = delete;
  ~EndsWait() { pending.settle(token); }
  PendingDeliveries& pending;
  const PendingDeliveries::Token token;
};

}  // namespace

void Delivery::task(DeliveryRequest request, bool identity_installed) {
  const auto token = pending_.open();
  auto ends_wait = std::make_shared<EndsWait>(pending_, token);
  loop_.post([self = shared_from_this(), ends_wait,
              content = notification_content(request, product_name_, identity_installed)] {
    if (!self->notifier_) return;
    self->notifier_->send(content, [self, ends_wait](Result<platform::ServerNotificationId> sent) {
      // The server answered: its id confirms delivery, an error ends the wait.
      if (sent) self->ours_.insert(*sent);
      self->pending_.settle(ends_wait->token);
    });
  });
  ends_wait.reset();
  // Waiting on the main thread would hold up the answer it waits for.
  pending_.wait_and_close(token, loop_.is_main_thread() ? std::chrono::milliseconds(0) : confirmation_wait_);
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
}

}  // namespace quorva::notifications
