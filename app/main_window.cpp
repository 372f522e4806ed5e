/*
 * Raises the main window, alone or with a new try of a failed page, and turns a close request into
 * hiding the window.
 */
#include "app/main_window.hpp"

#include "app/offline_page.hpp"

namespace quorva::app {

void bring_forward(App& app) {
  if (!app.window(kMainWindowLabel)) return;
  const std::string label(kMainWindowLabel);
  app.with_window(label, [](platform::Window& w) { w.show(); });
  app.with_window(label, [](platform::Window& w) { w.unminimize(); });
  app.with_window(label, [](platform::Window& w) { w.set_focus(); });
}

void summon(App& app) {
  if (!app.window(kMainWindowLabel)) return;
  bring_forward(app);
  // The retry goes through with_window as well, so that it takes its turn after the three requests
  // above.
  app.with_window(std::string(kMainWindowLabel), [&app](platform::Window&) {
    if (auto* page = app.service<OfflinePage>()) page->retry_now();
  });
}

void handle_window_event(App&, platform::Window& window, platform::WindowEvent& event) {
  if (event.kind != platform::WindowEventKind::CloseRequested) return;
  window.hide();
  event.prevent_close = true;
}

}  // namespace quorva::app
