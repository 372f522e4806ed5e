/*
 * Lets a page build, change and show native menus through resource ids kept in its own web view's
 * table. Most handlers take the same path: target resolves the item, require rejects kinds the
 * operation does not serve, the other arguments are decoded, and only then is the item changed.
 * Items given to the page pass through registered, which adds a table entry for each handover, so
 * one item can be known under several ids. The operations use the default Runs and therefore run
 * on the delivering thread.
 */
#include "bridge/commands/menu_family.hpp"

#include "app/menu_bar.hpp"
#include "bridge/commands/targets.hpp"
#include "bridge/menus/item_forms.hpp"
#include "bridge/menus/menu_accelerator.hpp"
#include "bridge/menus/menu_objects.hpp"
#include "bridge/resources/resource_tables.hpp"

namespace quorva::bridge::commands {
namespace {

using nlohmann::json;
using platform::MenuItem;
using platform::MenuItemKind;
using resources::ResourceId;
using resources::ResourceKind;
using resources::ResourceTable;
namespace menus = bridge::menus;

// Expands to several statements, so it needs braces under an if or a for, and a name can be used
// once per scope. The name is a reference into the local result, which must outlive its use.
#define QUORVA_MENU_TRY(name, expr)                                  \
  auto name##_result = (expr);                                       \
  if (!name##_result) return std::unexpected(name##_result.error()); \
  auto& name = *name##_result

// The table is chosen by the label of the calling web view and not by an argument, so every rid in
// this family is resolved in the caller's own table.
Result<std::shared_ptr<ResourceTable>> webview_table(const Call& call) {
  auto* tables = resources::ResourceTables::of(call.app());
  if (!tables) return fail("the resource tables are not available");
  auto table = tables->webview(call.webview_label());
  if (!table) return fail(std::string(kWebviewNotFound));
  return table;
}

// Passes on the id generator that menu_new also uses for a menu without an id, and the
// application's HandlerChannels, so that items made from descriptions share both.
menus::MakeContext make_context(const Call& call, ResourceTable& table) {
  return {table, call.webview_label(), call.channels(), app::next_menu_item_id, &menus::HandlerChannels::of(call.app())};
}

Result<ResourceKind> kind_argument(const Call& call, std::string_view key) {
  return call.args().required_with(key, [](const json& value) -> Result<ResourceKind> {
    // A value that is not text and a text that names no kind get different errors: invalid type
    // for the first, invalid value for the second.
    if (!value.is_string()) return fail(protocol::invalid_type(value, "a menu kind"));
    auto kind = menus::menu_kind(value.get<std::string>());
    if (!kind)
      return fail(protocol::invalid_value(value, "one of Menu, MenuItem, Predefined, Submenu, Check, Icon"));
    return *kind;
  });
}

// The item named by "rid" and "kind" (or by "rid" and `kind` when given).
struct Target {
  // Kept with the item so that a handler can register further items in the table the target came
  // from.
  std::shared_ptr<ResourceTable> table;
  MenuItem::Ptr item;
  ResourceId rid;
};
Result<Target> target(const Call& call, std::optional<ResourceKind> kind = std::nullopt) {
  QUORVA_MENU_TRY(rid, call.args().required<ResourceId>("rid"));
  // With a fixed kind the page's "kind" argument is not read at all, so operations for Menu or
  // Check alone need only "rid".
  if (!kind) {
    QUORVA_MENU_TRY(named, kind_argument(call, "kind"));
    kind = named;
  }
  QUORVA_MENU_TRY(table, webview_table(call));
  QUORVA_MENU_TRY(found, table->get<menus::MenuResource>(rid, *kind));
  return Target{table, found->item, rid};
}

// Fails for the kinds an operation does not apply to.
Result<void> require(const MenuItem& item, std::initializer_list<MenuItemKind> kinds) {
  for (auto kind : kinds)
    if (item.kind() == kind) return {};
  return fail(std::string(kUnexpectedMenuKind));
}
// The sets that require tests against. A Menu has children but is missing from the text set, which
// also guards the enabled operations; a Submenu is in both.
constexpr auto kWithChildren = {MenuItemKind::Menu, MenuItemKind::Submenu};
constexpr auto kWithText = {MenuItemKind::Submenu, MenuItemKind::Plain, MenuItemKind::Check, MenuItemKind::Icon,
                            MenuItemKind::Predefined};
// Submenus and predefined items are left out, so setting an accelerator on them fails with the
// unexpected-kind text.
constexpr auto kWithAccelerator = {MenuItemKind::Plain, MenuItemKind::Check, MenuItemKind::Icon};

// Registers `item` in `table`: [resource id, item id] or, with the kind, the triple.
Result<json> registered(ResourceTable& table, const MenuItem::Ptr& item, bool with_kind) {
  // Read from the item and not from the caller, because a child or a search result arrives without
  // a kind named by the page.
  const auto kind = menus::resource_kind(*item);
  QUORVA_MENU_TRY(rid, table.add(kind, std::make_shared<menus::MenuResource>(item)));
  json reply = json::array({rid, item->id()});
  if (with_kind) reply.push_back(std::string(resources::kind_name(kind)));
  return reply;
}

// Makes every described item before returning, so a bad description in the middle of the list
// fails before add_items has inserted anything.
Result<std::vector<MenuItem::Ptr>> items_argument(const Call& call, ResourceTable& table) {
  QUORVA_MENU_TRY(specs, call.args().required<std::vector<menus::ItemSpec>>("items"));
  std::vector<MenuItem::Ptr> items;
  const auto context = make_context(call, table);
  for (const auto& described : specs) {
    QUORVA_MENU_TRY(item, menus::make_item(context, described));
    items.push_back(item);
  }
  return items;
}

// ---- new

// The "new" options of each kind, given the form of a description: what is
// missing gets its default (an empty text, unchecked), other members are dropped.
json options_as_spec(ResourceKind kind, const json& options) {
  auto pick = [&](std::initializer_list<const char*> keys) {
    json out = json::object();
    for (const char* key : keys)
      if (auto it = options.find(key); it != options.end()) out[key] = *it;
    // Applies to a null text as well as a missing one.
    if (!out.contains("text") || out["text"].is_null()) out["text"] = "";
    return out;
  };
  switch (kind) {
    case ResourceKind::Predefined: {
      json out = pick({"item", "text"});
      // Removes the empty text again, whether pick supplied it or the page sent it, so the
      // description has no text member instead of a blank one.
      if (out["text"] == "") out.erase("text");
      return out;
    }
    case ResourceKind::Check: {
      json out = pick({"id", "text", "enabled", "checked", "accelerator"});
      // A null becomes false too, so a check description carries this member in every case, as a
      // submenu's carries "items".
      if (!out.contains("checked") || out["checked"].is_null()) out["checked"] = false;
      return out;
    }
    // No default is filled in for the icon. A description without one can come out as a plain
    // item, which menu_new converts.
    case ResourceKind::Icon: return pick({"id", "text", "enabled", "accelerator", "icon"});
    case ResourceKind::Submenu: {
      json out = pick({"id", "text", "enabled", "icon", "items"});
      if (!out.contains("items") || out["items"].is_null()) out["items"] = json::array();
      return out;
    }
    // Serves MenuItem. A Menu does not get here, because menu_new builds it without a description.
    default: return pick({"id", "text", "enabled", "accelerator"});
  }
}

// A Menu is assembled directly from "id" and "items"; every other kind goes through
// options_as_spec, the decoder and make_item, and must come out as the kind asked for. The handler
// is attached and the item registered last, so an error on the way gives the page no rid.
Result<json> menu_new(const Call& call) {
  QUORVA_MENU_TRY(kind, kind_argument(call, "kind"));
  QUORVA_MENU_TRY(options, call.args().optional_with("options", [](const json& value) -> Result<json> {
    if (!value.is_object()) return fail(protocol::invalid_type(value, "an object of menu options"));
    return value;
  }));
  const json given = options.value_or(json::object());
  // The raw member is examined first so that a missing or null handler means none, while anything
  // else must decode as a Channel or the call fails.
  QUORVA_MENU_TRY(handler_member, call.args().member("handler"));
  std::optional<protocol::Channel> handler;
  if (handler_member && !handler_member->is_null()) {
    QUORVA_MENU_TRY(channel, call.channel("handler"));
    handler = channel;
  }
  QUORVA_MENU_TRY(table, webview_table(call));
  const auto context = make_context(call, *table);

  MenuItem::Ptr item;
  if (kind == ResourceKind::Menu) {
    std::optional<std::string> id;
    std::vector<MenuItem::Ptr> children;
    if (auto it = given.find("id"); it != given.end() && !it->is_null()) {
      // This value is read outside the argument decoder, so the invalid-args text has to be put
      // together here with the argument and operation names.
      if (!it->is_string()) return fail(protocol::invalid_args_text("options", call.operation(), protocol::invalid_type(*it, "a string")));
      id = it->get<std::string>();
    }
    if (auto it = given.find("items"); it != given.end() && !it->is_null()) {
      auto specs = protocol::decode_json<std::vector<menus::ItemSpec>>(*it);
      if (!specs) return fail(protocol::invalid_args_text("options", call.operation(), specs.error().message));
      for (const auto& described : *specs) {
        QUORVA_MENU_TRY(child, menus::make_item(context, described));
        children.push_back(child);
      }
    }
    // A null id counts as missing and gets a generated one, but an empty text is kept as the id.
    item = MenuItem::menu(id ? *id : app::next_menu_item_id(), std::move(children));
  } else {
    json as_spec = options_as_spec(kind, given);
    // A submenu's icon is read apart: with it, the object would read as an icon item.
    std::optional<menus::IconValue> submenu_icon;
    if (kind == ResourceKind::Submenu && as_spec.contains("icon")) {
      if (!as_spec["icon"].is_null()) {
        submenu_icon = menus::decode_icon_value(as_spec["icon"]);
        if (!submenu_icon) return fail(protocol::invalid_args_text("options", call.operation(), menus::kNoFormText));
      }
      // Erased even when it is null, so the decoder does not see the member; submenu_icon then
      // stays empty and no icon is applied.
      as_spec.erase("icon");
    }
    auto described = menus::decode_menu_item(as_spec);
    if (!described) return fail(protocol::invalid_args_text("options", call.operation(), described.error().message));
    QUORVA_MENU_TRY(made, menus::make_item(context, *described));
    if (submenu_icon)
      if (auto ok = menus::apply_icon(context, *made, submenu_icon); !ok) return std::unexpected(ok.error());
    const bool icon_given = as_spec.contains("icon") && !as_spec["icon"].is_null();
    // For kind Icon with options {"text": "Open"} the decoder can yield a plain item. It is
    // rebuilt here as an icon item with the same id, text and accelerator.
    if (made->kind() == MenuItemKind::Plain && kind == ResourceKind::Icon && !icon_given) {
      // An icon item made without an icon.
      auto icon = MenuItem::icon(made->id(), made->text(), std::nullopt, made->accelerator());
      // The enabled state is not among the arguments of the call above, so it is carried over
      // separately; otherwise a disabled item would lose that setting.
      icon->set_enabled(made->enabled());
      made = icon;
    }
    // The decoder chooses a form from the members present, so the result is compared with the
    // requested kind before the page gets a rid for it.
    if (menus::resource_kind(*made) != kind) return fail(protocol::invalid_args_text("options", call.operation(), menus::kNoFormText));
    item = made;
  }
  if (handler) menus::attach_handler(menus::HandlerChannels::of(call.app()), *item, *handler);
  return registered(*table, item, false);
}

// ---- children

Result<json> add_items(const Call& call, std::optional<std::size_t> position) {
  QUORVA_MENU_TRY(t, target(call));
  if (auto ok = require(*t.item, kWithChildren); !ok) return std::unexpected(ok.error());
  QUORVA_MENU_TRY(items, items_argument(call, *t.table));
  // No position means append: the index starts at the present number of children.
  std::size_t at = position.value_or(t.item->children().size());
  // The index advances with each item, which keeps the given order. Inserting x and y at 1 into a,
  // b gives a, x, y, b; prepending them gives x, y, a, b.
  for (auto& item : items) t.item->insert(at++, item);
  return nullptr;
}

Result<json> menu_insert(const Call& call) {
  // Decoded before the target, so a bad position is reported ahead of a bad rid.
  QUORVA_MENU_TRY(position, call.args().required<std::size_t>("position"));
  return add_items(call, position);
}

Result<json> menu_remove(const Call& call) {
  QUORVA_MENU_TRY(t, target(call));
  if (auto ok = require(*t.item, kWithChildren); !ok) return std::unexpected(ok.error());
  QUORVA_MENU_TRY(reference, call.args().required<menus::ItemReference>("item"));
  // The child is named by its own rid and kind, and must be registered in the same table as the
  // menu.
  QUORVA_MENU_TRY(found, t.table->get<menus::MenuResource>(reference.rid, reference.kind));
  const auto& children = t.item->children();
  // Compares the items themselves and not their rids, because one item can be registered more than
  // once. Only direct children are searched, so an item inside a submenu has to be removed through
  // that submenu.
  for (std::size_t i = 0; i < children.size(); ++i)
    if (children[i] == found->item) {
      // Returns at once, so the list is not walked further after the removal.
      t.item->remove_at(i);
      return nullptr;
    }
  return fail("menu error: the item is not in this menu");
}

Result<json> menu_remove_at(const Call& call) {
  QUORVA_MENU_TRY(t, target(call));
  if (auto ok = require(*t.item, kWithChildren); !ok) return std::unexpected(ok.error());
  QUORVA_MENU_TRY(position, call.args().required<std::size_t>("position"));
  auto removed = t.item->remove_at(position);
  // When nothing was removed the page gets null and no error. A removed item is registered, so the
  // page can go on using it, for example to insert it elsewhere.
  if (!removed) return nullptr;
  return registered(*t.table, removed, true);
}

Result<json> menu_items(const Call& call) {
  QUORVA_MENU_TRY(t, target(call));
  if (auto ok = require(*t.item, kWithChildren); !ok) return std::unexpected(ok.error());
  json list = json::array();
  for (const auto& child : t.item->children()) {
    // Every call registers every child anew: two calls on a menu with three children add six
    // entries to the table.
    QUORVA_MENU_TRY(entry, registered(*t.table, child, true));
    list.push_back(std::move(entry));
  }
  return list;
}

Result<json> menu_get(const Call& call) {
  QUORVA_MENU_TRY(t, target(call));
  if (auto ok = require(*t.item, kWithChildren); !ok) return std::unexpected(ok.error());
  QUORVA_MENU_TRY(id, call.args().required<std::string>("id"));
  auto found = menus::find_item(*t.item, id);
  // An id that matches nothing is an ordinary answer, null, and not an error.
  if (!found) return nullptr;
  return registered(*t.table, found, true);
}

// ---- where menus are shown

// "window": the named window, by default the invoking one.
Result<platform::Window*> window_argument(const Call& call) {
  QUORVA_MENU_TRY(label, call.args().optional<std::string>("window"));
  // An empty label counts as missing. The web view's label serves as the default because its
  // window has the same one.
  platform::Window* window = call.app().window(label && !label->empty() ? *label : call.webview_label());
  if (!window) return fail(std::string(kWindowNotFound));
  return window;
}

// "at": {"x", "y"} in the window's logical coordinates, or {"Logical": {...}} /
// {"Physical": {...}} (physical pixels, divided by the window's scale factor).
Result<std::optional<platform::Position>> position_argument(const Call& call, const platform::Window& window) {
  // The factor is used as a divisor below, so zero or a negative value is replaced by 1.
  const double scale = window.scale_factor() > 0 ? window.scale_factor() : 1.0;
  return call.args().optional_with("at", [scale](const json& value) -> Result<platform::Position> {
    const std::string expected = "a position {\"x\", \"y\"}";
    if (!value.is_object()) return fail(protocol::invalid_type(value, expected));
    const json* point = &value;
    double divide = 1.0;
    // "Logical" wins if both members are present. With neither, the value itself is taken as the
    // point and is not divided.
    if (auto it = value.find("Logical"); it != value.end()) point = &*it;
    else if (auto it2 = value.find("Physical"); it2 != value.end()) point = &*it2, divide = scale;
    // Each contains test must come before its lookup, because operator[] on a constant JSON object
    // requires the key to exist.
    if (!point->is_object() || !point->contains("x") || !point->contains("y") || !(*point)["x"].is_number() ||
        !(*point)["y"].is_number())
      return fail(protocol::invalid_value(value, expected));
    // At scale 2, physical x 301 becomes 150.5 and is cut to 150; the cast drops the fraction
    // toward zero.
    return platform::Position{static_cast<int>((*point)["x"].get<double>() / divide),
                              static_cast<int>((*point)["y"].get<double>() / divide)};
  });
}

Result<json> menu_popup(const Call& call) {
  QUORVA_MENU_TRY(t, target(call));
  if (auto ok = require(*t.item, kWithChildren); !ok) return std::unexpected(ok.error());
  QUORVA_MENU_TRY(window, window_argument(call));
  // The window has to be resolved first, since its scale factor converts the position. Without
  // "at" the popup receives an empty position.
  QUORVA_MENU_TRY(at, position_argument(call, *window));
  window->popup_menu(t.item, at);
  return nullptr;
}

// A previous menu answered to the page: registered in its table, or null.
Result<json> previous_menu(ResourceTable& table, const MenuItem::Ptr& previous) {
  if (!previous) return nullptr;
  return registered(table, previous, false);
}

Result<json> set_as_app_menu(const Call& call) {
  QUORVA_MENU_TRY(t, target(call, ResourceKind::Menu));
  auto& backend = call.app().backend();
  // Must be read before the new menu is set, or the reply would name the new menu as the previous
  // one.
  auto previous = backend.current_application_menu();
  // The window menu bars are changed only after the backend has accepted the menu, so a failure
  // leaves them as they were.
  if (auto ok = backend.set_application_menu(t.item); !ok) return fail("menu error: " + ok.error().message);
  // Replaces the menu bar of every listed window, including one set earlier through
  // set_as_window_menu. A label that no longer yields a window is skipped.
  for (const auto& label : call.app().window_labels())
    if (auto* window = call.app().window(label)) window->set_menu_bar(t.item);
  return previous_menu(*t.table, previous);
}

Result<json> set_as_window_menu(const Call& call) {
  QUORVA_MENU_TRY(t, target(call, ResourceKind::Menu));
  QUORVA_MENU_TRY(window, window_argument(call));
  // Taken before the replacement, for the same reason as in set_as_app_menu; a window without a
  // menu bar answers null.
  auto previous = window->menu_bar();
  window->set_menu_bar(t.item);
  return previous_menu(*t.table, previous);
}

// ---- item state

Result<json> menu_text(const Call& call) {
  QUORVA_MENU_TRY(t, target(call));
  // A Menu is refused here, as it is by the other text and enabled operations.
  if (auto ok = require(*t.item, kWithText); !ok) return std::unexpected(ok.error());
  return t.item->text();
}

Result<json> menu_set_text(const Call& call) {
  QUORVA_MENU_TRY(t, target(call));
  if (auto ok = require(*t.item, kWithText); !ok) return std::unexpected(ok.error());
  QUORVA_MENU_TRY(text, call.args().required<std::string>("text"));
  t.item->set_text(text);
  return nullptr;
}

Result<json> menu_is_enabled(const Call& call) {
  QUORVA_MENU_TRY(t, target(call));
  if (auto ok = require(*t.item, kWithText); !ok) return std::unexpected(ok.error());
  return t.item->enabled();
}

Result<json> menu_set_enabled(const Call& call) {
  QUORVA_MENU_TRY(t, target(call));
  if (auto ok = require(*t.item, kWithText); !ok) return std::unexpected(ok.error());
  QUORVA_MENU_TRY(enabled, call.args().required<bool>("enabled"));
  t.item->set_enabled(enabled);
  return nullptr;
}

Result<json> menu_set_accelerator(const Call& call) {
  QUORVA_MENU_TRY(t, target(call));
  if (auto ok = require(*t.item, kWithAccelerator); !ok) return std::unexpected(ok.error());
  QUORVA_MENU_TRY(text, call.args().optional<std::string>("accelerator"));
  // A missing accelerator clears the present one. An empty text is not treated as missing and goes
  // to the parser.
  if (!text) {
    t.item->set_accelerator(std::nullopt);
    return nullptr;
  }
  // Parsed before the item is touched, so a text that does not parse leaves the old accelerator in
  // place.
  QUORVA_MENU_TRY(accelerator, menus::parse_menu_accelerator(*text));
  t.item->set_accelerator(accelerator);
  return nullptr;
}

Result<json> menu_is_checked(const Call& call) {
  // The fixed kind takes the place of a require call.
  QUORVA_MENU_TRY(t, target(call, ResourceKind::Check));
  return t.item->checked();
}

Result<json> menu_set_checked(const Call& call) {
  QUORVA_MENU_TRY(t, target(call, ResourceKind::Check));
  QUORVA_MENU_TRY(checked, call.args().required<bool>("checked"));
  t.item->set_checked(checked);
  return nullptr;
}

Result<json> menu_set_icon(const Call& call) {
  QUORVA_MENU_TRY(t, target(call));
  // Submenus are accepted alongside icon items, matching menu_new, which lets a submenu have an
  // icon.
  if (auto ok = require(*t.item, {MenuItemKind::Icon, MenuItemKind::Submenu}); !ok) return std::unexpected(ok.error());
  QUORVA_MENU_TRY(icon, call.args().optional_with("icon", [](const json& value) -> Result<menus::IconValue> {
    auto decoded = menus::decode_icon_value(value);
    if (!decoded) return fail("data did not match any form of an icon value (a system icon name or an image value)");
    return std::move(*decoded);
  }));
  // A missing "icon" is passed on as an empty optional and is not rejected here.
  if (auto ok = menus::apply_icon(make_context(call, *t.table), *t.item, icon); !ok) return std::unexpected(ok.error());
  return nullptr;
}

}  // namespace

// Maps operation names to the handlers above. None of them is given Runs::AsTask; adding it would
// move menu and window calls to a pool thread.
Family menu_family() {
  Family family{"menu", {}};
  auto& ops = family.operations;
  ops["new"] = answer_with(menu_new);
  ops["create_default"] = answer_with([](const Call& call) -> Result<json> {
    QUORVA_MENU_TRY(table, webview_table(call));
    // Only builds and registers the default menu. It is not shown until the page passes the
    // returned rid to an operation such as set_as_app_menu.
    return registered(*table, app::build_default_menu_bar(call.app().config()), false);
  });
  ops["append"] = answer_with([](const Call& call) { return add_items(call, std::nullopt); });
  // Shares add_items with append and insert, with the position fixed at the front.
  ops["prepend"] = answer_with([](const Call& call) { return add_items(call, std::size_t{0}); });
  ops["insert"] = answer_with(menu_insert);
  ops["remove"] = answer_with(menu_remove);
  ops["remove_at"] = answer_with(menu_remove_at);
  ops["items"] = answer_with(menu_items);
  ops["get"] = answer_with(menu_get);
  ops["popup"] = answer_with(menu_popup);
  ops["set_as_app_menu"] = answer_with(set_as_app_menu);
  ops["set_as_window_menu"] = answer_with(set_as_window_menu);
  // The system Window and Help menus have no counterpart on this desktop.
  for (const char* name : {"set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp"})
    ops[name] = answer_with([](const Call& call) -> Result<json> {
      // The rid is still required, so a call without it fails, but it is not looked up in the
      // table.
      QUORVA_MENU_TRY(rid, call.args().required<ResourceId>("rid"));
      (void)rid;
      return nullptr;
    });
  ops["text"] = answer_with(menu_text);
  ops["set_text"] = answer_with(menu_set_text);
  ops["is_enabled"] = answer_with(menu_is_enabled);
  ops["set_enabled"] = answer_with(menu_set_enabled);
  ops["set_accelerator"] = answer_with(menu_set_accelerator);
  ops["is_checked"] = answer_with(menu_is_checked);
  ops["set_checked"] = answer_with(menu_set_checked);
  ops["set_icon"] = answer_with(menu_set_icon);
  return family;
}

#undef QUORVA_MENU_TRY

}  // namespace quorva::bridge::commands
