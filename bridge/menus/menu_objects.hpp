#pragma once
// Menus and menu items that pages create, as Resource Table entries, and the
// making of items from their descriptions. Main thread (menus are drawn there).
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/menus/handler_channels.hpp"
#include "bridge/menus/item_forms.hpp"
#include "bridge/protocol/channel.hpp"
#include "bridge/resources/resource_table.hpp"
#include "platform/menu.hpp"

namespace quorva::bridge::menus {

// A menu or menu item in a Resource Table; it shares the item with its menus
// and renderings.
class MenuResource final : public resources::Resource {
 public:
  explicit MenuResource(platform::MenuItem::Ptr menu_item) : item(std::move(menu_item)) {}
  platform::MenuItem::Ptr item;
};

// The table kind of an item ("Plain" items are "MenuItem").
resources::ResourceKind resource_kind(const platform::MenuItem& item);

// Everything making an item needs from the invoking web view.
struct MakeContext {
  resources::ResourceTable& table;             // the invoking web view's
  std::string webview_label;                   // for handler Channels
  protocol::ChannelContext channels;
  std::function<std::string()> next_item_id;   // ids of items made without one
  HandlerChannels* handlers = nullptr;         // where handler Channels are kept
};

// The item a description stands for: an existing item from the table, or a
// new one (its handler Channel attached). Errors: the invalid-id text, "menu
// error: ..." for a bad accelerator or a menu given as an item, the image texts.
Result<platform::MenuItem::Ptr> make_item(const MakeContext& context, const ItemSpec& described);

// Attaches a handler Channel, kept in `handlers`: the item's id goes to it on
// each activation; it ends when the item does.
void attach_handler(HandlerChannels& handlers, platform::MenuItem& item, protocol::Channel channel);

// Sets or clears an item's icon from an icon value: a system name becomes an
// icon-theme name (none when the theme has no counterpart), an image its pixels.
Result<void> apply_icon(const MakeContext& context, platform::MenuItem& item, const std::optional<IconValue>& icon);

// The first item with that id below `menu`, depth first; null when none.
platform::MenuItem::Ptr find_item(const platform::MenuItem& menu, std::string_view id);

}  // namespace quorva::bridge::menus
