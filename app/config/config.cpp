/*
 * Assembles the read-only configuration from compiled-in values and the start-up inputs.
 * build_config() sends the Main Window's settings through the same JSON reader as any window
 * record, so a bad start address fails there, and a bad version fails in parse_semver(). The
 * icon's pixels are spans over linked-in arrays and are not copied.
 */
#include "app/config/config.hpp"

#include <nlohmann/json.hpp>

extern "C" {
extern const unsigned char quorva_icon_rgba[];
extern const unsigned char quorva_icon_rgba_end[];
extern const unsigned char quorva_icon_sizes[];
extern const unsigned char quorva_icon_sizes_end[];
}

namespace quorva::app {

const WindowRecord* Config::window(std::string_view label) const {
  for (const auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

const IconRendition* Icon::drawn_at(std::uint32_t w, std::uint32_t h) const {
  // Renditions are square, so a request such as 32 x 24 has no match.
  if (w != h) return nullptr;
  for (const auto& rendition : drawn)
    if (rendition.size == w) return &rendition;
  return nullptr;
}

std::vector<IconRendition> read_icon_renditions(std::span<const std::uint8_t> data) {
  std::vector<IconRendition> renditions;
  while (data.size() >= 4) {
    // The bytes 32, 0, 0, 0 give size 32, so 32 * 32 * 4 = 4096 bytes of pixels must follow.
    const std::uint32_t size = std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 | std::uint32_t{data[2]} << 16 |
                               std::uint32_t{data[3]} << 24;
    data = data.subspan(4);
    // The limit of 4096 keeps the product at 67108864 bytes at most, so it cannot overflow even a
    // 32-bit size_t.
    if (size == 0 || size > 4096 || data.size() < std::size_t{size} * size * 4) break;
    // The rendition only points into the input, which must outlive it.
    renditions.push_back({size, data.first(std::size_t{size} * size * 4)});
    data = data.subspan(std::size_t{size} * size * 4);
  }
  return renditions;
}

Icon default_window_icon() {
  auto span_of = [](const unsigned char* begin, const unsigned char* end) {
    // The two symbols mark the start and the end of one array, so their distance is its length in
    // bytes.
    return std::span<const std::uint8_t>(begin, static_cast<std::size_t>(end - begin));
  };
  return Icon{512, 512, span_of(quorva_icon_rgba, quorva_icon_rgba_end),
              read_icon_renditions(span_of(quorva_icon_sizes, quorva_icon_sizes_end))};
}

std::string window_load_address(const WindowUrl& url) {
  if (url.is_app()) return std::string(kAppProtocolOrigin) + "/" + url.app_path();
  return url.external().to_string();
}

Result<Config> build_config(ConfigInputs inputs) {
  Config config;
  config.identity = Identity{"QUORVA", std::string(inputs.version), "ai.quorva.app", std::nullopt, std::nullopt};

  // The Main Window differs from a default record only in these keys.
  auto main_window = window_record_from_json(nlohmann::json{
      {"label", "main"},
      {"url", std::string(inputs.start_url)},
      {"title", "QUORVA"},
      {"width", 1280},
      {"height", 800},
      {"minWidth", 900},
      {"minHeight", 600},
  });
  if (!main_window) return std::unexpected(main_window.error());
  config.windows.push_back(std::move(*main_window));

  config.app = AppSettings{};
  config.build = BuildSettings{};
  config.bundle = BundleSettings{{"icons/icon.png", "icons/icon.icns", "icons/icon.ico"}};

  auto version = parse_semver(inputs.version);
  if (!version) return std::unexpected(version.error());
  config.package = PackageInfo{"QUORVA", std::move(*version), "", "QUORVA desktop", "quorva-desktop"};

  config.default_window_icon = default_window_icon();
  config.assets = std::move(inputs.assets);
  return config;
}

}  // namespace quorva::app
