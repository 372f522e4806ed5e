#pragma once
// Images that pages hand the shell as icons: raw RGBA pixels with a size, kept
// in a Resource Table, and the image value by which Commands take one.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/protocol/json.hpp"
#include "bridge/resources/resource_table.hpp"
#include "platform/result.hpp"

namespace quorva::bridge::resources {

// RGBA bytes (4 per pixel: red, green, blue, alpha) and a size. The bytes are
// kept as given, also when there are fewer than the size needs; whatever needs
// the pixels asks pixels(), which refuses such an image instead of reading past
// its bytes.
class Image final : public Resource {
 public:
  Image(std::vector<std::uint8_t> rgba, std::uint32_t width, std::uint32_t height)
      : rgba_(std::move(rgba)), width_(width), height_(height) {}

  const std::vector<std::uint8_t>& rgba() const { return rgba_; }
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }
  // width * height * 4, without overflow.
  std::uint64_t needed_bytes() const { return std::uint64_t{width_} * height_ * 4; }
  // Exactly width * height * 4 bytes of pixels; an error when the image holds fewer.
  Result<std::span<const std::uint8_t>> pixels() const;

 private:
  std::vector<std::uint8_t> rgba_;
  std::uint32_t width_;
  std::uint32_t height_;
};

// The image value of a Command argument: a resource id of an image in the
// invoking web view's table, RGBA data with a size, a file path or raw bytes.
struct ImageReference {
  ResourceId id;
};
struct ImagePath {
  std::string path;
};
struct ImageBytes {
  std::vector<std::uint8_t> bytes;
};
using ImageValue = std::variant<ImageReference, std::shared_ptr<const Image>, ImagePath, ImageBytes>;

// "expected RGBA image data, found a file path" / "... found raw bytes"
inline constexpr std::string_view kFoundPathText = "expected RGBA image data, found a file path";
inline constexpr std::string_view kFoundBytesText = "expected RGBA image data, found raw bytes";

// The image a value stands for: a reference is looked up in `webview_table`
// (the invalid-id text when it holds no image under that id); a path or bytes
// give the texts above.
Result<std::shared_ptr<const Image>> resolve_image(const ImageValue& value, const ResourceTable& webview_table);

}  // namespace quorva::bridge::resources

namespace quorva::bridge::protocol {

// A number is a resource id, an object {"rgba", "width", "height"} is RGBA
// data, a string is a path, an array of byte values is raw bytes; anything else
// matches none of the forms.
template <>
struct JsonDecoder<resources::ImageValue> {
  static Result<resources::ImageValue> decode(const nlohmann::json& value);
};

}  // namespace quorva::bridge::protocol
