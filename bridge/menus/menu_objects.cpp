#include "bridge/menus/menu_objects.hpp"

#include "bridge/menus/menu_accelerator.hpp"
#include "bridge/menus/menu_icons.hpp"
#include "platform/hotkeys.hpp"

namespace quorva::bridge::menus {
namespace {

using platform::MenuAccelerator;
using platform::MenuItem;
using platform::PredefinedAction;
using resources::ResourceKind;

// The text and accelerator of a predefined item made without text, as in the
// default menu bar.
struct PredefinedDefault {
  // The key of the row; make_predefined finds its defaults by it.
  PredefinedAction action;
  std::string_view text;
  std::uint32_t modifiers;
  std::string_view code;
};
constexpr std::uint32_t kCtrl = platform::kHotKeyControl;
// Needs a row for every action that predefined_action can return, because make_predefined uses the
// row it finds without a null check. An empty code means the item has no accelerator.
constexpr PredefinedDefault kDefaults[] = {
    {PredefinedAction::Separator, "", 0, ""},
    {PredefinedAction::Copy, "&Copy", kCtrl, "KeyC"},
    {PredefinedAction::Cut, "Cu&t", kCtrl, "KeyX"},
    {PredefinedAction::Paste, "&Paste", kCtrl, "KeyV"},
    {PredefinedAction::SelectAll, "Select &All", kCtrl, "KeyA"},
    {PredefinedAction::Undo, "Undo", kCtrl, "KeyZ"},
    {PredefinedAction::Redo, "Redo", kCtrl | platform::kHotKeyShift, "KeyZ"},
    {PredefinedAction::Minimize, "&Minimize", kCtrl, "KeyM"},
    {PredefinedAction::Maximize, "Zoom", 0, ""},
    {PredefinedAction::Fullscreen, "Toggle Full Screen", 0, "F11"},
    {PredefinedAction::Hide, "Hide", kCtrl, "KeyH"},
    {PredefinedAction::HideOthers, "Hide Others", 0, ""},
    {PredefinedAction::ShowAll, "Show All", 0, ""},
    {PredefinedAction::CloseWindow, "C&lose Window", kCtrl, "KeyW"},
    {PredefinedAction::Quit, "Quit", kCtrl, "KeyQ"},
    {PredefinedAction::About, "About", 0, ""},
    {PredefinedAction::Services, "Services", 0, ""},
    {PredefinedAction::BringAllToFront, "Bring All to Front", 0, ""},
};

// Resolves an image value through the invoking web view's table and copies its pixels into a
// platform image. Both the lookup and the reading of pixels can fail, each with its own error.
Result<platform::Image> image_of(const MakeContext& context, const resources::ImageValue& value) {
  auto image = resources::resolve_image(value, context.table);
  if (!image) return std::unexpected(image.error());
  auto pixels = (*image)->pixels();
  if (!pixels) return std::unexpected(pixels.error());
  return platform::Image{(*image)->width(), (*image)->height(), {pixels->begin(), pixels->end()}};
}

Result<MenuItem::Ptr> make_predefined(const MakeContext& context, const PredefinedSpec& described) {
  const PredefinedDefault* fallback = nullptr;
  for (const auto& d : kDefaults)
    if (d.action == described.action) fallback = &d;
  std::string text = described.text.value_or(std::string(fallback->text));
  std::optional<MenuAccelerator> accelerator;
  if (!fallback->code.empty()) accelerator = MenuAccelerator{fallback->modifiers, std::string(fallback->code)};
  if (described.action == PredefinedAction::About && !described.text && described.about && described.about->name)
    text = "About " + *described.about->name;
  auto item = MenuItem::predefined(context.next_item_id(), described.action, std::move(text), std::move(accelerator));
  if (described.about) {
    platform::AboutMetadata about = *described.about;
    if (described.about_icon) {
      auto icon = image_of(context, *described.about_icon);
      if (!icon) return std::unexpected(icon.error());
      about.icon = platform::SharedImage::sharing(std::move(*icon));
    }
    item->set_about(std::move(about));
  }
  return item;
}

// Text, id, enabled state, accelerator and handler of a check, icon or plain item.
Result<void> apply_fields(const MakeContext& context, MenuItem& item, const ItemFields& fields) {
  // Comes first because it is the only step here that can fail: a bad accelerator returns before a
  // handler has been attached to the item.
  if (fields.accelerator) {
    auto accelerator = parse_menu_accelerator(*fields.accelerator);
    if (!accelerator) return std::unexpected(accelerator.error());
    item.set_accelerator(std::move(*accelerator));
  }
  // When "enabled" was not given, the item keeps the state it was created with.
  if (fields.enabled) item.set_enabled(*fields.enabled);
  // Without a place to keep Channels, the handler id is passed over and the item is made without a
  // handler.
  if (fields.handler && context.handlers)
    attach_handler(*context.handlers, item, protocol::Channel(*fields.handler, context.webview_label, context.channels));
  return {};
}

std::string id_or_next(const MakeContext& context, const std::optional<std::string>& id) {
  // Only an absent id is replaced; an empty string that was given is used as it is.
  return id ? *id : context.next_item_id();
}

}  // namespace

ResourceKind resource_kind(const MenuItem& item) {
  switch (item.kind()) {
    case platform::MenuItemKind::Menu: return ResourceKind::Menu;
    case platform::MenuItemKind::Submenu: return ResourceKind::Submenu;
    case platform::MenuItemKind::Plain: return ResourceKind::MenuItem;
    case platform::MenuItemKind::Check: return ResourceKind::Check;
    case platform::MenuItemKind::Icon: return ResourceKind::Icon;
    case platform::MenuItemKind::Predefined: return ResourceKind::Predefined;
  }
  // Reached only for a value outside the enumerators, since every case above returns.
  return ResourceKind::MenuItem;
}

void attach_handler(HandlerChannels& handlers, MenuItem& item, protocol::Channel channel) {
  // The capture calls keep once, when the handler is attached, and the callback holds the result
  // for as long as the item holds the callback. Each activation then sends the id as a JSON
  // string.
  item.set_on_activated([handler = handlers.keep(std::move(channel))](const std::string& id) {
    handler->send(nlohmann::json(id));
  });
}

// An item can show a picture or a theme icon name. Each path that succeeds clears the one it does
// not set, so that no earlier icon is left behind.
Result<void> apply_icon(const MakeContext& context, MenuItem& item, const std::optional<IconValue>& icon) {
  if (!icon) {
    item.set_image(std::nullopt);
    item.set_icon_name(std::nullopt);
    return {};
  }
  if (const auto* system = std::get_if<SystemIcon>(&*icon)) {
    auto name = theme_icon_name(system->name);
    // A system name without a theme counterpart clears both, so the item loses the icon it had.
    item.set_image(std::nullopt);
    item.set_icon_name(name ? std::optional<std::string>(*name) : std::nullopt);
    return {};
  }
  // Resolved before the item is touched, so on failure it keeps its current icon.
  auto image = image_of(context, std::get<resources::ImageValue>(*icon));
  if (!image) return std::unexpected(image.error());
  item.set_icon_name(std::nullopt);
  item.set_image(std::move(*image));
  return {};
}

Result<MenuItem::Ptr> make_item(const MakeContext& context, const ItemSpec& described) {
  return std::visit(
      [&](const auto& form) -> Result<MenuItem::Ptr> {
        using Form = std::decay_t<decltype(form)>;
        if constexpr (std::is_same_v<Form, ItemReference>) {
          // The lookup takes the kind as well as the id, both as the page gave them.
          auto found = context.table.get<MenuResource>(form.rid, form.kind);
          if (!found) return std::unexpected(found.error());
          // "Menu" is a valid kind in a reference, so [3, "Menu"] decodes well; that a whole menu
          // cannot be nested is enforced only here.
          if ((*found)->item->kind() == platform::MenuItemKind::Menu)
            return fail("menu error: a menu cannot be an item of another menu");
          // The existing item itself, not a copy, so its id, state and handler come along.
          return (*found)->item;
        } else if constexpr (std::is_same_v<Form, PredefinedSpec>) {
          return make_predefined(context, form);
        } else if constexpr (std::is_same_v<Form, SubmenuSpec>) {
          // The submenu takes its id before its children are made, so generated ids are handed out
          // parent first.
          auto submenu = MenuItem::submenu(id_or_next(context, form.id), form.text);
          for (const auto& child_spec : form.items) {
            auto child = make_item(context, child_spec);
            // The first child that fails ends the making of the submenu, and its error becomes the
            // result for the whole description.
            if (!child) return child;
            submenu->append(std::move(*child));
          }
          if (form.enabled) submenu->set_enabled(*form.enabled);
          if (auto ok = apply_icon(context, *submenu, form.icon); !ok) return std::unexpected(ok.error());
          return submenu;
        } else {
          const ItemFields& fields = form.fields;
          MenuItem::Ptr item;
          if constexpr (std::is_same_v<Form, CheckSpec>) {
            item = MenuItem::check(id_or_next(context, fields.id), fields.text, form.checked);
          } else if constexpr (std::is_same_v<Form, IconSpec>) {
            // Created without an image so that system names and image values both go through
            // apply_icon.
            item = MenuItem::icon(id_or_next(context, fields.id), fields.text, std::nullopt);
            if (auto ok = apply_icon(context, *item, form.icon); !ok) return std::unexpected(ok.error());
          } else {
            item = MenuItem::plain(id_or_next(context, fields.id), fields.text);
          }
          if (auto ok = apply_fields(context, *item, fields); !ok) return std::unexpected(ok.error());
          return item;
        }
      },
      described.form);
}

// A child is tested before its own children, and those before its next sibling, so with duplicate
// ids a nested item under an earlier child wins over a later direct child. `menu` itself is not
// tested.
MenuItem::Ptr find_item(const MenuItem& menu, std::string_view id) {
  for (const auto& child : menu.children()) {
    if (child->id() == id) return child;
    if (auto found = find_item(*child, id)) return found;
  }
  return nullptr;
}

}  // namespace quorva::bridge::menus
