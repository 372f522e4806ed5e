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
  if (!pixels.whole()) return {};
  return QImage(pixels.rgba.data(), pixels.width, pixels.height, static_cast<qsizetype>(pixels.width) * 4,
                QImage::Format_RGBA8888)
      .copy();
}

}  // namespace

QIcon icon_from_rgba(const RgbaPixels& pixels, std::span<const RgbaPixels> drawn) {
  if (!pixels.whole()) return {};
  // The full size is copied only when a size has no drawn copy to take.
  QImage full;
  auto full_size = [&]() -> const QImage& {
    if (full.isNull()) full = image_of(pixels);
    return full;
  };
  // Task bars and switchers pick the size they draw from these.
  static constexpr std::array kSizes = {16, 24, 32, 48, 64, 128, 256};
  QIcon icon;
  for (int size : kSizes) {
    if (size > pixels.width || size > pixels.height) break;
    const int height = size * pixels.height / pixels.width;
    auto same = std::find_if(drawn.begin(), drawn.end(),
                             [&](const RgbaPixels& d) { return d.width == size && d.height == height; });
    QImage image = same != drawn.end() ? image_of(*same) : QImage();
    if (image.isNull()) image = full_size().scaled(size, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    icon.addPixmap(QPixmap::fromImage(image));
  }
  if (icon.isNull()) icon.addPixmap(QPixmap::fromImage(full_size()));
  return icon;
}

}  // namespace quorva::platform::qt_engine
