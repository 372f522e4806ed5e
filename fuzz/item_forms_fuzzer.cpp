// Fuzzes the menu item description decoder and the making of items from it:
// the input is one JSON value (an element of a menu's "items"). Beyond "no
// crash": the item made has the kind of the form that fitted, a submenu holds
// one child per description, and a failure is one of the known texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/menus/item_forms.hpp"
#include "bridge/menus/menu_objects.hpp"
#include "fuzz/fuzz_checks.hpp"

namespace {

using namespace quorva::bridge;
using quorva::platform::MenuItemKind;

MenuItemKind expected_kind(const menus::ItemSpec& described, const quorva::platform::MenuItem& existing) {
  switch (described.form.index()) {
    case 0: return existing.kind();
    case 1: return MenuItemKind::Predefined;
    case 2: return MenuItemKind::Check;
    case 3: return MenuItemKind::Icon;
    case 4: return MenuItemKind::Submenu;
    default: return MenuItemKind::Plain;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto parsed = protocol::parse_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  auto described = menus::decode_menu_item(*parsed);
  if (!described) {
    if (described.error().message != menus::kNoFormText) quorva::fuzz::violated("an unknown decoder text");
    return 0;
  }
  // A table holding one check item at id 7 and one image at id 8.
  std::uint32_t next = 7;
  resources::ResourceTable table([&next]() -> quorva::Result<resources::ResourceId> { return next++; });
  auto existing = quorva::platform::MenuItem::check("c", "C", true);
  (void)table.add(resources::ResourceKind::Check, std::make_shared<menus::MenuResource>(existing));
  (void)table.add(resources::ResourceKind::Image,
                  std::make_shared<resources::Image>(std::vector<std::uint8_t>{1, 2, 3, 4}, 1, 1));
  int ids = 0;
  menus::HandlerChannels handlers;
  menus::MakeContext context{table, "main", {[](const std::string&, std::string script) {
                                               quorva::fuzz::check_single_line_script(script);
                                             }, std::make_shared<protocol::ChannelDataQueue>()},
                             [&ids] { return std::to_string(++ids); }, &handlers};
  auto item = menus::make_item(context, *described);
  if (!item) {
    const auto& text = item.error().message;
    if (!text.starts_with("menu error: ") && !text.starts_with("The resource id ") &&
        !text.starts_with("expected RGBA image data, found ") && !text.starts_with("invalid image: "))
      quorva::fuzz::violated("an unknown failure text");
    return 0;
  }
  if ((*item)->kind() != expected_kind(*described, *existing)) quorva::fuzz::violated("the item has another kind");
  if (const auto* submenu = std::get_if<menus::SubmenuSpec>(&described->form);
      submenu && (*item)->children().size() != submenu->items.size())
    quorva::fuzz::violated("a submenu lost or gained children");
  (*item)->activated();  // sends on its handler, if it has one
  return 0;
}
