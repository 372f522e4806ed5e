#include "platform/linux/activation_token.hpp"

#include <utility>

namespace quorva::platform::linux_backend {
namespace {
std::optional<std::string>& slot() {
  static std::optional<std::string> token;
  return token;
}
}  // namespace

std::optional<std::string> take_activation_token() { return std::exchange(slot(), std::nullopt); }

ScopedActivationToken::ScopedActivationToken(std::optional<std::string> token)
    : previous_(std::exchange(slot(), std::move(token))) {}

// An unused token must not outlive its event: a later, unrelated focus request
// would present a stale one.
ScopedActivationToken::~ScopedActivationToken() { slot() = std::move(previous_); }

}  // namespace quorva::platform::linux_backend
