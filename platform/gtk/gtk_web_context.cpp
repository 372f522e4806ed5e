// Web contexts and where they keep website data.
#include <unistd.h>

#include <string>

#include "platform/gtk/gtk_internal.hpp"

namespace quorva::platform::gtk_engine {

namespace {

// The web content processes run confined (bubblewrap: namespaces of their own
// and a system call filter), as the other engine's do: a page, whatever site
// the window shows, never runs with the user's full rights. WebKitGTK's API of
// this version leaves the sandbox off unless asked. As root it stays off, as
// on the other engine, whose sandbox cannot start as root: a root process is
// often in a chroot, where the kernel makes no new user namespace and the web
// process would not start at all. The engine takes the setting only before
// the context's first web process.
GObjectPtr<WebKitWebContext> sandboxed(GObjectPtr<WebKitWebContext> context) {
  if (geteuid() != 0 && !webkit_web_context_get_sandbox_enabled(context.get()))
    webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
  return context;
}

GObjectPtr<WebKitWebContext> make_context(const std::string& data_folder, bool ephemeral) {
  if (ephemeral) return GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_ephemeral());
  if (data_folder.empty()) return GObjectPtr<WebKitWebContext>::retain(webkit_web_context_get_default());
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

}  // namespace

GObjectPtr<WebKitWebContext> make_web_context(const std::string& data_folder, bool ephemeral) {
  return sandboxed(make_context(data_folder, ephemeral));
}

}  // namespace quorva::platform::gtk_engine
