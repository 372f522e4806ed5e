/*
 * Builds the window operations from two tables of plain functions, one that acts and answers null
 * and one that reads and answers a shape, plus two entries written out on their own. The table
 * entries are wrapped by `targeted`, so the window is found on the main thread before the function
 * runs. That holds even for queries that ignore the window, such as the monitor list: an unknown
 * label fails them too. Only the list of windows works without a target.
 */
#include "bridge/commands/window_family.hpp"

#include <utility>

#include "bridge/commands/arguments.hpp"
#include "bridge/commands/targets.hpp"

namespace quorva::bridge::commands {
namespace {

using platform::Window;

// The maximize toggle, once the window is found: a window that cannot be
// resized stays as it is, a maximized one is restored, and any other is
// maximized when it may be.
void toggle_maximize(Window& w) {
  if (!w.is_resizable()) return;
  // Restoring is tested before `is_maximizable`, so a maximized window can be restored even when
  // it may not be maximized again.
  if (w.is_maximized()) w.unmaximize();
  else if (w.is_maximizable()) w.maximize();
}

using Query = Shape (*)(app::App&, Window&);

// Operations that act on the window and answer null.
const std::pair<std::string_view, void (*)(Window&)> kActions[] = {
    // Show also makes the window the focused one, when it is not minimized.
    {"show",
     [](Window& w) {
       w.show();
       w.set_focus();
     }},
    {"hide", [](Window& w) { w.hide(); }},
    {"set_focus", [](Window& w) { w.set_focus(); }},
    {"unminimize", [](Window& w) { w.unminimize(); }},
    {"internal_toggle_maximize", toggle_maximize},
};

// Operations that read the window (or the displays) and change nothing.
const std::pair<std::string_view, Query> kQueries[] = {
    {"scale_factor", [](app::App&, Window& w) { return Shape(w.scale_factor()); }},
    {"inner_position", [](app::App&, Window& w) { return position_shape(w.inner_position(), w.scale_factor()); }},
    {"outer_position", [](app::App&, Window& w) { return position_shape(w.outer_position(), w.scale_factor()); }},
    {"inner_size", [](app::App&, Window& w) { return size_shape(w.inner_size(), w.scale_factor()); }},
    {"outer_size", [](app::App&, Window& w) { return size_shape(w.outer_size(), w.scale_factor()); }},
    {"is_fullscreen", [](app::App&, Window& w) { return Shape(w.is_fullscreen()); }},
    {"is_minimized", [](app::App&, Window& w) { return Shape(w.is_minimized()); }},
    {"is_maximized", [](app::App&, Window& w) { return Shape(w.is_maximized()); }},
    {"is_focused", [](app::App&, Window& w) { return Shape(w.is_focused()); }},
    {"is_decorated", [](app::App&, Window& w) { return Shape(w.is_decorated()); }},
    {"is_resizable", [](app::App&, Window& w) { return Shape(w.is_resizable()); }},
    {"is_maximizable", [](app::App&, Window& w) { return Shape(w.is_maximizable()); }},
    {"is_minimizable", [](app::App&, Window& w) { return Shape(w.is_minimizable()); }},
    {"is_closable", [](app::App&, Window& w) { return Shape(w.is_closable()); }},
    {"is_visible", [](app::App&, Window& w) { return Shape(w.is_visible()); }},
    {"is_enabled", [](app::App&, Window& w) { return Shape(w.is_enabled()); }},
    {"is_always_on_top", [](app::App&, Window& w) { return Shape(w.is_always_on_top()); }},
    {"title", [](app::App&, Window& w) { return Shape(w.title()); }},
    {"theme", [](app::App&, Window& w) { return Shape(std::string(theme_text(w.theme()))); }},
    {"current_monitor",
     [](app::App& a, Window& w) {
       // Kept in a local because the picker returns a pointer into this list, which must live
       // until the shape is built. The outer rectangle stays logical, the unit in which the
       // overlap is measured.
       const auto monitors = a.backend().monitors();
       return monitor_or_null(monitor_of_window(monitors, platform::Rect{w.outer_position(), w.outer_size()}));
     }},
    {"primary_monitor", [](app::App& a, Window&) { return monitor_or_null(primary_monitor(a.backend().monitors())); }},
    {"available_monitors",
     [](app::App& a, Window&) {
       Shape all = Shape::array();
       for (const auto& m : a.backend().monitors()) all.push_back(monitor_shape(m));
       return all;
     }},
    {"cursor_position",
     [](app::App& a, Window&) {
       // Read once, so that the scale is looked up for the same point that is reported. A cursor
       // at logical (100, 50) on a monitor with scale 2 gives (200, 100); outside every monitor
       // the factor is 1.
       const auto at = a.backend().cursor_position();
       return cursor_shape(at, scale_at(a.backend().monitors(), at));
     }},
};

}  // namespace

Family window_family() {
  Family family{std::string(kWindowFamily), {}};
  // The lambdas capture the function pointer by value and so do not refer to the loop variables.
  for (const auto& [name, act] : kActions)
    family.operations[std::string(name)] =
        targeted(TargetKind::Window, [act](app::App&, Window& w) -> Result<Shape> {
          act(w);
          return Shape(nullptr);
        });
  for (const auto& [name, query] : kQueries)
    family.operations[std::string(name)] =
        targeted(TargetKind::Window, [query](app::App& a, Window& w) -> Result<Shape> { return query(a, w); });
  family.operations["monitor_from_point"] =
      targeted(TargetKind::Window, [](const Call& call) -> Result<TargetAction> {
        // Decoded on delivery, so a bad point is answered before anything is posted to the main
        // thread.
        auto point = point_argument(call.args());
        if (!point) return std::unexpected(point.error());
        return [at = *point](app::App& a, Window&) -> Result<Shape> {
          const auto monitors = a.backend().monitors();
          // The point is taken as physical pixels and is not scaled; each monitor's rectangle is
          // scaled to meet it. A point outside all of them gives null.
          return monitor_or_null(monitor_at_physical_point(monitors, at.x, at.y));
        };
      });
  // The labels themselves become the JSON value, with no reference objects as in the web view
  // list.
  family.operations["get_all_windows"] = on_main_thread([](app::App& a) -> Result<Shape> { return a.window_labels(); });
  return family;
}

}  // namespace quorva::bridge::commands
