#pragma once
// The menu item description of the "menu" Commands (the elements of "items"):
// JSON tried against six forms in order, the first that fits wins.
//   1. an existing item:  [resource id, kind]
//   2. a predefined item: {"item": name or {"About": metadata}, "text"?}
//   3. a check item:      {"text", "checked", "id"?, "enabled"?, "accelerator"?, "handler"?}
//   4. an icon item:      {"text", "icon", "id"?, "enabled"?, "accelerator"?, "handler"?}
//   5. a submenu:         {"text", "items", "id"?, "enabled"?, "icon"?}
//   6. a plain item:      {"text", "id"?, "enabled"?, "accelerator"?, "handler"?}
// A member of the wrong type makes its form not fit; unknown members are ignored;
// null stands for an absent optional member.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/protocol/json.hpp"
#include "bridge/resources/image.hpp"
#include "bridge/resources/resource_table.hpp"
#include "platform/menu.hpp"
#include "platform/result.hpp"

namespace quorva::bridge::menus {

// The text of a description that fits no form.
inline constexpr std::string_view kNoFormText =
    "data did not match any form of a menu item description (an existing item [resource id, kind], a "
    "predefined item, a check item, an icon item, a submenu or a plain item)";

// [resource id, kind] with one of the six menu kinds.
struct ItemReference {
  resources::ResourceId rid = 0;
  resources::ResourceKind kind = resources::ResourceKind::Menu;
};
// "Menu", "MenuItem", "Predefined", "Submenu", "Check", "Icon"; nothing otherwise.
std::optional<resources::ResourceKind> menu_kind(std::string_view name);
// The reference of [resource id, kind]; nothing when `value` is not one.
std::optional<ItemReference> decode_item_reference(const nlohmann::json& value);

// The predefined item names; nothing for another text.
std::optional<platform::PredefinedAction> predefined_action(std::string_view name);
std::string_view predefined_name(platform::PredefinedAction action);

// A menu item's icon: a system icon name or an image value.
struct SystemIcon {
  std::string name;
};
using IconValue = std::variant<SystemIcon, resources::ImageValue>;
// A text among the system icon names is one; anything else is read as an image value.
std::optional<IconValue> decode_icon_value(const nlohmann::json& value);

struct PredefinedSpec {
  platform::PredefinedAction action = platform::PredefinedAction::Separator;
  std::optional<std::string> text;
  std::optional<platform::AboutMetadata> about;
  // Icon of the About metadata, resolved when the item is made.
  std::optional<resources::ImageValue> about_icon;
};
// What check, icon and plain items share.
struct ItemFields {
  std::string text;
  std::optional<std::string> id;
  std::optional<bool> enabled;
  std::optional<std::string> accelerator;  // parsed when the item is made
  std::optional<std::uint32_t> handler;    // a Channel id
};
struct CheckSpec {
  ItemFields fields;
  bool checked = false;
};
struct IconSpec {
  ItemFields fields;
  IconValue icon;
};
struct PlainSpec {
  ItemFields fields;
};
struct ItemSpec;
struct SubmenuSpec {
  std::string text;
  std::vector<ItemSpec> items;
  std::optional<std::string> id;
  std::optional<bool> enabled;
  std::optional<IconValue> icon;
};
struct ItemSpec {
  std::variant<ItemReference, PredefinedSpec, CheckSpec, IconSpec, SubmenuSpec, PlainSpec> form;
};

// The description `value` stands for; kNoFormText when it fits none.
Result<ItemSpec> decode_menu_item(const nlohmann::json& value);

}  // namespace quorva::bridge::menus

namespace quorva::bridge::protocol {

template <>
struct JsonDecoder<menus::ItemSpec> {
  static Result<menus::ItemSpec> decode(const nlohmann::json& value) { return menus::decode_menu_item(value); }
};
template <>
struct JsonDecoder<menus::ItemReference> {
  static Result<menus::ItemReference> decode(const nlohmann::json& value);
};

}  // namespace quorva::bridge::protocol
