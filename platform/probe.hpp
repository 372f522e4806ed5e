#pragma once
// What the window shell can report of what it draws, and the input that only
// the desktop or the user gives. Tests drive the real engine through it, the
// same way on every engine; the product never uses it. Main thread.
#include <optional>
#include <string>
#include <vector>

namespace quorva::platform {

// A menu item as the toolkit draws it: the label with its mnemonic marked by an
// underscore whatever the toolkit's own marker ("_File"), and its state.
struct DrawnMenuItem {
  std::string label;
  bool separator = false;
  bool enabled = true;
  std::optional<bool> checked;          // check items only
  std::optional<std::vector<DrawnMenuItem>> items;  // submenus only
};

// An open About dialog as shown.
struct DrawnAboutDialog {
  std::string name, version, license, title;
  bool logo = false;
  bool authors = false;
};

class Probe {
 public:
  virtual ~Probe() = default;
  // The items of the menu bar drawn in the shell's windows (the last window
  // that draws one); empty when none does.
  virtual std::vector<DrawnMenuItem> drawn_menu_bar() const = 0;
  // The About dialogs that are open and shown.
  virtual std::vector<DrawnAboutDialog> about_dialogs() const = 0;
  // Asks every shown window to close, as its title bar's close button does.
  virtual void close_shown_windows() = 0;
  // Opens a small window at the screen's top left from whose whole area the
  // file `path` can be dragged (as a text/uri-list).
  virtual void open_drag_source(const std::string& path) = 0;
  // Changes the desktop's dark-style preference, as a settings change would.
  virtual void set_dark_preference(bool dark) = 0;
};

}  // namespace quorva::platform
