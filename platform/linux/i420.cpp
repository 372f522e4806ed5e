#include "platform/linux/i420.hpp"

#include <algorithm>

namespace quorva::platform::linux_backend {
namespace {

// BT.601, limited range, in 8.8 fixed point.
inline std::uint8_t luma(int r, int g, int b) { return static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16); }
inline std::uint8_t blue_difference(int r, int g, int b) {
  return static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
}
inline std::uint8_t red_difference(int r, int g, int b) {
  return static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

// One row of luma; `pixels` holds `count` pixels.
template <int R, int B>
void luma_row(const std::uint8_t* __restrict pixels, int count, std::uint8_t* __restrict out) {
  for (int x = 0; x < count; ++x) out[x] = luma(pixels[4 * x + R], pixels[4 * x + 1], pixels[4 * x + B]);
}

// One row of each chroma plane from two rows of `pairs` pixel pairs: each
// sample from the mean of its 2x2 block.
template <int R, int B>
void chroma_row(const std::uint8_t* __restrict row0, const std::uint8_t* __restrict row1, int pairs,
                std::uint8_t* __restrict u, std::uint8_t* __restrict v) {
  for (int x = 0; x < pairs; ++x) {
    const std::uint8_t* a = row0 + 8 * x;
    const std::uint8_t* b = row1 + 8 * x;
    const int r = (a[R] + a[4 + R] + b[R] + b[4 + R] + 2) >> 2;
    const int g = (a[1] + a[5] + b[1] + b[5] + 2) >> 2;
    const int bl = (a[B] + a[4 + B] + b[B] + b[4 + B] + 2) >> 2;
    u[x] = blue_difference(r, g, bl);
    v[x] = red_difference(r, g, bl);
  }
}

// Where red and blue sit in a pixel of each format (green is always byte 1).
template <int R, int B>
void convert(const ScreenFrame& frame, std::uint8_t* out) {
  const int width = i420_coded(frame.width), height = i420_coded(frame.height);
  std::uint8_t* y_plane = out;
  std::uint8_t* u_plane = y_plane + static_cast<std::size_t>(width) * height;
  std::uint8_t* v_plane = u_plane + static_cast<std::size_t>(width / 2) * (height / 2);
  const bool odd = frame.width & 1;
  const int pairs = frame.width / 2;  // whole pairs; an odd last column pairs with itself
  auto row = [&](int y) { return frame.pixels + static_cast<std::size_t>(std::min(y, frame.height - 1)) * frame.stride; };
  for (int y = 0; y < height; ++y) {
    std::uint8_t* luma_out = y_plane + static_cast<std::size_t>(y) * width;
    luma_row<R, B>(row(y), frame.width, luma_out);
    if (odd) luma_out[frame.width] = luma_out[frame.width - 1];
  }
  for (int y = 0; y < height; y += 2) {
    const std::uint8_t* row0 = row(y);
    const std::uint8_t* row1 = row(y + 1);
    std::uint8_t* u = u_plane + static_cast<std::size_t>(y / 2) * (width / 2);
    std::uint8_t* v = v_plane + static_cast<std::size_t>(y / 2) * (width / 2);
    chroma_row<R, B>(row0, row1, pairs, u, v);
    if (odd) {
      const std::uint8_t* a = row0 + 4 * (frame.width - 1);
      const std::uint8_t* b = row1 + 4 * (frame.width - 1);
      const int r = (a[R] + b[R] + 1) >> 1, g = (a[1] + b[1] + 1) >> 1, bl = (a[B] + b[B] + 1) >> 1;
      u[pairs] = blue_difference(r, g, bl);
      v[pairs] = red_difference(r, g, bl);
    }
  }
}

}  // namespace

void to_i420(const ScreenFrame& frame, std::uint8_t* out) {
  switch (frame.format) {
    case PixelFormat::BGRx:
    case PixelFormat::BGRA: return convert<2, 0>(frame, out);
    case PixelFormat::RGBx:
    case PixelFormat::RGBA: return convert<0, 2>(frame, out);
  }
}

}  // namespace quorva::platform::linux_backend
