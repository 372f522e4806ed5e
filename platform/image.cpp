/*
 * Resizes RGBA images by area averaging, reorders their bytes to ARGB, and wraps an image in a
 * view that shares its ownership.
 */
#include "platform/image.hpp"

#include <algorithm>
#include <cmath>

namespace quorva::platform {

SharedImage SharedImage::sharing(Image image) {
  // The image moves to the heap before the view is taken, so the span points into the very buffer
  // that the owner keeps alive.
  auto owner = std::make_shared<const Image>(std::move(image));
  return SharedImage{owner->width, owner->height, owner->rgba, owner};
}

Image scale_image(const Image& source, std::uint32_t width, std::uint32_t height) {
  Image out{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0)};
  // An empty size, or a source holding fewer bytes than its size claims, yields a zero-filled,
  // fully transparent result.
  if (source.width == 0 || source.height == 0 || width == 0 || height == 0 ||
      source.rgba.size() < std::size_t{source.width} * source.height * 4)
    return out;
  const double sx = static_cast<double>(source.width) / width;
  const double sy = static_cast<double>(source.height) / height;
  for (std::uint32_t y = 0; y < height; ++y) {
    // Scaling 3 rows to 2 gives the spans 0 to 1.5 and 1.5 to 3, so source row 1 counts half in
    // each.
    const double y0 = y * sy, y1 = (y + 1) * sy;
    for (std::uint32_t x = 0; x < width; ++x) {
      const double x0 = x * sx, x1 = (x + 1) * sx;
      double r = 0, g = 0, b = 0, a = 0, area = 0;
      // The check against the height keeps a y1 rounded slightly too high from reading past the
      // last row.
      for (auto py = static_cast<std::uint32_t>(y0); py < source.height && py < y1; ++py) {
        const double hy = std::min<double>(py + 1, y1) - std::max<double>(py, y0);
        for (auto px = static_cast<std::uint32_t>(x0); px < source.width && px < x1; ++px) {
          const double w = hy * (std::min<double>(px + 1, x1) - std::max<double>(px, x0));
          const std::uint8_t* p = &source.rgba[(std::size_t{py} * source.width + px) * 4];
          const double alpha = p[3] / 255.0;
          r += p[0] * alpha * w;
          g += p[1] * alpha * w;
          b += p[2] * alpha * w;
          a += alpha * w;
          area += w;
        }
      }
      std::uint8_t* q = &out.rgba[(std::size_t{y} * width + x) * 4];
      // Dividing by the summed alpha undoes the weighting: opaque red beside an equally large
      // transparent pixel stays 255 red, with alpha 128.
      if (a > 0) {
        q[0] = static_cast<std::uint8_t>(std::lround(r / a));
        q[1] = static_cast<std::uint8_t>(std::lround(g / a));
        q[2] = static_cast<std::uint8_t>(std::lround(b / a));
      }
      q[3] = area > 0 ? static_cast<std::uint8_t>(std::lround(255.0 * a / area)) : 0;
    }
  }
  return out;
}

std::vector<std::uint8_t> argb32_network_order(const Image& image) {
  // A short buffer shortens the output, and trailing bytes that make no whole pixel are dropped.
  const std::size_t pixels = std::min(std::size_t{image.width} * image.height, image.rgba.size() / 4);
  std::vector<std::uint8_t> out(pixels * 4);
  for (std::size_t i = 0; i < pixels; ++i) {
    const std::uint8_t* p = &image.rgba[i * 4];
    out[i * 4 + 0] = p[3];
    out[i * 4 + 1] = p[0];
    out[i * 4 + 2] = p[1];
    out[i * 4 + 3] = p[2];
  }
  return out;
}

}  // namespace quorva::platform
