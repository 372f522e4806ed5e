#pragma once
// Menus as data. A menu is a tree of MenuItem nodes shared between the code that
// builds it and every rendering of it (a window's menu bar, a popup, a tray's
// exported menu). Changing a node tells its observers, so each rendering follows.
// Everything here is used on the main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/image.hpp"

namespace quorva::platform {

enum class MenuItemKind {
  Menu,        // a root: a menu bar or a popup/tray menu; its children are its items
  Submenu,     // an item that opens a menu of its children
  Plain,       // text, maybe an accelerator
  Check,       // with a check mark
  Icon,        // with an image beside the text
  Predefined,  // a standard action the window shell carries out itself
};

// The standard actions. Separator is a predefined item too.
enum class PredefinedAction {
  Separator, Copy, Cut, Paste, SelectAll, Undo, Redo, Minimize, Maximize, Fullscreen,
  Hide, HideOthers, ShowAll, CloseWindow, Quit, About, Services, BringAllToFront,
};

// What the About action shows.
struct AboutMetadata {
  std::optional<std::string> name, version, short_version, comments, copyright, license, website,
      website_label, credits;
  std::vector<std::string> authors;
  // Not a copy: the program's own icon is the configuration's pixels.
  std::optional<SharedImage> icon;
};

// A keyboard equivalent: modifiers (HotKeyModifier bits of platform/hotkeys.hpp)
// and a W3C key code name ("KeyQ", "Digit1", "F11", "Escape", ...).
struct MenuAccelerator {
  std::uint32_t modifiers = 0;
  std::string code;
  friend bool operator==(const MenuAccelerator&, const MenuAccelerator&) = default;
};

// Submenus with a role are filled in or placed by the window shell: the Window
// menu lists the open windows after its own items.
enum class MenuRole { Ordinary, Window, Help };

enum class MenuChange { Text, Enabled, Checked, Accelerator, Icon, Children };

class MenuItem {
 public:
  using Ptr = std::shared_ptr<MenuItem>;
  using Observer = std::function<void(MenuItem&, MenuChange)>;

  MenuItem(MenuItemKind kind, std::string id, std::string text);

  static Ptr menu(std::string id, std::vector<Ptr> items = {});
  static Ptr submenu(std::string id, std::string text, std::vector<Ptr> items = {}, MenuRole role = MenuRole::Ordinary);
  static Ptr plain(std::string id, std::string text, std::optional<MenuAccelerator> accelerator = {});
  static Ptr check(std::string id, std::string text, bool checked, std::optional<MenuAccelerator> accelerator = {});
  static Ptr icon(std::string id, std::string text, std::optional<Image> image,
                  std::optional<MenuAccelerator> accelerator = {});
  static Ptr predefined(std::string id, PredefinedAction action, std::string text = {},
                        std::optional<MenuAccelerator> accelerator = {});
  static Ptr separator(std::string id) { return predefined(std::move(id), PredefinedAction::Separator); }

  MenuItemKind kind() const { return kind_; }
  const std::string& id() const { return id_; }
  // The text as stored: an "&" marks the next letter as the mnemonic.
  const std::string& text() const { return text_; }
  bool enabled() const { return enabled_; }
  bool checked() const { return checked_; }
  const std::optional<MenuAccelerator>& accelerator() const { return accelerator_; }
  const std::optional<Image>& image() const { return image_; }
  // A freedesktop icon-theme name shown when there is no image ("list-add").
  const std::optional<std::string>& icon_name() const { return icon_name_; }
  std::optional<PredefinedAction> action() const { return action_; }
  const AboutMetadata& about() const { return about_; }
  MenuRole role() const { return role_; }
  const std::vector<Ptr>& children() const { return children_; }

  void set_text(std::string text);
  void set_enabled(bool enabled);
  void set_checked(bool checked);
  void set_accelerator(std::optional<MenuAccelerator> accelerator);
  void set_image(std::optional<Image> image);
  void set_icon_name(std::optional<std::string> name);
  void set_about(AboutMetadata about) { about_ = std::move(about); }
  void append(Ptr item);
  // Inserts at `position` (clamped to the end).
  void insert(std::size_t position, Ptr item);
  // Removes the child at `position`; the removed item, or null when out of range.
  Ptr remove_at(std::size_t position);

  // Runs each time the user activates this item, before the application-wide
  // sink hears of it (renderings call activated()).
  void set_on_activated(std::function<void(const std::string& item_id)> hook) { on_activated_ = std::move(hook); }
  void activated() const {
    if (on_activated_) on_activated_(id_);
  }

  // Observers hear every change of this node (not of its descendants).
  std::uint64_t observe(Observer observer);
  void unobserve(std::uint64_t token);

 private:
  void changed(MenuChange change);

  MenuItemKind kind_;
  std::string id_;
  std::string text_;
  bool enabled_ = true;
  bool checked_ = false;
  std::optional<MenuAccelerator> accelerator_;
  std::optional<Image> image_;
  std::optional<std::string> icon_name_;
  std::function<void(const std::string&)> on_activated_;
  std::optional<PredefinedAction> action_;
  AboutMetadata about_;
  MenuRole role_ = MenuRole::Ordinary;
  std::vector<Ptr> children_;
  std::vector<std::pair<std::uint64_t, Observer>> observers_;
  std::uint64_t next_token_ = 1;
};

// The text shown for a stored text: "&" marks removed ("C&lose Window" -> "Close Window").
std::string menu_display_text(const std::string& stored);

// The one application-wide receiver of menu activations: the item's id, for every
// item of every menu of the application that is not a predefined action.
using MenuEventSink = std::function<void(const std::string& item_id)>;

}  // namespace quorva::platform
