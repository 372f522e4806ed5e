/*
 * Decodes the image argument of a command and turns it into a shared Image with checked access to
 * its pixels. Decoding looks only at the JSON shape, so a path or raw bytes pass there and are
 * refused on resolving. A resource id is likewise looked up only then, in the table the caller
 * hands in.
 */
#include "bridge/resources/image.hpp"

namespace quorva::bridge::resources {

Result<std::span<const std::uint8_t>> Image::pixels() const {
  if (rgba_.size() < needed_bytes())
    return fail("invalid image: " + std::to_string(width_) + "x" + std::to_string(height_) + " pixels need " +
                std::to_string(needed_bytes()) + " bytes of RGBA data, but it holds " + std::to_string(rgba_.size()));
  // The span points into this Image and must not outlive it. Surplus bytes are cut off: a 2x1
  // image needs 8, so 10 give the first 8 and 7 give the error.
  return std::span<const std::uint8_t>(rgba_.data(), static_cast<std::size_t>(needed_bytes()));
}

Result<std::shared_ptr<const Image>> resolve_image(const ImageValue& value, const ResourceTable& webview_table) {
  if (const auto* reference = std::get_if<ImageReference>(&value)) {
    auto image = webview_table.get<Image>(reference->id, ResourceKind::Image);
    if (!image) return std::unexpected(image.error());
    return std::shared_ptr<const Image>(std::move(*image));
  }
  // Inline RGBA data was built into an Image when decoded, so the caller shares that object and no
  // pixels are copied.
  if (const auto* image = std::get_if<std::shared_ptr<const Image>>(&value)) return *image;
  if (std::holds_alternative<ImagePath>(value)) return fail(std::string(kFoundPathText));
  return fail(std::string(kFoundBytesText));
}

}  // namespace quorva::bridge::resources

namespace quorva::bridge::protocol {

Result<resources::ImageValue> JsonDecoder<resources::ImageValue>::decode(const nlohmann::json& value) {
  using namespace resources;
  const std::string no_form = "data did not match any form of an image value (a resource id, an object with "
                              "\"rgba\", \"width\" and \"height\", a file path or bytes)";
  if (value.is_number()) {
    auto id = decode_json<ResourceId>(value);
    // Errors of the inner decoders are replaced by the one general text, since a failed value fits
    // none of the forms.
    if (!id) return fail(no_form);
    return ImageValue{ImageReference{*id}};
  }
  if (value.is_string()) return ImageValue{ImagePath{value.get<std::string>()}};
  if (value.is_array()) {
    auto bytes = decode_json<std::vector<std::uint8_t>>(value);
    if (!bytes) return fail(no_form);
    return ImageValue{ImageBytes{std::move(*bytes)}};
  }
  if (value.is_object()) {
    auto field = [&](const char* key) -> const nlohmann::json* {
      auto it = value.find(key);
      return it == value.end() ? nullptr : &*it;
    };
    const auto *rgba = field("rgba"), *width = field("width"), *height = field("height");
    // All three members are required, and others are ignored. The byte count is not compared with
    // the size here; that is left to `pixels()`.
    if (!rgba || !width || !height) return fail(no_form);
    auto bytes = decode_json<std::vector<std::uint8_t>>(*rgba);
    auto w = decode_json<std::uint32_t>(*width);
    auto h = decode_json<std::uint32_t>(*height);
    if (!bytes || !w || !h) return fail(no_form);
    return ImageValue{std::make_shared<const Image>(std::move(*bytes), *w, *h)};
  }
  return fail(no_form);
}

}  // namespace quorva::bridge::protocol
