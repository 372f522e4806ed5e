#pragma once
// The Built-in Configuration's application part: everything the shell knows
// about itself, fixed at build time and read-only once built.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/asset_table.hpp"
#include "app/config/semver.hpp"
#include "app/config/window_record.hpp"
#include "platform/result.hpp"

namespace quorva::bridge::acl {
class AccessData;
}

namespace quorva::app {

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::optional<std::string> main_binary_name;
  std::optional<std::string> schema;
};

enum class BridgePattern { Brownfield /* the page talks to the shell directly */, Isolation };

struct AppSettings {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  bool freeze_prototype = false;
  bool dangerous_disable_asset_csp_modification = false;
  bool asset_protocol_enabled = false;
  std::vector<std::string> asset_protocol_scope;
  BridgePattern pattern = BridgePattern::Brownfield;
  std::vector<std::string> capability_filter;  // empty: every capability applies
  std::map<std::string, std::string> extra_headers;
  bool tray_icon_from_config = false;
  bool macos_private_api = false;
  bool with_global_api = false;
};

struct BuildSettings {
  std::optional<std::string> dev_url;
  std::optional<std::string> frontend_dist;
};

struct BundleSettings {
  std::vector<std::string> icons;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

// The icon drawn for one smaller size: size x size RGBA pixels.
struct IconRendition {
  std::uint32_t size = 0;
  std::span<const std::uint8_t> rgba;
};

// Raw RGBA pixels, 8 bits a channel, rows of width * 4 bytes.
struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;
  // The same picture drawn at smaller sizes, so that nothing scales it down
  // where the desktop shows it small; sizes without one are scaled.
  std::vector<IconRendition> drawn;

  // The rendition drawn at width x height, or null.
  const IconRendition* drawn_at(std::uint32_t w, std::uint32_t h) const;
};

// Reads the renditions compiled in beside an icon: per size, the size as a
// 32-bit little-endian number and size x size RGBA pixels. Stops at the first
// record that is not whole.
std::vector<IconRendition> read_icon_renditions(std::span<const std::uint8_t> data);

struct Config {
  Identity identity;
  std::vector<WindowRecord> windows;
  AppSettings app;
  BuildSettings build;
  BundleSettings bundle;
  std::map<std::string, std::string> service_settings;
  PackageInfo package;
  Icon default_window_icon;
  AssetTable assets;
  std::vector<std::string> service_scripts;
  // The Permission Manifests, the Access List and the Access Checker.
  std::shared_ptr<const bridge::acl::AccessData> access;

  const WindowRecord* window(std::string_view label) const;
};

// What the build fixes and start-up hands to the configuration builder.
struct ConfigInputs {
  std::string_view start_url;       // absolute URL, or a path in `assets`
  std::string_view version = "1.0.0";
  AssetTable assets;
};

// The app-protocol address: where the Asset Table is served. Pages loaded from it
// are of local origin.
inline constexpr std::string_view kAppProtocolScheme = "quorva";
inline constexpr std::string_view kAppProtocolOrigin = "quorva://localhost";

// Builds the application part of the Built-in Configuration, in this order: the
// identity, the Main Window's record (parsing the start address), the settings,
// the Package Information (parsing the version), the icon and the Asset Table.
Result<Config> build_config(ConfigInputs inputs);

// The compiled-in Default Window Icon.
Icon default_window_icon();

// The address a window loads: an external URL as it stands, an Asset Table path
// under the app-protocol address.
std::string window_load_address(const WindowUrl& url);

}  // namespace quorva::app
