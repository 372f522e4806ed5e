#include "app/config/config.hpp"

#include <nlohmann/json.hpp>

extern "C" {
extern const unsigned char quorva_icon_rgba[];
extern const unsigned char quorva_icon_rgba_end[];
}

namespace quorva::app {

const WindowRecord* Config::window(std::string_view label) const {
  for (const auto& w : windows)
    if (w.label == label) return &w;
  return nullptr;
}

Icon default_window_icon() {
  return Icon{512, 512,
              std::span<const std::uint8_t>(quorva_icon_rgba, static_cast<std::size_t>(quorva_icon_rgba_end -
                                                                                         quorva_icon_rgba))};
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
