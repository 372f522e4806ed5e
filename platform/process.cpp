/*
 * Answers the running process's id with POSIX getpid(), as an int.
 */
#include "platform/process.hpp"

#include <unistd.h>

namespace quorva::platform {

int current_process_id() { return static_cast<int>(getpid()); }

}  // namespace quorva::platform
