/*
 * Answers page requests about images, paths and resource ids, and registers those operations with
 * the page bridge. A handler reads its arguments from the call, stops at the first error, and
 * returns a value or ready JSON text that the operation wrapper sends back. Pixels stay in the
 * invoking web view's table while the page holds only an id, so later image calls look the image
 * up again. Path handlers take their starting folders from the backend and leave the text work to
 * the functions in paths. Registration needs the bridge in place and sets up the tables before
 * adding the families.
 */
#include "bridge/commands/resource_families.hpp"

#include <array>
#include <utility>

#include "bridge/bridge.hpp"
#include "bridge/commands/menu_family.hpp"
#include "bridge/commands/path_ops.hpp"
#include "bridge/commands/tray_family.hpp"
#include "bridge/menus/handler_channels.hpp"
#include "bridge/resources/image.hpp"
#include "bridge/resources/resource_tables.hpp"

namespace quorva::bridge::commands {
namespace {

using nlohmann::json;
using resources::Image;
using resources::ResourceId;
using resources::ResourceKind;
using resources::ResourceTable;
using resources::ResourceTables;

// Unwraps a Result into `name`, or returns its error from the handler.
#define QUORVA_RES_TRY(name, expr)                                   \
  auto name##_result = (expr);                                       \
  if (!name##_result) return std::unexpected(name##_result.error()); \
  auto& name = *name##_result

// Answers with a JSON text the handler wrote (objects keep their member order).
Operation answer_text(std::function<Result<std::string>(const Call&)> handler, Runs runs = Runs::OnDelivery) {
  // The handler's text goes out as it stands. Parsing it into a plain json value first would sort
  // the object keys and lose the order the handler chose.
  return Operation{[handler = std::move(handler)](const Call& call) {
                     auto text = handler(call);
                     if (text) call.reply(protocol::Reply::ok_text(std::move(*text)));
                     else call.error(text.error().message);
                   },
                   runs};
}

// The tables belong to the application and are missing until add_resource_families, or another
// caller, has installed them.
Result<ResourceTables*> tables_of(const Call& call) {
  auto* tables = ResourceTables::of(call.app());
  if (!tables) return fail("the resource tables are not available");
  return tables;
}

// Looks the table up by label on each call, so a web view that no longer has one gives an error
// instead of a stale table.
Result<std::shared_ptr<ResourceTable>> webview_table(const Call& call) {
  QUORVA_RES_TRY(tables, tables_of(call));
  auto table = tables->webview(call.webview_label());
  if (!table) return fail("webview not found");
  return table;
}

// The image `id` of the invoking web view's table.
Result<std::shared_ptr<Image>> image_of(const Call& call, ResourceId id) {
  QUORVA_RES_TRY(tables, tables_of(call));
  auto table = tables->webview(call.webview_label());
  // A missing table is reported as an invalid id, not as "webview not found": to the page, its id
  // simply leads nowhere.
  if (!table) return fail(resources::invalid_resource_text(id));
  return table->get<Image>(id, ResourceKind::Image);
}

// The page gets only the id; the table receives the shared pointer. If adding fails, the error is
// returned and no id is given out.
Result<json> add_image(const Call& call, std::shared_ptr<Image> image) {
  QUORVA_RES_TRY(table, webview_table(call));
  QUORVA_RES_TRY(id, table->add(ResourceKind::Image, std::move(image)));
  return id;
}

// ---- image

Result<json> image_new(const Call& call) {
  QUORVA_RES_TRY(rgba, call.args().required<std::vector<std::uint8_t>>("rgba"));
  QUORVA_RES_TRY(width, call.args().required<std::uint32_t>("width"));
  QUORVA_RES_TRY(height, call.args().required<std::uint32_t>("height"));
  // rgba refers to the vector inside rgba_result, so the move hands over the decoded pixels
  // without copying them.
  return add_image(call, std::make_shared<Image>(std::move(rgba), width, height));
}

Result<std::string> image_rgba(const Call& call) {
  QUORVA_RES_TRY(rid, call.args().required<ResourceId>("rid"));
  QUORVA_RES_TRY(image, image_of(call, rid));
  // Writes the array text directly. A json value per byte would be costly: a 100 by 100 image has
  // 40,000 bytes.
  return protocol::bytes_to_json_array(image->rgba());
}

Result<std::string> image_size(const Call& call) {
  QUORVA_RES_TRY(rid, call.args().required<ResourceId>("rid"));
  QUORVA_RES_TRY(image, image_of(call, rid));
  // ordered_json keeps "width" before "height"; plain json would sort "height" first.
  return nlohmann::ordered_json{{"width", image->width()}, {"height", image->height()}}.dump();
}

// ---- path

// The folder behind a base directory number; 13 to 17 are the application's
// own folders inside the user's.
struct BaseRow {
  int number;
  platform::UserFolder folder;
  bool app_folder;  // + "/" + the application identifier
};
// The numbers 1 to 23 without 17 make 22 rows. A new number needs a row, a larger array size and a
// higher kLastBaseDirectory, or the decoder refuses it before the table is searched.
constexpr std::array<BaseRow, 22> kBaseRows{{
    {1, platform::UserFolder::Audio, false},
    {2, platform::UserFolder::Cache, false},
    {3, platform::UserFolder::Config, false},
    {4, platform::UserFolder::Data, false},
    {5, platform::UserFolder::LocalData, false},
    {6, platform::UserFolder::Documents, false},
    {7, platform::UserFolder::Downloads, false},
    {8, platform::UserFolder::Pictures, false},
    {9, platform::UserFolder::Public, false},
    {10, platform::UserFolder::Videos, false},
    {11, platform::UserFolder::Resources, false},
    {12, platform::UserFolder::Temp, false},
    {13, platform::UserFolder::Config, true},
    {14, platform::UserFolder::Data, true},
    {15, platform::UserFolder::LocalData, true},
    {16, platform::UserFolder::Cache, true},
    // 17, the application's log folder, has its own rule.
    {18, platform::UserFolder::Desktop, false},
    {19, platform::UserFolder::Executables, false},
    {20, platform::UserFolder::Fonts, false},
    {21, platform::UserFolder::Home, false},
    {22, platform::UserFolder::Runtime, false},
    {23, platform::UserFolder::Templates, false},
}};
constexpr int kLogDirectory = 17;

Result<std::string> base_folder(const Call& call, int number) {
  const auto& folders = call.app().backend().user_folders();
  const auto& identifier = call.app().config().identity.identifier;
  std::optional<std::string> folder;
  // No row has the number 17, so the loop below leaves this result alone.
  if (number == kLogDirectory) folder = folders.app_log_folder(identifier);
  for (const auto& row : kBaseRows)
    if (row.number == number) {
      folder = folders.folder(row.folder);
      // The folder is tested first because the lookup may give nothing. With a config folder
      // "/home/u/.config" and the identifier "demo", number 13 gives "/home/u/.config/demo".
      if (folder && row.app_folder) folder = paths::append(*folder, identifier);
    }
  if (!folder) return fail(std::string(paths::kUnknownPath));
  return *folder;
}

Result<json> resolve_directory(const Call& call) {
  // The decoder has already limited the number to 1 to 23, so base_folder fails only when the
  // system has no such folder.
  QUORVA_RES_TRY(directory, call.args().required<paths::BaseDirectory>("directory"));
  QUORVA_RES_TRY(path, call.args().optional<std::string>("path"));
  QUORVA_RES_TRY(folder, base_folder(call, directory.number));
  if (!path) return folder;
  // In the resource folder "../a.png" becomes "_up_/a.png" below it. For the other numbers append
  // keeps ".." as written, and an absolute path replaces the folder.
  if (directory.number == paths::kResourceDirectory) return paths::append_inside(folder, *path);
  return paths::append(folder, *path);
}

Result<json> resolve(const Call& call) {
  QUORVA_RES_TRY(pieces, call.args().required<std::vector<std::string>>("paths"));
  // The current directory is read on each call, even when an absolute piece will replace it, so a
  // failed read fails the call. From "/home/u", the pieces "a" and "../b" give "/home/u/b".
  auto cwd = call.app().backend().user_folders().current_dir();
  if (!cwd) return fail("failed to read current dir: " + cwd.error().message);
  return paths::resolve(*cwd, pieces);
}

// An operation on the argument "path" alone.
template <class Op>
Operation on_path(Op op) {
  // op is captured by value because the operation outlives this function.
  return answer_with([op](const Call& call) -> Result<json> {
    QUORVA_RES_TRY(path, call.args().required<std::string>("path"));
    auto result = op(path);
    // The return type of op picks the branch at compile time. dirname and extname can fail, so
    // their error is passed on; normalize and is_absolute give a plain string or bool that
    // converts to json.
    if constexpr (std::is_same_v<decltype(result), Result<std::string>>) {
      if (!result) return std::unexpected(result.error());
      return *result;
    } else {
      return result;
    }
  });
}

}  // namespace

Family image_family() {
  Family family{"image", {}};
  // Large pixel arrays are decoded and encoded on the task pool.
  family.operations["new"] = answer_with(image_new, Runs::AsTask);
  family.operations["rgba"] = answer_text(image_rgba, Runs::AsTask);
  family.operations["size"] = answer_text(image_size);
  // This operation and "from_path" read no arguments and answer with a fixed error text.
  family.operations["from_bytes"] = answer_with(
      [](const Call&) -> Result<json> { return fail(std::string(kImageFromBytesText)); });
  family.operations["from_path"] = answer_with(
      [](const Call&) -> Result<json> { return fail(std::string(kImageFromPathText)); });
  return family;
}

Family path_family() {
  Family family{"path", {}};
  family.operations["resolve_directory"] = answer_with(resolve_directory);
  // This is the handler above, which supplies the current directory, not paths::resolve.
  family.operations["resolve"] = answer_with(resolve);
  family.operations["normalize"] = on_path([](const std::string& p) { return paths::normalize(p); });
  family.operations["join"] = answer_with([](const Call& call) -> Result<json> {
    QUORVA_RES_TRY(pieces, call.args().required<std::vector<std::string>>("paths"));
    return paths::join(pieces);
  });
  family.operations["dirname"] = on_path([](const std::string& p) { return paths::dirname(p); });
  family.operations["extname"] = on_path([](const std::string& p) { return paths::extname(p); });
  family.operations["basename"] = answer_with([](const Call& call) -> Result<json> {
    QUORVA_RES_TRY(path, call.args().required<std::string>("path"));
    QUORVA_RES_TRY(ext, call.args().optional<std::string>("ext"));
    // The view points into ext, which lives until the handler returns; the name that comes back is
    // a string of its own.
    QUORVA_RES_TRY(name, paths::basename(path, ext ? std::optional<std::string_view>(*ext) : std::nullopt));
    return name;
  });
  family.operations["is_absolute"] = on_path([](const std::string& p) { return paths::is_absolute(p); });
  return family;
}

Family resources_family() {
  Family family{"resources", {}};
  family.operations["close"] = answer_with([](const Call& call) -> Result<json> {
    QUORVA_RES_TRY(rid, call.args().required<ResourceId>("rid"));
    QUORVA_RES_TRY(tables, tables_of(call));
    // The label tells the tables which web view asks, since an id alone does not. Success answers
    // null.
    if (auto closed = tables->close(call.webview_label(), rid); !closed) return std::unexpected(closed.error());
    return nullptr;
  });
  return family;
}

Operation default_window_icon_operation() {
  return answer_with([](const Call& call) -> Result<json> {
    const auto& icon = call.app().config().default_window_icon;
    // Empty pixels mean that no icon is configured, which answers null and not an error.
    if (icon.rgba.empty()) return nullptr;
    // The configuration refers to the compiled-in pixels; the image gets a copy.
    return add_image(call, std::make_shared<Image>(std::vector<std::uint8_t>(icon.rgba.begin(), icon.rgba.end()),
                                                   icon.width, icon.height));
  });
}

// Without a bridge this fails before anything is installed. Existing tables are kept, since
// replacing them would lose the resources they hold. Families are added in the listed order and
// the first failure ends the loop, leaving the earlier ones added. default_window_icon is not
// added here, as it belongs to the "app" family.
Result<void> add_resource_families(app::App& app) {
  auto* table = family_table(app);
  if (!table) return fail("the page bridge is not installed");
  if (!ResourceTables::of(app)) ResourceTables::install(app);
  menus::HandlerChannels::of(app);
  for (auto* make : {image_family, path_family, resources_family, menu_family, tray_family})
    if (auto ok = table->add(make()); !ok) return ok;
  return {};
}

#undef QUORVA_RES_TRY

}  // namespace quorva::bridge::commands
