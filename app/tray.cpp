#include "app/tray.hpp"

#include <atomic>
#include <cmath>

#include "app/main_window.hpp"
#include "app/menu_bar.hpp"
#include "platform/process.hpp"

namespace quorva::app {
namespace {

std::atomic<std::uint64_t> tray_counter{0};

// The icon 18 points high and its 2x copy, the width in proportion: the copy
// drawn at that size, or else the icon scaled down.
std::vector<platform::Image> tray_icons(const Icon& icon) {
  std::vector<platform::Image> icons;
  for (std::uint32_t scale : {1u, 2u}) {
    const std::uint32_t height = kTrayIconPoints * scale;
    const auto width = static_cast<std::uint32_t>(std::lround(double(icon.width) * height / icon.height));
    if (const auto* drawn = icon.drawn_at(width, height))
      icons.push_back(platform::Image{width, height, {drawn->rgba.begin(), drawn->rgba.end()}});
    else
      icons.push_back(platform::scale_image(platform::Image{icon.width, icon.height, {icon.rgba.begin(), icon.rgba.end()}},
                                            std::max(width, 1u), height));
  }
  return icons;
}

}  // namespace

std::string next_tray_id() {
  return std::to_string(platform::current_process_id()) + "-" + std::to_string(++tray_counter);
}

Result<void> create_tray(App& app) {
  using platform::MenuItem;
  // 1-3. The items and the menu.
  auto open = MenuItem::plain(std::string(kOpenItemId), "Open QUORVA");
  auto quit = MenuItem::plain(std::string(kQuitItemId), "Quit");
  auto menu = MenuItem::menu(next_menu_item_id());
  menu->append(open);
  menu->append(quit);

  // 4. The description: a fresh id, the menu, the tooltip.
  platform::TraySpec tray_spec;
  tray_spec.id = next_tray_id();
  tray_spec.menu = menu;
  tray_spec.tooltip = std::string(kTrayTooltip);
  tray_spec.menu_on_left_click = true;
  tray_spec.icon_as_template = false;

  // 5. A copy of the Default Window Icon.
  const Icon& icon = app.config().default_window_icon;
  if (icon.width == 0 || icon.height == 0 || icon.rgba.size() < std::size_t{icon.width} * icon.height * 4)
    return fail("the Default Window Icon is missing");
  tray_spec.icons = tray_icons(icon);

  // 6. The Tray Menu Handler, for every menu of the application.
  app.backend().set_menu_event_sink([&app](const std::string& id) { tray_menu_handler(app, id); });

  // 7. The icon; the application keeps it until it ends.
  auto tray = app.backend().create_tray(std::move(tray_spec));
  if (!tray) return std::unexpected(tray.error());
  app.add_tray(std::move(*tray));
  return {};
}

void tray_menu_handler(App& app, std::string_view item_id) {
  if (item_id == kOpenItemId) summon(app);
  else if (item_id == kQuitItemId) app.exit(0);
}

}  // namespace quorva::app
