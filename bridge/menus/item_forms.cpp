/*
 * Reads JSON descriptions of menu items into ItemSpec values. decode_menu_item tries the forms in
 * a fixed order; each form's reader answers with nothing when the JSON does not fit, which moves
 * the attempt on to the next form, and kNoFormText results only when none is left. A submenu sends
 * each of its elements back through decode_menu_item, so nested items follow the same rules. Only
 * the shape is judged here: resource ids, accelerator texts and images are carried along as values
 * and resolved when make_item builds the item.
 */
#include "bridge/menus/item_forms.hpp"

#include "bridge/menus/menu_icons.hpp"
#include "bridge/protocol/channel.hpp"

namespace quorva::bridge::menus {
namespace {

using nlohmann::json;
using platform::PredefinedAction;
using resources::ResourceKind;

struct KindName {
  std::string_view name;
  ResourceKind kind;
};
// Names match exactly, case included, so "menuitem" finds nothing. A kind without a row here
// cannot be named in an item reference.
constexpr KindName kKinds[] = {
    {"Menu", ResourceKind::Menu},       {"MenuItem", ResourceKind::MenuItem}, {"Predefined", ResourceKind::Predefined},
    {"Submenu", ResourceKind::Submenu}, {"Check", ResourceKind::Check},       {"Icon", ResourceKind::Icon},
};

struct ActionName {
  std::string_view name;
  PredefinedAction action;
};
// Read in both directions, by name in predefined_action and by action in predefined_name. Each
// name and each action should therefore stand here once; with a duplicate, the earlier row wins.
constexpr ActionName kActions[] = {
    {"Separator", PredefinedAction::Separator},   {"Copy", PredefinedAction::Copy},
    {"Cut", PredefinedAction::Cut},               {"Paste", PredefinedAction::Paste},
    {"SelectAll", PredefinedAction::SelectAll},   {"Undo", PredefinedAction::Undo},
    {"Redo", PredefinedAction::Redo},             {"Minimize", PredefinedAction::Minimize},
    {"Maximize", PredefinedAction::Maximize},     {"Fullscreen", PredefinedAction::Fullscreen},
    {"Hide", PredefinedAction::Hide},             {"HideOthers", PredefinedAction::HideOthers},
    {"ShowAll", PredefinedAction::ShowAll},       {"CloseWindow", PredefinedAction::CloseWindow},
    {"Quit", PredefinedAction::Quit},             {"About", PredefinedAction::About},
    {"Services", PredefinedAction::Services},     {"BringAllToFront", PredefinedAction::BringAllToFront},
};

// A member of an object: null when absent or null.
const json* member(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  // Points into `object` itself, so the result is valid only while that JSON value lives
  // unchanged.
  return &*it;
}

// Reads an optional member into `out`; false when it is there with the wrong type.
template <class T>
bool optional_member(const json& object, const char* key, std::optional<T>& out) {
  const json* value = member(object, key);
  // An absent member counts as success and leaves `out` as it was, so callers must test `out`, not
  // the return value, to learn whether it was given.
  if (!value) return true;
  auto decoded = protocol::decode_json<T>(*value);
  if (!decoded) return false;
  out = std::move(*decoded);
  return true;
}

// The members shared by check, icon and plain items; nothing when one has the wrong type.
std::optional<ItemFields> item_fields(const json& object) {
  ItemFields fields;
  const json* text = member(object, "text");
  // "text" is the one required member. An empty string is accepted; a missing, null or non-string
  // one makes the form not fit.
  if (!text || !text->is_string()) return std::nullopt;
  fields.text = text->get<std::string>();
  if (!optional_member(object, "id", fields.id) || !optional_member(object, "enabled", fields.enabled) ||
      !optional_member(object, "accelerator", fields.accelerator))
    return std::nullopt;
  // A handler that is no channel id rejects the whole form instead of giving an item without a
  // handler.
  if (const json* handler = member(object, "handler")) {
    auto id = protocol::parse_channel_id(*handler);
    if (!id) return std::nullopt;
    fields.handler = *id;
  }
  return fields;
}

// Reads the value of {"About": ...}. `about` is set on every success, even for null metadata, and
// that is what makes make_predefined call set_about on the item.
std::optional<PredefinedSpec> about_spec(const json& metadata) {
  PredefinedSpec described;
  described.action = PredefinedAction::About;
  platform::AboutMetadata about;
  if (metadata.is_null()) {
    described.about = about;
    return described;
  }
  if (!metadata.is_object()) return std::nullopt;
  // Pairs a JSON key with the AboutMetadata field it fills, so one loop reads all the optional
  // texts. A new text member needs only a row in kTexts.
  struct Text {
    const char* key;
    std::optional<std::string> platform::AboutMetadata::*field;
  };
  constexpr Text kTexts[] = {
      {"name", &platform::AboutMetadata::name},          {"version", &platform::AboutMetadata::version},
      {"shortVersion", &platform::AboutMetadata::short_version}, {"comments", &platform::AboutMetadata::comments},
      {"copyright", &platform::AboutMetadata::copyright}, {"license", &platform::AboutMetadata::license},
      {"website", &platform::AboutMetadata::website},    {"websiteLabel", &platform::AboutMetadata::website_label},
      {"credits", &platform::AboutMetadata::credits},
  };
  for (const auto& t : kTexts)
    if (!optional_member(metadata, t.key, about.*t.field)) return std::nullopt;
  // Read through a local optional so that about.authors keeps its default when the member is
  // absent.
  std::optional<std::vector<std::string>> authors;
  if (!optional_member(metadata, "authors", authors)) return std::nullopt;
  if (authors) about.authors = std::move(*authors);
  if (!optional_member(metadata, "icon", described.about_icon)) return std::nullopt;
  described.about = std::move(about);
  return described;
}

// Accepts "item" as an action name or as an object holding just "About". The text "About" gives
// the action with no metadata at all, while {"About": null} gives it with empty metadata.
std::optional<PredefinedSpec> predefined_spec(const json& object) {
  const json* item = member(object, "item");
  if (!item) return std::nullopt;
  std::optional<PredefinedSpec> described;
  if (item->is_string()) {
    auto action = predefined_action(item->get<std::string>());
    if (!action) return std::nullopt;
    described.emplace();
    described->action = *action;
  } else if (item->is_object() && item->size() == 1 && item->contains("About")) {
    // operator[] on a const JSON object requires the key to exist; the contains test just above
    // guarantees it. An object of another shape leaves `described` empty and is turned away below.
    described = about_spec((*item)["About"]);
  }
  // "text" is read from the outer object, beside "item", not from the About metadata.
  if (!described || !optional_member(object, "text", described->text)) return std::nullopt;
  return described;
}

std::optional<SubmenuSpec> submenu_spec(const json& object) {
  const json* text = member(object, "text");
  const json* items = member(object, "items");
  // Both members are required, but an empty "items" array is fine and gives a submenu without
  // children.
  if (!text || !text->is_string() || !items || !items->is_array()) return std::nullopt;
  SubmenuSpec described;
  described.text = text->get<std::string>();
  for (const auto& element : *items) {
    auto item = decode_menu_item(element);
    // One element that fits no form makes the whole submenu not fit; the elements already read are
    // dropped with `described`.
    if (!item) return std::nullopt;
    described.items.push_back(std::move(*item));
  }
  if (!optional_member(object, "id", described.id) || !optional_member(object, "enabled", described.enabled))
    return std::nullopt;
  if (const json* icon = member(object, "icon")) {
    described.icon = decode_icon_value(*icon);
    if (!described.icon) return std::nullopt;
  }
  return described;
}

}  // namespace

std::optional<ResourceKind> menu_kind(std::string_view name) {
  for (const auto& k : kKinds)
    if (k.name == name) return k.kind;
  return std::nullopt;
}

std::optional<ItemReference> decode_item_reference(const json& value) {
  // The checks run in this order because indexing a const JSON array past its end is undefined:
  // value[1] is touched only once the size is known to be 2. For example, [7, "Check"] gives rid 7
  // and kind Check. Whether 7 exists in the table is not asked here.
  if (!value.is_array() || value.size() != 2 || !value[1].is_string()) return std::nullopt;
  auto rid = protocol::decode_json<resources::ResourceId>(value[0]);
  auto kind = menu_kind(value[1].get<std::string>());
  if (!rid || !kind) return std::nullopt;
  return ItemReference{*rid, *kind};
}

std::optional<PredefinedAction> predefined_action(std::string_view name) {
  for (const auto& a : kActions)
    if (a.name == name) return a.action;
  return std::nullopt;
}

std::string_view predefined_name(PredefinedAction action) {
  for (const auto& a : kActions)
    if (a.action == action) return a.name;
  // Empty for an action without a row. The other results view string literals and stay valid for
  // the whole run.
  return {};
}

std::optional<IconValue> decode_icon_value(const json& value) {
  // Icon names are case-sensitive, so "Folder" is a system icon while "folder" goes on to the
  // image decoder like any other value.
  if (value.is_string() && is_system_icon_name(value.get<std::string>()))
    return IconValue{SystemIcon{value.get<std::string>()}};
  auto image = protocol::decode_json<resources::ImageValue>(value);
  if (!image) return std::nullopt;
  return IconValue{std::move(*image)};
}

Result<ItemSpec> decode_menu_item(const json& value) {
  // Deep nesting is refused rather than followed without end.
  if (auto reference = decode_item_reference(value)) return ItemSpec{*reference};
  // The remaining forms are all objects, so an array that is not a reference ends here too.
  if (!value.is_object()) return fail(std::string(kNoFormText));
  // Goes before the forms keyed on "text": {"item": "Copy", "text": "Duplicate"} would also fit a
  // plain item, with "item" ignored as unknown.
  if (auto predefined = predefined_spec(value)) return ItemSpec{std::move(*predefined)};
  if (auto fields = item_fields(value)) {
    // "checked" is looked at before "icon", so an object with both becomes a check item. A value
    // that is not a boolean does not end the decoding; the later forms still get their turn.
    if (const json* checked = member(value, "checked"); checked && checked->is_boolean())
      return ItemSpec{CheckSpec{*fields, checked->get<bool>()}};
    if (const json* icon = member(value, "icon"))
      if (auto decoded = decode_icon_value(*icon)) return ItemSpec{IconSpec{*fields, std::move(*decoded)}};
  }
  if (auto submenu = submenu_spec(value)) return ItemSpec{std::move(*submenu)};
  // Has to stay last: a plain item needs only "text", so it would also take the descriptions of
  // check items, icon items and submenus.
  if (auto fields = item_fields(value)) return ItemSpec{PlainSpec{std::move(*fields)}};
  return fail(std::string(kNoFormText));
}

}  // namespace quorva::bridge::menus

namespace quorva::bridge::protocol {

// Adds an error text to the empty result of decode_item_reference, which decode_menu_item uses
// silently as a first try.
Result<menus::ItemReference> JsonDecoder<menus::ItemReference>::decode(const nlohmann::json& value) {
  auto reference = menus::decode_item_reference(value);
  if (!reference)
    return fail(invalid_value(value, "[resource id, kind] with kind one of Menu, MenuItem, Predefined, Submenu, "
                                     "Check, Icon"));
  return *reference;
}

}  // namespace quorva::bridge::protocol
