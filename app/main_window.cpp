#include "app/main_window.hpp"

namespace quorva::app {

void summon(App& app) {
  if (!app.window(kMainWindowLabel)) return;
  const std::string label(kMainWindowLabel);
  app.with_window(label, [](platform::Window& w) { w.show(); });
  app.with_window(label, [](platform::Window& w) { w.unminimize(); });
  app.with_window(label, [](platform::Window& w) { w.set_focus(); });
}

void handle_window_event(App&, platform::Window& window, platform::WindowEvent& event) {
  if (event.kind != platform::WindowEventKind::CloseRequested) return;
  window.hide();
  event.prevent_close = true;
}

}  // namespace quorva::app
