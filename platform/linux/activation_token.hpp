#pragma once
// The activation token of the input event being handled, if the desktop sent
// one (on Wayland, the global-shortcut portal does with each press). A window
// asked to take focus while the event is handled uses it to be let to the front.
// Main thread only.
#include <optional>
#include <string>

namespace quorva::platform::linux_backend {

// The token of the event being handled now; taking it leaves the slot empty
// (a token is good for one activation).
std::optional<std::string> take_activation_token();

// Holds `token` in the slot while the event it came with is handled.
class ScopedActivationToken {
 public:
  explicit ScopedActivationToken(std::optional<std::string> token);
  ~ScopedActivationToken();
  ScopedActivationToken(const ScopedActivationToken&) = delete;
  ScopedActivationToken& operator=(const ScopedActivationToken&) = delete;

 private:
  std::optional<std::string> previous_;
};

}  // namespace quorva::platform::linux_backend
