#pragma once
// Screen frames as I420, the planar form video paths work in: a plane of luma
// at full size, then the two chroma planes (blue, then red difference) at half
// size each way, BT.601 with limited range. A frame of odd width or height is
// padded to even by repeating its last column or row.
#include <cstddef>
#include <cstdint>

#include "platform/screen_share.hpp"

namespace quorva::platform::linux_backend {

// The size the planes are coded at: the frame's, rounded up to even.
inline int i420_coded(int side) { return side + (side & 1); }
// The bytes the three planes take for a frame of this size.
inline std::size_t i420_bytes(int width, int height) {
  const auto w = static_cast<std::size_t>(i420_coded(width)), h = static_cast<std::size_t>(i420_coded(height));
  return w * h + 2 * (w / 2) * (h / 2);
}
// Writes `frame` as I420 into `out`, which holds i420_bytes() of its size.
void to_i420(const ScreenFrame& frame, std::uint8_t* out);

}  // namespace quorva::platform::linux_backend
