/*
 * Creates, finds, changes and removes status icons for pages. A new icon is owned by a resource in
 * the application's table, and its resource id is what later calls pass as "rid". A separate
 * index, shared by the operations that create, find and remove, maps tray ids to those resource
 * ids. The index can lag behind the table, because a tray may be closed without passing through
 * here, so an entry is checked against the table before it is relied on. Images and menus come
 * from the invoking web view's table instead.
 */
#include "bridge/commands/tray_family.hpp"

#include <map>
#include <mutex>

#include "app/tray.hpp"
#include "bridge/commands/menu_family.hpp"
#include "bridge/commands/shapes.hpp"
#include "bridge/menus/handler_channels.hpp"
#include "bridge/menus/item_forms.hpp"
#include "bridge/menus/menu_objects.hpp"
#include "bridge/resources/image.hpp"
#include "bridge/resources/resource_tables.hpp"

namespace quorva::bridge::commands {
namespace {

using nlohmann::json;
using resources::ResourceId;
using resources::ResourceKind;
using resources::ResourceTable;

// Unwraps a Result into `name`, or returns its error from the enclosing function or lambda. It
// expands to several statements, so it needs a braced block, and a name can be used once per
// scope. `name` is a reference into `name_result` and lives as long as that variable does.
#define QUORVA_TRAY_TRY(name, expr)                                  \
  auto name##_result = (expr);                                       \
  if (!name##_result) return std::unexpected(name##_result.error()); \
  auto& name = *name##_result

// A page's status icon and what it keeps without showing.
class TrayResource final : public resources::Resource {
 public:
  explicit TrayResource(std::unique_ptr<platform::Tray> made) : tray(std::move(made)) {}
  std::unique_ptr<platform::Tray> tray;
  std::optional<std::string> temp_dir_path;
};

// Tray ids to resource ids. An entry whose tray was closed is dropped when found.
struct TrayIndex {
  // Guards `ids`. It is not recursive, so `lookup`, which locks it, must be called without holding
  // it.
  std::mutex mutex;
  std::map<std::string, ResourceId, std::less<>> ids;
};

Result<resources::ResourceTables*> tables_of(const Call& call) {
  auto* tables = resources::ResourceTables::of(call.app());
  if (!tables) return fail("the resource tables are not available");
  return tables;
}

Result<std::shared_ptr<TrayResource>> tray_of(const Call& call) {
  QUORVA_TRAY_TRY(rid, call.args().required<ResourceId>("rid"));
  QUORVA_TRAY_TRY(tables, tables_of(call));
  return tables->application().get<TrayResource>(rid, ResourceKind::Tray);
}

// An image value as tray icon pixels, images looked up in the invoking web view's table.
Result<std::vector<platform::Image>> icons_of(const Call& call, const std::optional<resources::ImageValue>& value) {
  // No image is a valid value and gives an empty list, not an error.
  if (!value) return std::vector<platform::Image>{};
  QUORVA_TRAY_TRY(tables, tables_of(call));
  auto table = tables->webview(call.webview_label());
  // Used when the web view has no table: the image is then resolved against an empty one. A menu
  // reference in the same situation fails at once.
  ResourceTable empty;
  QUORVA_TRAY_TRY(image, resources::resolve_image(*value, table ? *table : empty));
  QUORVA_TRAY_TRY(pixels, image->pixels());
  // The pixels are copied into the new image, so it does not depend on the resource staying open.
  return std::vector{platform::Image{image->width(), image->height(), {pixels.begin(), pixels.end()}}};
}

// A "menu" reference: a Menu or Submenu of the invoking web view's table.
Result<platform::MenuItem::Ptr> menu_of(const Call& call, const menus::ItemReference& reference) {
  // The kind is checked before any table is consulted, so a reference to another kind gets the
  // text about kinds and not one about a bad id.
  if (reference.kind != ResourceKind::Menu && reference.kind != ResourceKind::Submenu)
    return fail(std::string(kUnexpectedMenuKind));
  QUORVA_TRAY_TRY(tables, tables_of(call));
  auto table = tables->webview(call.webview_label());
  if (!table) return fail(resources::invalid_resource_text(reference.rid));
  QUORVA_TRAY_TRY(found, table->get<menus::MenuResource>(reference.rid, reference.kind));
  return found->item;
}

// The optional member `key` of the options object.
template <class T>
Result<std::optional<T>> option(const Call& call, const json& options, const char* key) {
  auto it = options.find(key);
  // A missing member and an explicit null mean the same: the option was not given.
  if (it == options.end() || it->is_null()) return std::optional<T>();
  auto value = protocol::decode_json<T>(*it);
  if (!value) return fail(protocol::invalid_args_text("options", call.operation(), value.error().message));
  return std::optional<T>(std::move(*value));
}

Result<json> tray_new(const Call& call, const std::shared_ptr<TrayIndex>& index) {
  // Anything but an object is refused here. Without "options" an empty object takes its place, so
  // each option below reads as not given.
  QUORVA_TRAY_TRY(given, call.args().optional_with("options", [](const json& value) -> Result<json> {
    if (!value.is_object()) return fail(protocol::invalid_type(value, "an object of tray options"));
    return value;
  }));
  const json options = given.value_or(json::object());
  QUORVA_TRAY_TRY(handler_member, call.args().member("handler"));
  std::optional<protocol::Channel> handler;
  // Without a handler, or with null, no channel is decoded and the tray gets no event callback.
  if (handler_member && !handler_member->is_null()) {
    QUORVA_TRAY_TRY(channel, call.channel("handler"));
    handler = channel;
  }
  // All options are decoded before the tray is created, so a wrong type in any of them fails the
  // call without leaving an icon behind.
  QUORVA_TRAY_TRY(id, option<std::string>(call, options, "id"));
  QUORVA_TRAY_TRY(menu, option<menus::ItemReference>(call, options, "menu"));
  QUORVA_TRAY_TRY(icon, option<resources::ImageValue>(call, options, "icon"));
  QUORVA_TRAY_TRY(tooltip, option<std::string>(call, options, "tooltip"));
  QUORVA_TRAY_TRY(title, option<std::string>(call, options, "title"));
  QUORVA_TRAY_TRY(temp_dir, option<std::string>(call, options, "tempDirPath"));
  QUORVA_TRAY_TRY(as_template, option<bool>(call, options, "iconAsTemplate"));
  QUORVA_TRAY_TRY(menu_on_left, option<bool>(call, options, "menuOnLeftClick"));
  QUORVA_TRAY_TRY(show_menu_on_left, option<bool>(call, options, "showMenuOnLeftClick"));

  platform::TraySpec tray_spec;
  tray_spec.id = id ? *id : app::next_tray_id();
  {
    // This block ends the lock early, because the same mutex is locked again once the tray exists.
    std::lock_guard lock(index->mutex);
    if (index->ids.contains(tray_spec.id)) {
      QUORVA_TRAY_TRY(tables, tables_of(call));
      // An indexed id blocks a new tray only while its resource is still in the table. After a
      // close the id is free again, and the stale entry is overwritten at the end.
      if (tables->application().contains(index->ids[tray_spec.id]))
        return fail("tray icon error: a tray with the id " + tray_spec.id + " exists already");
    }
  }
  if (menu) {
    QUORVA_TRAY_TRY(item, menu_of(call, *menu));
    tray_spec.menu = item;
  }
  QUORVA_TRAY_TRY(icons, icons_of(call, icon));
  tray_spec.icons = std::move(icons);
  tray_spec.tooltip = tooltip;
  tray_spec.title = title;
  tray_spec.icon_as_template = as_template.value_or(false);
  // "showMenuOnLeftClick" wins over "menuOnLeftClick", and the default is true: with false for the
  // first and true for the second, the result is false.
  tray_spec.menu_on_left_click = show_menu_on_left.value_or(menu_on_left.value_or(true));
  // The callback holds its own copy of the id and the kept channel, since the spec is moved away
  // below. One host event can send several messages.
  if (handler)
    tray_spec.on_event = [kept = menus::HandlerChannels::of(call.app()).keep(*handler),
                     tray_id = tray_spec.id](const platform::TrayEvent& event) {
      for (auto& text : tray_event_texts(tray_id, event)) kept->send(protocol::JsonText{std::move(text)});
    };
  auto tray = call.app().backend().create_tray(std::move(tray_spec));
  if (!tray) return fail("tray icon error: " + tray.error().message);
  // Read back from the tray, as the spec has been moved from. This is the id that gets indexed and
  // returned.
  const std::string tray_id = (*tray)->id();
  auto resource = std::make_shared<TrayResource>(std::move(*tray));
  resource->temp_dir_path = temp_dir;
  // If the tables are missing, the return drops the only reference to the resource, and the tray
  // object is destroyed with it.
  QUORVA_TRAY_TRY(tables, tables_of(call));
  QUORVA_TRAY_TRY(rid, tables->application().add(ResourceKind::Tray, resource));
  std::lock_guard lock(index->mutex);
  // Indexed only after the table has accepted the resource, so an entry starts out with a valid
  // resource id.
  index->ids[tray_id] = rid;
  return json::array({rid, tray_id});
}

// The resource id of a live tray, dropping the entry of one that was closed.
std::optional<ResourceId> lookup(const Call& call, TrayIndex& index, const std::string& id) {
  auto* tables = resources::ResourceTables::of(call.app());
  std::lock_guard lock(index.mutex);
  auto it = index.ids.find(id);
  if (it == index.ids.end()) return std::nullopt;
  // The entry is also dropped when the tables themselves are missing, so the id then counts as
  // unknown.
  if (!tables || !tables->application().get<TrayResource>(it->second, ResourceKind::Tray)) {
    index.ids.erase(it);
    return std::nullopt;
  }
  return it->second;
}

// An operation on the tray "rid".
Operation on_tray(std::function<Result<void>(const Call&, TrayResource&)> op) {
  return answer_with([op = std::move(op)](const Call& call) -> Result<json> {
    QUORVA_TRAY_TRY(tray, tray_of(call));
    // The operation's error is passed on unchanged; success answers null.
    if (auto ok = op(call, *tray); !ok) return std::unexpected(ok.error());
    return nullptr;
  });
}

}  // namespace

std::string tray_not_found_text(std::string_view id) {
  return "Can't find a tray associated with this id: " + std::string(id);
}

std::vector<std::string> tray_event_texts(std::string_view tray_id, const platform::TrayEvent& event) {
  // Any kind other than the two tested below counts as a left click.
  const char* button = "Left";
  if (event.kind == platform::TrayEventKind::SecondaryActivate) button = "Middle";
  else if (event.kind == platform::TrayEventKind::ContextMenu) button = "Right";
  const Shape position{{"x", event.position.x}, {"y", event.position.y}};
  const Shape rect{{"position", position}, {"size", Shape{{"width", 0}, {"height", 0}}}};
  std::vector<std::string> texts;
  // Each host event gives two texts that differ only in "buttonState": a ContextMenu event yields
  // "Right" with "Down", then "Right" with "Up".
  for (const char* state : {"Down", "Up"}) {
    Shape click{{"type", "Click"}, {"id", std::string(tray_id)}, {"position", position},
                {"rect", rect},    {"button", button},          {"buttonState", state}};
    texts.push_back(shape_text(click));
  }
  return texts;
}

Family tray_family() {
  // The operations capture this pointer, which keeps the index alive after the function returns.
  // Another call of the function starts a separate, empty index.
  auto index = std::make_shared<TrayIndex>();
  Family family{"tray", {}};
  auto& ops = family.operations;
  ops["new"] = answer_with([index](const Call& call) { return tray_new(call, index); });
  ops["get_by_id"] = answer_with([index](const Call& call) -> Result<json> {
    QUORVA_TRAY_TRY(id, call.args().required<std::string>("id"));
    auto rid = lookup(call, *index, id);
    // An unknown id is an ordinary answer here, null, whereas "remove_by_id" treats it as an
    // error.
    if (!rid) return nullptr;
    return *rid;
  });
  ops["remove_by_id"] = answer_with([index](const Call& call) -> Result<json> {
    QUORVA_TRAY_TRY(id, call.args().required<std::string>("id"));
    auto rid = lookup(call, *index, id);
    QUORVA_TRAY_TRY(tables, tables_of(call));
    if (!rid || !tables->application().close(*rid)) return fail(tray_not_found_text(id));
    // Locked only now, because `lookup` took and released the same mutex. Erasing by key does
    // nothing if the entry has already gone.
    std::lock_guard lock(index->mutex);
    index->ids.erase(id);
    return nullptr;
  });
  ops["set_icon"] = on_tray([](const Call& call, TrayResource& tray) -> Result<void> {
    QUORVA_TRAY_TRY(icon, call.args().optional<resources::ImageValue>("icon"));
    QUORVA_TRAY_TRY(icons, icons_of(call, icon));
    tray.tray->set_icons(std::move(icons));
    return {};
  });
  ops["set_icon_with_as_template"] = on_tray([](const Call& call, TrayResource& tray) -> Result<void> {
    // Both arguments and the image are resolved before the tray is touched, so a failure leaves
    // the icon and its template flag as they were.
    QUORVA_TRAY_TRY(icon, call.args().optional<resources::ImageValue>("icon"));
    QUORVA_TRAY_TRY(as_template, call.args().required<bool>("asTemplate"));
    QUORVA_TRAY_TRY(icons, icons_of(call, icon));
    tray.tray->set_icons(std::move(icons));
    tray.tray->set_icon_as_template(as_template);
    return {};
  });
  ops["set_icon_as_template"] = on_tray([](const Call& call, TrayResource& tray) -> Result<void> {
    QUORVA_TRAY_TRY(as_template, call.args().required<bool>("asTemplate"));
    tray.tray->set_icon_as_template(as_template);
    return {};
  });
  ops["set_menu"] = on_tray([](const Call& call, TrayResource& tray) -> Result<void> {
    QUORVA_TRAY_TRY(reference, call.args().optional<menus::ItemReference>("menu"));
    // Stays empty when no menu is given, and is passed on that way. A reference that cannot be
    // resolved returns earlier and keeps the current menu.
    platform::MenuItem::Ptr menu;
    if (reference) {
      QUORVA_TRAY_TRY(item, menu_of(call, *reference));
      menu = item;
    }
    tray.tray->set_menu(std::move(menu));
    return {};
  });
  ops["set_tooltip"] = on_tray([](const Call& call, TrayResource& tray) -> Result<void> {
    QUORVA_TRAY_TRY(text, call.args().optional<std::string>("tooltip"));
    tray.tray->set_tooltip(text);
    return {};
  });
  ops["set_title"] = on_tray([](const Call& call, TrayResource& tray) -> Result<void> {
    QUORVA_TRAY_TRY(text, call.args().optional<std::string>("title"));
    tray.tray->set_title(text);
    return {};
  });
  ops["set_visible"] = on_tray([](const Call& call, TrayResource& tray) -> Result<void> {
    QUORVA_TRAY_TRY(visible, call.args().required<bool>("visible"));
    // Hiding only changes the status; the resource and its id stay valid, so the icon can be shown
    // again.
    tray.tray->set_status(visible ? platform::TrayStatus::Active : platform::TrayStatus::Passive);
    return {};
  });
  ops["set_temp_dir_path"] = on_tray([](const Call& call, TrayResource& tray) -> Result<void> {
    QUORVA_TRAY_TRY(path, call.args().optional<std::string>("path"));
    tray.temp_dir_path = path;
    return {};
  });
  ops["set_show_menu_on_left_click"] = on_tray([](const Call& call, TrayResource& tray) -> Result<void> {
    QUORVA_TRAY_TRY(on_left, call.args().required<bool>("onLeft"));
    tray.tray->set_menu_on_left_click(on_left);
    return {};
  });
  return family;
}

#undef QUORVA_TRAY_TRY

}  // namespace quorva::bridge::commands
