// Images and the image value: short pixel data is never read past, and the
// decoder's forms and texts.
#include "bridge/resources/image.hpp"

#include <gtest/gtest.h>

namespace quorva::bridge::resources {
namespace {

using nlohmann::json;

TEST(Image, PixelsNeedTheWholeSize) {
  Image whole({1, 2, 3, 4, 5, 6, 7, 8, 9}, 2, 1);
  ASSERT_TRUE(whole.pixels());
  EXPECT_EQ(whole.pixels()->size(), 8u);  // the extra byte is not a pixel
  EXPECT_EQ(whole.rgba().size(), 9u);     // but is kept

  Image short_data({1, 2, 3}, 1, 1);
  EXPECT_EQ(short_data.rgba().size(), 3u);
  ASSERT_FALSE(short_data.pixels());
  EXPECT_EQ(short_data.pixels().error().message,
            "invalid image: 1x1 pixels need 4 bytes of RGBA data, but it holds 3");

  // The largest size does not wrap around to a small byte count.
  Image huge({1, 2, 3, 4}, 0xFFFFFFFFu, 0xFFFFFFFFu);
  EXPECT_EQ(huge.needed_bytes(), std::uint64_t{0xFFFFFFFFu} * 0xFFFFFFFFu * 4);
  EXPECT_FALSE(huge.pixels());
}

TEST(ImageValue, DecodesEachFormAndResolvesIt) {
  ResourceTable table([]() -> Result<ResourceId> { return 42u; });
  ASSERT_TRUE(table.add(ResourceKind::Image, std::make_shared<Image>(std::vector<std::uint8_t>{9, 9, 9, 9}, 1, 1)));

  const std::string no_form =
      "data did not match any form of an image value (a resource id, an object with \"rgba\", \"width\" and "
      "\"height\", a file path or bytes)";
  struct Case {
    json value;
    std::string error;          // of the decoder, or of resolving
    std::uint32_t width = 0;    // of the resolved image
  };
  const std::vector<Case> cases = {
      {42, "", 1},
      {json{{"rgba", {0, 0, 0, 255, 1, 1, 1, 255}}, {"width", 2}, {"height", 1}}, "", 2},
      {43, "The resource id 43 is invalid."},
      {"/tmp/icon.png", "expected RGBA image data, found a file path"},
      {json::array({137, 80, 78, 71}), "expected RGBA image data, found raw bytes"},
      {json::array(), "expected RGBA image data, found raw bytes"},
      {json::array({1, 256}), no_form},
      {-1, no_form},
      {1.5, no_form},
      {true, no_form},
      {nullptr, no_form},
      {json{{"rgba", {0, 0, 0, 0}}, {"width", 1}}, no_form},
      {json{{"rgba", "abc"}, {"width", 1}, {"height", 1}}, no_form},
  };
  for (const auto& c : cases) {
    auto decoded = protocol::decode_json<ImageValue>(c.value);
    Result<std::shared_ptr<const Image>> image = decoded ? resolve_image(*decoded, table)
                                                         : Result<std::shared_ptr<const Image>>(
                                                               std::unexpected(decoded.error()));
    if (c.error.empty()) {
      ASSERT_TRUE(image) << c.value << ": " << image.error().message;
      EXPECT_EQ((*image)->width(), c.width) << c.value;
    } else {
      ASSERT_FALSE(image) << c.value;
      EXPECT_EQ(image.error().message, c.error) << c.value;
    }
  }
}

}  // namespace
}  // namespace quorva::bridge::resources
