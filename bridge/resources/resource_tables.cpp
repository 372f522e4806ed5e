/*
 * Ties resource tables to the life of windows by label. A hook that install adds opens a pair of
 * tables as a web view is set up, and a Destroyed event drops the pair. Lookups hand out shared
 * pointers, so a caller can go on using a table after its label is dropped. The mutex here covers
 * only the maps; each table locks itself.
 */
#include "bridge/resources/resource_tables.hpp"

namespace quorva::bridge::resources {

// ids is copied first and moved second, which relies on ids_ being declared before application_.
ResourceTables::ResourceTables(IdSource ids) : ids_(ids), application_(std::move(ids)) {}

ResourceTables& ResourceTables::install(app::App& app, IdSource ids) {
  auto owned = std::make_unique<ResourceTables>(std::move(ids));
  // Taken before `owned` is moved away; the object stays at the same address, so the handlers'
  // references remain good after registration.
  ResourceTables& tables = *owned;
  app.add_webview_hook([&tables](app::App&, platform::WindowSpec& window_spec) { tables.open(window_spec.label); });
  app.add_window_event_handler([&tables](app::App&, platform::Window& window, platform::WindowEvent& event) {
    if (event.kind == platform::WindowEventKind::Destroyed) tables.drop(window.label());
  });
  app.register_service(std::move(owned));
  return tables;
}

ResourceTables* ResourceTables::of(const app::App& app) { return app.service<ResourceTables>(); }

std::shared_ptr<ResourceTable> ResourceTables::find(const Tables& tables, std::string_view label) const {
  std::lock_guard lock(mutex_);
  auto it = tables.find(label);
  return it == tables.end() ? nullptr : it->second;
}

std::shared_ptr<ResourceTable> ResourceTables::webview(std::string_view label) const { return find(webviews_, label); }
std::shared_ptr<ResourceTable> ResourceTables::window(std::string_view label) const { return find(windows_, label); }

void ResourceTables::open(const std::string& label) {
  std::lock_guard lock(mutex_);
  if (!webviews_.contains(label)) webviews_.emplace(label, std::make_shared<ResourceTable>(ids_));
  if (!windows_.contains(label)) windows_.emplace(label, std::make_shared<ResourceTable>(ids_));
}

void ResourceTables::drop(std::string_view label) {
  std::shared_ptr<ResourceTable> webview, window;
  {
    std::lock_guard lock(mutex_);
    if (auto it = webviews_.find(label); it != webviews_.end()) {
      webview = std::move(it->second);
      webviews_.erase(it);
    }
    if (auto it = windows_.find(label); it != windows_.end()) {
      window = std::move(it->second);
      windows_.erase(it);
    }
  }
  // The tables (and their objects) go here, outside the lock, unless an
  // operation in flight still holds one.
}

Result<void> ResourceTables::close(std::string_view label, ResourceId id) {
  // Both lookups finish, and release mutex_, before a table is closed into. Ids are unique only
  // within one table: if both hold 7, the web view's goes and the window's stays.
  for (const auto& table : {webview(label), window(label)})
    if (table && table->close(id)) return {};
  if (application_.close(id)) return {};
  return fail(invalid_resource_text(id));
}

}  // namespace quorva::bridge::resources
