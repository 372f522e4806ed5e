#pragma once
// The Window Record: how a window of the configuration is made. Every key of its
// JSON form has a value used when the key is absent.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"
#include "platform/url.hpp"

namespace quorva::app {

// A page address: a path inside the Asset Table, or an absolute external URL.
struct WindowUrl {
  std::variant<std::string, platform::Url> value;
  bool is_app() const { return std::holds_alternative<std::string>(value); }
  const std::string& app_path() const { return std::get<std::string>(value); }
  const platform::Url& external() const { return std::get<platform::Url>(value); }
};

enum class Theme { Light, Dark };
enum class TitleBarStyle { Visible, Transparent, Overlay };
enum class ScrollBarStyle { Default, FluentOverlay };
enum class BackgroundThrottling { Disabled, Suspend, Throttle };

struct LogicalPosition {
  double x = 0, y = 0;
};
struct OverflowMargin {
  double width = 0, height = 0;
};

struct WindowRecord {
  std::string label = "main";
  bool create = true;
  WindowUrl url{std::string("index.html")};
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x, y;
  double width = 800, height = 600;
  std::optional<double> min_width, min_height, max_width, max_height;
  std::optional<std::variant<bool, OverflowMargin>> prevent_overflow;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::optional<std::string> title;  // absent: the window shell's default title
  bool fullscreen = false;
  bool focus = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<Theme> theme;  // absent: follow the system appearance
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  std::optional<LogicalPosition> traffic_light_position;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<nlohmann::json> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<platform::Url> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<std::string> background_color;
  std::optional<BackgroundThrottling> background_throttling;
  bool javascript_disabled = false;
  bool allow_link_preview = true;
  bool disable_input_accessory_view = false;
  std::optional<std::string> data_directory;
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::Default;
  std::optional<std::string> activity_name;
  std::optional<std::string> created_by_activity_name;
  std::optional<std::string> requested_by_scene_identifier;
  bool general_autofill_enabled = true;
};

// The keys of the JSON form, in their order.
inline constexpr std::array<std::string_view, 61> kWindowRecordKeys{
    "label", "create", "url", "userAgent", "dragDropEnabled", "center", "x", "y", "width", "height",
    "minWidth", "minHeight", "maxWidth", "maxHeight", "preventOverflow", "resizable", "maximizable",
    "minimizable", "closable", "title", "fullscreen", "focus", "focusable", "transparent", "maximized",
    "visible", "decorations", "alwaysOnBottom", "alwaysOnTop", "visibleOnAllWorkspaces", "contentProtected",
    "skipTaskbar", "windowClassname", "theme", "titleBarStyle", "trafficLightPosition", "hiddenTitle",
    "acceptFirstMouse", "tabbingIdentifier", "additionalBrowserArgs", "shadow", "windowEffects", "incognito",
    "parent", "proxyUrl", "zoomHotkeysEnabled", "browserExtensionsEnabled", "useHttpsScheme", "devtools",
    "backgroundColor", "backgroundThrottling", "javascriptDisabled", "allowLinkPreview",
    "disableInputAccessoryView", "dataDirectory", "dataStoreIdentifier", "scrollBarStyle", "activityName",
    "createdByActivityName", "requestedBySceneIdentifier", "generalAutofillEnabled"};

// Reads a Window Record from its JSON form; absent keys take their defaults.
// Unknown keys are an error, as are values of the wrong type and a "url" that is
// neither a relative path nor an absolute URL.
Result<WindowRecord> window_record_from_json(const nlohmann::json& json);

// "url": an absolute URL is external; anything without a scheme is a path in
// the Asset Table.
Result<WindowUrl> parse_window_url(std::string_view text);

}  // namespace quorva::app
