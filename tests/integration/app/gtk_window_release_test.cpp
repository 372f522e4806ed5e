// The GTK engine's windows in this process: a window is released as soon as
// GTK destroys it, and nothing touches it afterwards, although a load, scripts
// and tasks for it were still under way when it was closed.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/gtk/gtk_backend.hpp"

namespace quorva::platform {
namespace {

GtkWindow* toplevel_titled(const std::string& title) {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
    if (t && title == t) found = GTK_WINDOW(l->data);
  }
  g_list_free(all);
  return found;
}

TEST(GtkWindowRelease, AClosedWindowIsReleasedWhileWorkForItIsUnderWay) {
  gtk_engine::GtkBackend backend;
  backend.set_identity({"ai.quorva.test", "QUORVA"});
  ASSERT_TRUE(backend.init());

  // Windows by label until their Destroyed event, as the application keeps them.
  std::map<std::string, Window*> windows;
  std::vector<WindowEventKind> ends;
  auto sink = [&](Window& w, WindowEvent& e) {
    if (e.kind != WindowEventKind::Destroyed) return;
    ends.push_back(e.kind);
    windows.erase(w.label());
  };
  WindowSpec window_spec;
  window_spec.label = "closing";
  window_spec.title = "a window that closes";
  window_spec.url = "data:text/html,<p>first</p>";
  window_spec.width = 400;
  window_spec.height = 300;
  window_spec.visible = true;
  auto created = backend.create_window(window_spec, sink);
  ASSERT_TRUE(created);
  windows[window_spec.label] = *created;

  GtkWindow* gtk = toplevel_titled(window_spec.title);
  ASSERT_NE(gtk, nullptr);
  // The test's own reference keeps the GTK window readable: once the window is
  // released it is the only one left.
  g_object_ref(gtk);

  // The loop ends when only the test holds the GTK window, or after 15 s with status 1.
  struct Watch {
    GtkWindow* gtk;
    Backend* backend;
  } watch{gtk, &backend};
  guint poll = 0;
  guint limit = 0;
  const int status = backend.run([&] {
    Window& w = *windows.at(window_spec.label);
    w.load_url("data:text/html,<p>second</p>");
    w.evaluate_script("document.title = 'still running'");
    // A task on the loop finds the window by its label, as the application's do.
    backend.loop().post([&] {
      if (auto it = windows.find(window_spec.label); it != windows.end()) it->second->evaluate_script("1");
    });
    gtk_window_close(gtk);  // a close request, as from the title bar
    poll = g_timeout_add(
        20,
        [](gpointer data) -> gboolean {
          auto* seen = static_cast<Watch*>(data);
          if (G_OBJECT(seen->gtk)->ref_count == 1) seen->backend->loop().quit(0);
          return G_SOURCE_CONTINUE;
        },
        &watch);
    limit = g_timeout_add_seconds(
        15,
        [](gpointer data) -> gboolean {
          static_cast<Watch*>(data)->backend->loop().quit(1);
          return G_SOURCE_CONTINUE;
        },
        &watch);
  });
  g_source_remove(poll);
  g_source_remove(limit);

  EXPECT_EQ(status, 0) << "the GTK window is still held after it was destroyed";
  EXPECT_EQ(ends.size(), 1u) << "the window reports its end once";
  EXPECT_TRUE(windows.empty());
  g_object_unref(gtk);
}

}  // namespace
}  // namespace quorva::platform
