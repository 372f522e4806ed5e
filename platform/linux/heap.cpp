#include "platform/linux/heap.hpp"

#include <malloc.h>

namespace quorva::platform::linux_backend {

void map_large_blocks() {
  // Setting the size fixes it: the library no longer raises it. Blocks this
  // large are few, so mapping each costs little; at the library's first size
  // (128 KiB) the engine's start-up took noticeably more CPU time.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

}  // namespace quorva::platform::linux_backend
