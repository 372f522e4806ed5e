/*
 * Collects system random bytes in chunks, returning the full count or an error, never a part.
 */
#include "platform/entropy.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorva::platform {

Result<std::vector<std::uint8_t>> random_bytes(std::size_t count) {
  std::vector<std::uint8_t> out(count);
  // getentropy serves at most 256 bytes a call.
  for (std::size_t done = 0; done < count;) {
    // For 600 bytes the calls ask for 256, 256 and 88.
    std::size_t n = std::min<std::size_t>(256, count - done);
    if (getentropy(out.data() + done, n) != 0) return fail(std::string("getentropy failed: ") + std::strerror(errno));
    done += n;
  }
  return out;
}

}  // namespace quorva::platform
