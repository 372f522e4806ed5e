#pragma once
// The GTK engine's probe: reads the GTK widgets the shell made.
#include "platform/probe.hpp"

namespace quorva::platform::gtk_engine {

class GtkProbe final : public Probe {
 public:
  std::vector<DrawnMenuItem> drawn_menu_bar() const override;
  std::vector<DrawnAboutDialog> about_dialogs() const override;
  void close_shown_windows() override;
  void open_drag_source(const std::string& path) override;
  void set_dark_preference(bool dark) override;
};

}  // namespace quorva::platform::gtk_engine
