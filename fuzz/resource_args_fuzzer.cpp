// Fuzzes the argument decoders that pages reach through the "image", "path"
// and "resources" families: the input is the JSON argument object of a call.
// Beyond "no crash": an image never yields pixels beyond its bytes, normalize
// is stable, and a path appended inside the resource folder never leaves it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/commands/path_ops.hpp"
#include "bridge/protocol/args.hpp"
#include "bridge/resources/image.hpp"
#include "fuzz/fuzz_checks.hpp"

namespace {

using namespace quorva::bridge;

// Images are tried by two routes: "icon" is resolved with the help of the table, then "rgba",
// "width" and "height" build one directly. A failure on the first route does not stop the second.
void exercise_image(const protocol::Arguments& args, const resources::ResourceTable& table) {
  auto value = args.optional<resources::ImageValue>("icon");
  // The outer test is for a decoding error, the inner one for an absent argument.
  if (value && *value) {
    auto image = resources::resolve_image(**value, table);
    if (image) {
      auto pixels = (*image)->pixels();
      if (pixels) {
        if (pixels->size() > (*image)->rgba().size()) quorva::fuzz::violated("pixels beyond the image's bytes");
        unsigned sum = 0;
        // Comparing sizes touches no pixel, so the sum makes a span that points outside its buffer
        // show up as a bad read.
        for (auto b : *pixels) sum += b;  // reads every byte handed out
        (void)sum;
      }
    }
  }
  auto rgba = args.required<std::vector<std::uint8_t>>("rgba");
  auto width = args.required<std::uint32_t>("width");
  auto height = args.required<std::uint32_t>("height");
  if (rgba && width && height) {
    // The three values come from the input independently, so the byte count need not match the
    // dimensions. pixels() has to refuse a mismatch or return exactly needed_bytes().
    resources::Image image(std::move(*rgba), *width, *height);
    if (auto pixels = image.pixels(); pixels && pixels->size() != image.needed_bytes())
      quorva::fuzz::violated("pixels of the wrong length");
  }
  (void)args.required<resources::ResourceId>("rid");
}

void exercise_paths(const protocol::Arguments& args) {
  using namespace commands::paths;
  (void)args.required<BaseDirectory>("directory");
  auto path = args.required<std::string>("path");
  auto pieces = args.required<std::vector<std::string>>("paths");
  auto ext = args.optional<std::string>("ext");
  if (path) {
    auto once = normalize(*path);
    // A second pass over normalized text must change nothing.
    if (normalize(once) != once) quorva::fuzz::violated("normalize is not stable");
    (void)dirname(*path);
    (void)extname(*path);
    (void)basename(*path, ext && *ext ? std::optional<std::string_view>(**ext) : std::nullopt);
    const std::string folder = "/opt/quorva/share/quorva";
    auto inside = append_inside(folder, *path);
    if (!inside.starts_with(folder)) quorva::fuzz::violated("left the resource folder");
    // The prefix test above sees only text: the folder followed by "/../x" would pass it, yet
    // normalizes to "/opt/quorva/share/x". Hence the second test on the normalized form.
    auto normalized = normalize(inside);
    if (!normalized.starts_with(folder)) quorva::fuzz::violated("a resource path normalizes outside its folder");
    (void)append("/home/u", *path);
  }
  // Independent of "path", so the list functions run even when that argument is missing or has the
  // wrong type.
  if (pieces) {
    (void)join(*pieces);
    (void)resolve("/home/u", *pieces);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = protocol::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  protocol::Body body = std::move(*parsed);
  protocol::Arguments args(body, "fuzz");
  // The table's one entry gets id 7, so an input can refer to it by a known number. Its 3 bytes
  // fall short of the 16 that 2 x 2 RGBA pixels take, which brings lookups to an image with too
  // little data.
  resources::ResourceTable table([]() -> quorva::Result<resources::ResourceId> { return 7u; });
  (void)table.add(resources::ResourceKind::Image,
                  std::make_shared<resources::Image>(std::vector<std::uint8_t>{1, 2, 3}, 2, 2));
  exercise_image(args, table);
  exercise_paths(args);
  return 0;
}
