#include "platform/linux/heap.hpp"

#include <malloc.h>

namespace quorva::platform::linux_backend {

void map_large_blocks() {
  // Setting the size fixes it: the library no longer raises it.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
}

}  // namespace quorva::platform::linux_backend
