#pragma once
// PNG encoding of RGBA images, for protocols that carry icons as PNG bytes
// (dbusmenu's icon-data).
#include <cstdint>
#include <vector>

#include "platform/image.hpp"

namespace quorva::platform::linux_backend {

// The image as a PNG file (8-bit RGBA, no interlace); empty when the image has
// no pixels or fewer bytes than its size needs.
std::vector<std::uint8_t> encode_png(const Image& image);

}  // namespace quorva::platform::linux_backend
