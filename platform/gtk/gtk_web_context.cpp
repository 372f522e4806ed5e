// Web contexts and where they keep website data.
#include <string>

#include "platform/gtk/gtk_internal.hpp"

namespace quorva::platform::gtk_engine {

// ephemeral wins over data_folder: such a context writes no website data to disk. An empty folder
// shares WebKit's default context, which is borrowed and so retained; the other contexts are new
// and adopted.
GObjectPtr<WebKitWebContext> make_web_context(const std::string& data_folder, bool ephemeral) {
  if (ephemeral) return GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
  if (data_folder.empty()) return GObjectPtr<WebKitWebContext>::retain(webkit_web_context_get_default());
  // A folder "notes" gives a notes directory under both the user's data and cache directories,
  // with cookies.sqlite inside the data one.
  GCharPtr data(g_build_filename(g_get_user_data_dir(), data_folder.c_str(), nullptr));
  GCharPtr cache(g_build_filename(g_get_user_cache_dir(), data_folder.c_str(), nullptr));
  auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data.get(), "base-cache-directory", cache.get(), nullptr));
  // Cookies are kept in memory unless given a file.
  GCharPtr cookies(g_build_filename(data.get(), "cookies.sqlite", nullptr));
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                               cookies.get(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  return GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
}

}  // namespace quorva::platform::gtk_engine
