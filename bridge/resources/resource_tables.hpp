#pragma once
// The Resource Tables of the application: one per web view, one per window
// (both by label) and one for the application. A web view's and its window's
// tables are made when the web view is created and dropped, with every object
// in them, when the window is destroyed; the application's lives as long as
// the application. Any thread.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "app/app.hpp"
#include "bridge/resources/resource_table.hpp"

namespace quorva::bridge::resources {

class ResourceTables final : public app::Service {
 public:
  explicit ResourceTables(IdSource ids = random_resource_id);

  // Adds the tables to `app` as a service: made with every web view, dropped
  // with its window. Returns them; the application owns them.
  static ResourceTables& install(app::App& app, IdSource ids = random_resource_id);
  // The tables installed in `app`, or null.
  static ResourceTables* of(const app::App& app);

  std::string_view name() const override { return "resources"; }
  Result<void> init(app::App&) override { return {}; }

  ResourceTable& application() { return application_; }
  // The table of the web view or window `label`; null when it has none.
  std::shared_ptr<ResourceTable> webview(std::string_view label) const;
  std::shared_ptr<ResourceTable> window(std::string_view label) const;

  // Makes the tables of the web view and window `label` (kept when they exist).
  void open(const std::string& label);
  // Drops both; their objects are released unless a holder still uses them.
  void drop(std::string_view label);

  // Closes `id` in the web view's table, else in its window's, else in the
  // application's; the invalid-id text when none holds it.
  Result<void> close(std::string_view label, ResourceId id);

 private:
  using Tables = std::map<std::string, std::shared_ptr<ResourceTable>, std::less<>>;
  std::shared_ptr<ResourceTable> find(const Tables& tables, std::string_view label) const;

  IdSource ids_;
  ResourceTable application_;
  mutable std::mutex mutex_;  // guards the two maps, not the tables
  Tables webviews_;
  Tables windows_;
};

}  // namespace quorva::bridge::resources
