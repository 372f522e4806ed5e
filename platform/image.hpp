#pragma once
// Pixel images the shell hands to the OS: menu item icons, tray icons, logos.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace quorva::platform {

// Raw RGBA pixels, 8 bits a channel, rows of width * 4 bytes, top to bottom.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  friend bool operator==(const Image&, const Image&) = default;
};

// An image held without a copy of its pixels: a view of pixels that live as
// long as the program (compiled in), or of an Image whose ownership it shares.
struct SharedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;
  // What keeps `rgba` alive; null for pixels that live as long as the program.
  std::shared_ptr<const Image> owner;

  static SharedImage sharing(Image image);
  static SharedImage lasting(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) {
    return SharedImage{width, height, rgba, nullptr};
  }
};

// `source` resampled to width x height by averaging the source pixels each target
// pixel covers (colours weighted by alpha, so transparent pixels lend no colour).
Image scale_image(const Image& source, std::uint32_t width, std::uint32_t height);

// The pixels as 32-bit ARGB words in network byte order (A, R, G, B per pixel),
// the form status-notifier hosts take.
std::vector<std::uint8_t> argb32_network_order(const Image& image);

}  // namespace quorva::platform
