#pragma once
// Status icons ("trays") in the desktop's notification area.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/image.hpp"
#include "platform/menu.hpp"
#include "platform/result.hpp"
#include "platform/window.hpp"

namespace quorva::platform {

// What the host reports about the icon. Positions are screen coordinates.
enum class TrayEventKind { Activate, SecondaryActivate, ContextMenu };
struct TrayEvent {
  TrayEventKind kind = TrayEventKind::Activate;
  Position position;
};
using TrayEventSink = std::function<void(const TrayEvent&)>;

enum class TrayStatus { Active, Passive };

struct TraySpec {
  std::string id;
  // The icon at several sizes; hosts pick the one that fits.
  std::vector<Image> icons;
  bool icon_as_template = false;
  std::optional<std::string> tooltip;
  std::optional<std::string> title;  // text beside the icon
  MenuItem::Ptr menu;                // a Menu or Submenu; none: no menu
  // True: every click opens the menu (the host shows it). False: a left click
  // is an Activate event and only other clicks open the menu.
  bool menu_on_left_click = true;
  TrayStatus status = TrayStatus::Active;
  TrayEventSink on_event;  // may be empty
};

// A live status icon; it leaves the desktop when destroyed. Main thread only.
class Tray {
 public:
  virtual ~Tray() = default;
  virtual const std::string& id() const = 0;
  virtual void set_icons(std::vector<Image> icons) = 0;
  virtual void set_icon_as_template(bool as_template) = 0;
  virtual void set_tooltip(std::optional<std::string> tooltip) = 0;
  virtual void set_title(std::optional<std::string> title) = 0;
  virtual void set_menu(MenuItem::Ptr menu) = 0;
  virtual void set_menu_on_left_click(bool on_left) = 0;
  virtual void set_status(TrayStatus status) = 0;
};

}  // namespace quorva::platform
