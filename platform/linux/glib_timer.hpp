#pragma once
// One-shot timers on GLib's default main context, which both engines' event
// loops run on. Toolkit-free.
#include <chrono>
#include <memory>

#include "platform/event_loop.hpp"

namespace quorva::platform::linux_backend {

// Runs `task` on the thread running the default main context after `delay`;
// dropping the handle first cancels it. Call on that thread.
std::unique_ptr<Timer> start_glib_timer(std::chrono::milliseconds delay, Task task);

}  // namespace quorva::platform::linux_backend
