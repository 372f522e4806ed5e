#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/result.hpp"

namespace quorva::platform {

// Bytes from the operating system's entropy source (getentropy).
Result<std::vector<std::uint8_t>> random_bytes(std::size_t count);

}  // namespace quorva::platform
