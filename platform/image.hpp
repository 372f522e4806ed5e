#pragma once
// Pixel images the shell hands to the OS: menu item icons, tray icons, logos.
#include <cstdint>
#include <vector>

namespace quorva::platform {

// Raw RGBA pixels, 8 bits a channel, rows of width * 4 bytes, top to bottom.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  friend bool operator==(const Image&, const Image&) = default;
};

// `source` resampled to width x height by averaging the source pixels each target
// pixel covers (colours weighted by alpha, so transparent pixels lend no colour).
Image scale_image(const Image& source, std::uint32_t width, std::uint32_t height);

// The pixels as 32-bit ARGB words in network byte order (A, R, G, B per pixel),
// the form status-notifier hosts take.
std::vector<std::uint8_t> argb32_network_order(const Image& image);

}  // namespace quorva::platform
