#pragma once
// Facts about the running process.

namespace quorva::platform {

// The process id.
int current_process_id();

}  // namespace quorva::platform
