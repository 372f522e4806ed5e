#pragma once
// Named threads with an explicit stack size (POSIX threads).
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/result.hpp"

namespace quorva::platform {

class NamedThread {
 public:
  virtual ~NamedThread() = default;
  // Waits for the thread to end.
  virtual void join() = 0;
};

// Starts `body` on a new thread called `name` (at most 15 characters) with a
// stack of exactly `stack_bytes`. The error text is the OS's description.
Result<std::unique_ptr<NamedThread>> spawn_named_thread(const std::string& name, std::size_t stack_bytes,
                                                        std::function<void()> body);

// The running thread's name and its stack size, for tests.
std::string current_thread_name();
std::size_t current_thread_stack_size();

}  // namespace quorva::platform
