/*
 * Turns a JSON object into a WindowRecord and window address text into a WindowUrl. A table maps
 * each accepted key to a setter that checks the value's type and stores it in one field.
 * window_record_from_json() starts from a default record, runs the setter for each key present and
 * stops at the first unknown key or failed setter. The address setter relies on
 * parse_window_url(), which tells absolute URLs from Asset Table paths.
 */
#include "app/config/window_record.hpp"

#include <algorithm>
#include <functional>
#include <unordered_map>

namespace quorva::app {
namespace {

using json = nlohmann::json;
using Setter = std::function<Result<void>(WindowRecord&, const json&)>;

// Puts the JSON key into the message, so the entry at fault can be found in a record with many
// keys.
Error type_error(std::string_view key, std::string_view type) {
  return Error{"window record: \"" + std::string(key) + "\" must be " + std::string(type)};
}

// Setters by the kind of value a key holds.
template <class M>
Setter boolean(M WindowRecord::*member, std::string_view key) {
  // The lambda keeps the key as a string_view, so the key's text must outlive the setter; the
  // table passes string literals. M is deduced from the member, so these templates serve plain and
  // optional fields alike. An explicit null fails the type test, so a default is kept by leaving
  // the key out.
  return [member, key](WindowRecord& r, const json& v) -> Result<void> {
    if (!v.is_boolean()) return std::unexpected(type_error(key, "a boolean"));
    r.*member = v.get<bool>();
    return {};
  };
}
template <class M>
Setter number(M WindowRecord::*member, std::string_view key) {
  return [member, key](WindowRecord& r, const json& v) -> Result<void> {
    // Integers and fractions both pass, and 1280 is stored as the double 1280.0.
    if (!v.is_number()) return std::unexpected(type_error(key, "a number"));
    r.*member = v.get<double>();
    return {};
  };
}
template <class M>
Setter text(M WindowRecord::*member, std::string_view key) {
  return [member, key](WindowRecord& r, const json& v) -> Result<void> {
    if (!v.is_string()) return std::unexpected(type_error(key, "a string"));
    r.*member = v.get<std::string>();
    return {};
  };
}
template <class M>
Setter object(M WindowRecord::*member, std::string_view key) {
  return [member, key](WindowRecord& r, const json& v) -> Result<void> {
    if (!v.is_object()) return std::unexpected(type_error(key, "an object"));
    // The object is stored as it stands; its contents are not checked here.
    r.*member = v;
    return {};
  };
}
Setter custom(std::string_view key, std::function<Result<void>(WindowRecord&, const json&)> f,
              std::string_view type) {
  return [key, f = std::move(f), type](WindowRecord& r, const json& v) -> Result<void> {
    // The setter's own error is dropped and replaced by one that names the key and the expected
    // type. That is why the custom setters below can fail with an empty message.
    if (auto ok = f(r, v); !ok) return std::unexpected(type_error(key, type));
    return {};
  };
}

std::string lowered(std::string s) {
  // The characters pass through unsigned char because std::tolower is undefined for negative
  // values other than EOF, which a plain char can hold for bytes above 127.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

const std::unordered_map<std::string_view, Setter>& setters() {
  using R = WindowRecord;
  // Built once, on the first call, and shared by later ones. The string_view keys point at
  // literals, so they stay valid as long as the table.
  static const std::unordered_map<std::string_view, Setter> table = {
      {"label", text(&R::label, "label")},
      {"create", boolean(&R::create, "create")},
      {"url", [](R& r, const json& v) -> Result<void> {
         // This setter does not go through custom(), which would replace the message from
         // parse_window_url() with a general one.
         if (!v.is_string()) return std::unexpected(type_error("url", "a string"));
         auto url = parse_window_url(v.get<std::string>());
         if (!url) return std::unexpected(url.error());
         r.url = std::move(*url);
         return {};
       }},
      {"userAgent", text(&R::user_agent, "userAgent")},
      {"dragDropEnabled", boolean(&R::drag_drop_enabled, "dragDropEnabled")},
      {"center", boolean(&R::center, "center")},
      {"x", number(&R::x, "x")},
      {"y", number(&R::y, "y")},
      {"width", number(&R::width, "width")},
      {"height", number(&R::height, "height")},
      {"minWidth", number(&R::min_width, "minWidth")},
      {"minHeight", number(&R::min_height, "minHeight")},
      {"maxWidth", number(&R::max_width, "maxWidth")},
      {"maxHeight", number(&R::max_height, "maxHeight")},
      {"preventOverflow", custom("preventOverflow", [](R& r, const json& v) -> Result<void> {
         // The object test comes before value(), which throws on other types. A missing "width" or
         // "height" is read as null, which is not a number, so {"width": 10} is refused.
         if (v.is_boolean()) r.prevent_overflow = v.get<bool>();
         else if (v.is_object() && v.value("width", json()).is_number() && v.value("height", json()).is_number())
           r.prevent_overflow = OverflowMargin{v["width"].get<double>(), v["height"].get<double>()};
         else return fail("");
         return {};
       }, "a boolean or an object with \"width\" and \"height\"")},
      {"resizable", boolean(&R::resizable, "resizable")},
      {"maximizable", boolean(&R::maximizable, "maximizable")},
      {"minimizable", boolean(&R::minimizable, "minimizable")},
      {"closable", boolean(&R::closable, "closable")},
      {"title", text(&R::title, "title")},
      {"fullscreen", boolean(&R::fullscreen, "fullscreen")},
      {"focus", boolean(&R::focus, "focus")},
      {"focusable", boolean(&R::focusable, "focusable")},
      {"transparent", boolean(&R::transparent, "transparent")},
      {"maximized", boolean(&R::maximized, "maximized")},
      {"visible", boolean(&R::visible, "visible")},
      {"decorations", boolean(&R::decorations, "decorations")},
      {"alwaysOnBottom", boolean(&R::always_on_bottom, "alwaysOnBottom")},
      {"alwaysOnTop", boolean(&R::always_on_top, "alwaysOnTop")},
      {"visibleOnAllWorkspaces", boolean(&R::visible_on_all_workspaces, "visibleOnAllWorkspaces")},
      {"contentProtected", boolean(&R::content_protected, "contentProtected")},
      {"skipTaskbar", boolean(&R::skip_taskbar, "skipTaskbar")},
      {"windowClassname", text(&R::window_classname, "windowClassname")},
      {"theme", custom("theme", [](R& r, const json& v) -> Result<void> {
         if (!v.is_string()) return fail("");
         // Case does not matter and any string is accepted: "DARK" gives Dark, while any text
         // other than "dark" gives Light.
         r.theme = lowered(v.get<std::string>()) == "dark" ? Theme::Dark : Theme::Light;
         return {};
       }, "a string")},
      {"titleBarStyle", custom("titleBarStyle", [](R& r, const json& v) -> Result<void> {
         if (!v.is_string()) return fail("");
         auto s = lowered(v.get<std::string>());
         // A string that matches neither name selects Visible rather than failing.
         r.title_bar_style = s == "transparent" ? TitleBarStyle::Transparent
                             : s == "overlay"   ? TitleBarStyle::Overlay
                                                : TitleBarStyle::Visible;
         return {};
       }, "a string")},
      {"trafficLightPosition", custom("trafficLightPosition", [](R& r, const json& v) -> Result<void> {
         // Both coordinates must be present as numbers. The object test has to stay first, because
         // value() throws on anything else.
         if (!v.is_object() || !v.value("x", json()).is_number() || !v.value("y", json()).is_number()) return fail("");
         r.traffic_light_position = LogicalPosition{v["x"].get<double>(), v["y"].get<double>()};
         return {};
       }, "an object with \"x\" and \"y\"")},
      {"hiddenTitle", boolean(&R::hidden_title, "hiddenTitle")},
      {"acceptFirstMouse", boolean(&R::accept_first_mouse, "acceptFirstMouse")},
      {"tabbingIdentifier", text(&R::tabbing_identifier, "tabbingIdentifier")},
      {"additionalBrowserArgs", text(&R::additional_browser_args, "additionalBrowserArgs")},
      {"shadow", boolean(&R::shadow, "shadow")},
      {"windowEffects", object(&R::window_effects, "windowEffects")},
      {"incognito", boolean(&R::incognito, "incognito")},
      {"parent", text(&R::parent, "parent")},
      {"proxyUrl", custom("proxyUrl", [](R& r, const json& v) -> Result<void> {
         if (!v.is_string()) return fail("");
         // The text must parse as a URL here, so a malformed proxy address fails while the record
         // is read.
         auto url = platform::parse_url(v.get<std::string>());
         if (!url) return std::unexpected(url.error());
         r.proxy_url = std::move(*url);
         return {};
       }, "a URL")},
      {"zoomHotkeysEnabled", boolean(&R::zoom_hotkeys_enabled, "zoomHotkeysEnabled")},
      {"browserExtensionsEnabled", boolean(&R::browser_extensions_enabled, "browserExtensionsEnabled")},
      {"useHttpsScheme", boolean(&R::use_https_scheme, "useHttpsScheme")},
      {"devtools", boolean(&R::devtools, "devtools")},
      {"backgroundColor", text(&R::background_color, "backgroundColor")},
      {"backgroundThrottling", custom("backgroundThrottling", [](R& r, const json& v) -> Result<void> {
         if (!v.is_string()) return fail("");
         auto s = v.get<std::string>();
         // Unlike the theme, these names must match exactly, including case, and an unknown name
         // is an error.
         if (s == "disabled") r.background_throttling = BackgroundThrottling::Disabled;
         else if (s == "suspend") r.background_throttling = BackgroundThrottling::Suspend;
         else if (s == "throttle") r.background_throttling = BackgroundThrottling::Throttle;
         else return fail("");
         return {};
       }, "one of \"disabled\", \"suspend\", \"throttle\"")},
      {"javascriptDisabled", boolean(&R::javascript_disabled, "javascriptDisabled")},
      {"allowLinkPreview", boolean(&R::allow_link_preview, "allowLinkPreview")},
      {"disableInputAccessoryView", boolean(&R::disable_input_accessory_view, "disableInputAccessoryView")},
      {"dataDirectory", text(&R::data_directory, "dataDirectory")},
      {"dataStoreIdentifier", custom("dataStoreIdentifier", [](R& r, const json& v) -> Result<void> {
         // The length is checked first, so the loop can index all 16 entries.
         if (!v.is_array() || v.size() != 16) return fail("");
         std::array<std::uint8_t, 16> id{};
         for (std::size_t i = 0; i < 16; ++i) {
           // Negative numbers and fractions are not unsigned integers in the JSON library, so they
           // fail here.
           if (!v[i].is_number_unsigned() || v[i].get<unsigned>() > 255) return fail("");
           id[i] = static_cast<std::uint8_t>(v[i].get<unsigned>());
         }
         // The field is assigned only after the whole loop has passed, so a bad entry leaves it
         // unset.
         r.data_store_identifier = id;
         return {};
       }, "16 bytes")},
      {"scrollBarStyle", custom("scrollBarStyle", [](R& r, const json& v) -> Result<void> {
         // Comparing a JSON value with a string is false for other types, so a number or null
         // reaches the error branch without a separate type test.
         if (v == "default") r.scroll_bar_style = ScrollBarStyle::Default;
         else if (v == "fluentOverlay") r.scroll_bar_style = ScrollBarStyle::FluentOverlay;
         else return fail("");
         return {};
       }, "\"default\" or \"fluentOverlay\"")},
      {"activityName", text(&R::activity_name, "activityName")},
      {"createdByActivityName", text(&R::created_by_activity_name, "createdByActivityName")},
      {"requestedBySceneIdentifier", text(&R::requested_by_scene_identifier, "requestedBySceneIdentifier")},
      {"generalAutofillEnabled", boolean(&R::general_autofill_enabled, "generalAutofillEnabled")},
  };
  return table;
}

}  // namespace

Result<WindowUrl> parse_window_url(std::string_view text) {
  // A scheme followed by ':' makes it absolute; anything else is a relative path.
  auto colon = text.find(':');
  auto slash = text.find_first_of("/?#");
  if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
    auto url = platform::parse_url(text);
    if (!url) return std::unexpected(Error{"invalid url \"" + std::string(text) + "\": " + url.error().message});
    return WindowUrl{std::move(*url)};
  }
  // The stored path has no leading slash, the form in which the Asset Table holds its paths:
  // "//a/b" becomes "a/b", and "/" becomes "index.html".
  std::string path(text);
  while (path.starts_with('/')) path.erase(0, 1);
  if (path.empty()) path = "index.html";
  return WindowUrl{std::move(path)};
}

Result<WindowRecord> window_record_from_json(const json& j) {
  if (!j.is_object()) return fail("window record must be an object");
  // Keys that are absent from the JSON keep the defaults of WindowRecord.
  WindowRecord record;
  const auto& table = setters();
  // Each setter writes a field of its own, so the order in which the keys are visited does not
  // change the record.
  for (const auto& [key, value] : j.items()) {
    auto it = table.find(key);
    // An unknown key is an error, so a misspelling such as "minwidth" is reported instead of
    // silently leaving the default.
    if (it == table.end()) return fail("window record: unknown key \"" + key + "\"");
    // Returning here discards the partly filled record, so callers never see one that is half
    // applied.
    if (auto ok = it->second(record, value); !ok) return std::unexpected(ok.error());
  }
  return record;
}

}  // namespace quorva::app
