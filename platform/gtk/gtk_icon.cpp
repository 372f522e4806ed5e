// Window icons from raw RGBA pixels.
#include <algorithm>
#include <array>

#include "platform/gtk/gtk_internal.hpp"

namespace quorva::platform::gtk_engine {

GObjectPtr<GdkPixbuf> pixbuf_from_rgba(const RgbaPixels& pixels) {
  if (!pixels.whole()) return {};
  const std::size_t stride = static_cast<std::size_t>(pixels.width) * 4;
  // The pixels are copied: the pixbuf may outlive what it was made from.
  auto bytes = GlibPtr<GBytes, g_bytes_unref>(g_bytes_new(pixels.rgba.data(), stride * pixels.height));
  return GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                                pixels.width, pixels.height,
                                                                static_cast<int>(stride)));
}

GObjectPtr<GdkPixbuf> pixbuf_from_rgba(const Image& image) {
  return pixbuf_from_rgba(RgbaPixels{static_cast<int>(image.width), static_cast<int>(image.height), image.rgba});
}

void set_window_icon(GtkWindow* window, const RgbaPixels& pixels, std::span<const RgbaPixels> drawn) {
  if (!pixels.whole()) return;
  // The full size is copied only when a size has no drawn copy to take.
  GObjectPtr<GdkPixbuf> full;
  auto full_size = [&] {
    if (!full) full = pixbuf_from_rgba(pixels);
    return full.get();
  };
  // Task bars and switchers pick the size they draw from these.
  static constexpr std::array kSizes = {16, 24, 32, 48, 64, 128, 256};
  std::vector<GObjectPtr<GdkPixbuf>> icons;
  GList* list = nullptr;
  for (int size : kSizes) {
    if (size > pixels.width || size > pixels.height) break;
    auto same = std::find_if(drawn.begin(), drawn.end(), [&](const RgbaPixels& d) {
      return d.width == size && d.height == size * pixels.height / pixels.width;
    });
    GObjectPtr<GdkPixbuf> icon = same != drawn.end() ? pixbuf_from_rgba(*same) : GObjectPtr<GdkPixbuf>{};
    if (!icon)
      icon = GObjectPtr<GdkPixbuf>::adopt(
          gdk_pixbuf_scale_simple(full_size(), size, size * pixels.height / pixels.width, GDK_INTERP_BILINEAR));
    icons.push_back(std::move(icon));
    list = g_list_append(list, icons.back().get());
  }
  if (!list) list = g_list_append(list, full_size());
  gtk_window_set_icon_list(window, list);  // adds its own references
  g_list_free(list);
}

}  // namespace quorva::platform::gtk_engine
