#pragma once
// The session's accessibility flags: the accessibility bus's launcher
// (org.a11y.Bus on the session bus) keeps them in org.a11y.Status, where a
// screen reader sets ScreenReaderEnabled as it starts and clears it as it ends,
// and assistive tools set IsEnabled. Toolkit-free.
#include <functional>
#include <memory>

namespace quorva::platform::linux_backend {

class A11yStatusWatch {
 public:
  virtual ~A11yStatusWatch() = default;
};

// Calls `changed` on the thread running the default main context each time
// IsEnabled or ScreenReaderEnabled changes; the flags' values are the
// launcher's to answer. Nothing when there is no session bus. Call on that thread.
std::unique_ptr<A11yStatusWatch> watch_a11y_status(std::function<void()> changed);

}  // namespace quorva::platform::linux_backend
