#pragma once
// The Qt engine's probe: reads the Qt widgets the shell made.
#include "platform/probe.hpp"

namespace quorva::platform::qt_engine {

class QtProbe final : public Probe {
 public:
  std::vector<DrawnMenuItem> drawn_menu_bar() const override;
  std::vector<DrawnAboutDialog> about_dialogs() const override;
  void close_shown_windows() override;
  void open_drag_source(const std::string& path) override;
  // Qt has no setting of its own for a dark style: the desktop's theme reaches
  // Qt as the application's palette, from which windows take their appearance
  // (Window::theme() and ThemeChanged). This sets a dark palette, or back the
  // style's standard one, as a theme change would.
  void set_dark_preference(bool dark) override;
};

}  // namespace quorva::platform::qt_engine
