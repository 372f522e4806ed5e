/*
 * Stores channels under numeric keys and gives out handles that reach them through a weak pointer.
 * Sending looks the key up and does nothing when the store or the entry has gone. Releasing a
 * handle removes its entry, and clearing removes all of them, so a handle may outlive both its
 * channel and the store.
 */
#include "bridge/menus/handler_channels.hpp"

#include <optional>

namespace quorva::bridge::menus {

struct HandlerChannels::Handler::State {
  mutable std::mutex mutex;
  // Counts up and is not reset by a clear, so an old handle cannot reach a channel kept later.
  std::uint64_t next_key = 1;
  std::map<std::uint64_t, protocol::Channel> channels;

  std::optional<protocol::Channel> find(std::uint64_t key) const {
    std::lock_guard lock(mutex);
    auto it = channels.find(key);
    if (it == channels.end()) return std::nullopt;
    // Returns a copy, so the caller sends after the lock is released.
    return it->second;
  }
};

HandlerChannels::Handler::~Handler() {
  std::optional<protocol::Channel> ending;  // ends outside the lock
  if (auto state = state_.lock()) {
    std::lock_guard lock(state->mutex);
    if (auto it = state->channels.find(key_); it != state->channels.end()) {
      ending = std::move(it->second);
      state->channels.erase(it);
    }
  }
}

void HandlerChannels::Handler::send(const nlohmann::json& message) const {
  if (auto state = state_.lock())
    if (auto channel = state->find(key_)) channel->send(message);
}

void HandlerChannels::Handler::send(protocol::JsonText message) const {
  if (auto state = state_.lock())
    if (auto channel = state->find(key_)) channel->send(std::move(message));
}

HandlerChannels::HandlerChannels() : state_(std::make_shared<Handler::State>()) {}

HandlerChannels& HandlerChannels::of(app::App& app) {
  if (auto* found = app.service<HandlerChannels>()) return *found;
  auto made = std::make_unique<HandlerChannels>();
  // Taken before the move, which leaves `made` null.
  auto& kept = *made;
  app.register_service(std::move(made));
  return kept;
}

std::shared_ptr<const HandlerChannels::Handler> HandlerChannels::keep(protocol::Channel channel) {
  std::lock_guard lock(state_->mutex);
  const auto key = state_->next_key++;
  state_->channels.emplace(key, std::move(channel));
  // The constructor is private, so make_shared could not call it.
  return std::shared_ptr<const Handler>(new Handler(state_, key));
}

std::size_t HandlerChannels::size() const {
  std::lock_guard lock(state_->mutex);
  return state_->channels.size();
}

void HandlerChannels::clear() {
  // Declared outside the block so that the channels are destroyed after the lock is released.
  std::map<std::uint64_t, protocol::Channel> ending;
  {
    std::lock_guard lock(state_->mutex);
    ending.swap(state_->channels);
  }
}

}  // namespace quorva::bridge::menus
