// The PNG bytes that dbusmenu hosts receive decode to the same pixels.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include "platform/linux/png.hpp"

namespace quorva::platform::linux_backend {
namespace {

// Encodes a small image, decodes the bytes with GdkPixbuf and compares each byte, then checks that
// images lacking pixel data encode to nothing.
TEST(Png, DecodesToTheSamePixels) {
  Image image{3, 2, {}};
  // Gives 1, 11, 21 up to 231, all different, so a swapped channel or row shows.
  for (std::uint8_t i = 0; i < 3 * 2 * 4; ++i) image.rgba.push_back(static_cast<std::uint8_t>(i * 10 + 1));
  auto png = encode_png(image);
  ASSERT_FALSE(png.empty());
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  GError* error = nullptr;
  ASSERT_TRUE(gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error)) << (error ? error->message : "");
  ASSERT_TRUE(gdk_pixbuf_loader_close(loader, &error)) << (error ? error->message : "");
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  ASSERT_NE(pixbuf, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), 3);
  EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), 2);
  EXPECT_TRUE(gdk_pixbuf_get_has_alpha(pixbuf));
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  // Rows in the pixbuf may be padded, so it is indexed by its stride while the source uses 12
  // bytes a row.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3 * 4; ++x) EXPECT_EQ(pixels[y * stride + x], image.rgba[static_cast<std::size_t>(y * 12 + x)]);
  // The loader owns the pixbuf, so the pixels must not be read after this.
  g_object_unref(loader);
}

TEST(Png, RefusesImagesWithoutPixels) {
  EXPECT_TRUE(encode_png(Image{}).empty());
  // 4 by 4 pixels need 64 bytes and only 10 are given.
  EXPECT_TRUE(encode_png(Image{4, 4, std::vector<std::uint8_t>(10, 0)}).empty());
}

}  // namespace
}  // namespace quorva::platform::linux_backend
