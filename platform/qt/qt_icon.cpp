// Window icons from raw RGBA pixels.
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <algorithm>
#include <array>

#include "platform/qt/qt_internal.hpp"

namespace quorva::platform::qt_engine {
namespace {

// A deep copy (the image may outlive the pixels); null when they are fewer
// than the size needs.
QImage image_of(const RgbaPixels& pixels) {
  if (pixels.width <= 0 || pixels.height <= 0) return {};
  const std::size_t stride = static_cast<std::size_t>(pixels.width) * 4;
  if (pixels.rgba.size() < stride * static_cast<std::size_t>(pixels.height)) return {};
  return QImage(pixels.rgba.data(), pixels.width, pixels.height, static_cast<qsizetype>(stride),
                QImage::Format_RGBA8888)
      .copy();
}

}  // namespace

QIcon icon_from_rgba(const RgbaPixels& pixels, std::span<const RgbaPixels> drawn) {
  const QImage full = image_of(pixels);
  if (full.isNull()) return {};
  // Task bars and switchers pick the size they draw from these.
  static constexpr std::array kSizes = {16, 24, 32, 48, 64, 128, 256};
  QIcon icon;
  for (int size : kSizes) {
    if (size > pixels.width || size > pixels.height) break;
    const int height = size * pixels.height / pixels.width;
    auto same = std::find_if(drawn.begin(), drawn.end(),
                             [&](const RgbaPixels& d) { return d.width == size && d.height == height; });
    QImage image = same != drawn.end() ? image_of(*same) : QImage();
    if (image.isNull()) image = full.scaled(size, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    icon.addPixmap(QPixmap::fromImage(image));
  }
  if (icon.isNull()) icon.addPixmap(QPixmap::fromImage(full));
  return icon;
}

}  // namespace quorva::platform::qt_engine
