#pragma once
// Whether the computer has a network: the system's own view (its interfaces and
// routes), not whether any one service answers.
#include <functional>

namespace quorva::platform {

class NetworkMonitor {
 public:
  virtual ~NetworkMonitor() = default;
  // Whether the system reports a usable network now.
  virtual bool available() const = 0;
};

// Called on the main thread each time the system reports a change of its
// network (an interface or route came or went), with whether a network is
// available after it.
using NetworkSink = std::function<void(bool available)>;

}  // namespace quorva::platform
