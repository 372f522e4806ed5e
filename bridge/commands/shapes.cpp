/*
 * Turns logical geometry into JSON replies in physical pixels and picks monitors from a list.
 * Positions and sizes pass through one rounding and clamping step, while the cursor keeps its
 * fraction. Monitor replies are built from those smaller shapes, and a picker's null becomes JSON
 * null. The pickers return pointers into the caller's vector, so that vector must stay alive and
 * unchanged while the result is used. The unit differs between them: one takes a physical point,
 * while the others compare logical values.
 */
#include "bridge/commands/shapes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorva::bridge::commands {
namespace {

// Rounds and holds `value` to [low, high]; a value that is not a number gives 0.
template <class T>
T held(double value) {
  constexpr double low = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double high = static_cast<double>(std::numeric_limits<T>::max());
  if (std::isnan(value)) return 0;
  // Clamping comes before the cast because converting an out-of-range double to an integer is
  // undefined behaviour. Halves round away from zero: -10.5 gives -11 as a signed value, and 0 as
  // an unsigned one.
  return static_cast<T>(std::clamp(std::round(value), low, high));
}

// Whether a logical rectangle, scaled to physical pixels, holds the point.
bool holds(const platform::Rect& r, double scale, double x, double y) {
  const double left = static_cast<double>(r.position.x) * scale, top = static_cast<double>(r.position.y) * scale;
  const double right = left + static_cast<double>(r.size.width) * scale;
  const double bottom = top + static_cast<double>(r.size.height) * scale;
  // Left and top edges count as inside, right and bottom do not, so x = 1920 belongs to a monitor
  // starting there and not to its neighbour ending there.
  return x >= left && x < right && y >= top && y < bottom;
}

double overlap(const platform::Rect& a, const platform::Rect& b) {
  // The floor at 0 matters: rectangles 10 apart on both axes would otherwise give -10 × -10 = 100,
  // a false overlap.
  auto span = [](double a0, double a1, double b0, double b1) { return std::max(0.0, std::min(a1, b1) - std::max(a0, b0)); };
  const double ax = a.position.x, ay = a.position.y, bx = b.position.x, by = b.position.y;
  return span(ax, ax + a.size.width, bx, bx + b.size.width) * span(ay, ay + a.size.height, by, by + b.size.height);
}

}  // namespace

// Compact output that leaves non-ASCII text unescaped. The library's default error handler would
// throw on ill-formed UTF-8.
std::string shape_text(const Shape& shape) { return shape.dump(-1, ' ', false, Shape::error_handler_t::replace); }

std::int32_t physical_coordinate(double logical, double scale) { return held<std::int32_t>(logical * scale); }
std::uint32_t physical_extent(double logical, double scale) { return held<std::uint32_t>(logical * scale); }

Shape position_shape(platform::Position logical, double scale) {
  Shape s = Shape::object();
  s["x"] = physical_coordinate(logical.x, scale);
  s["y"] = physical_coordinate(logical.y, scale);
  return s;
}

Shape size_shape(platform::Size logical, double scale) {
  Shape s = Shape::object();
  s["width"] = physical_extent(logical.width, scale);
  s["height"] = physical_extent(logical.height, scale);
  return s;
}

Shape cursor_shape(platform::PointF logical, double scale) {
  Shape s = Shape::object();
  s["x"] = logical.x * scale;
  s["y"] = logical.y * scale;
  return s;
}

Shape monitor_shape(const platform::Monitor& m) {
  Shape s = Shape::object();
  // The key is present even for a nameless monitor, with null as its value. Members appear in the
  // order of these assignments, so moving a line changes the reply's text.
  s["name"] = m.name ? Shape(*m.name) : Shape(nullptr);
  s["size"] = size_shape(m.geometry.size, m.scale_factor);
  s["position"] = position_shape(m.geometry.position, m.scale_factor);
  Shape work = Shape::object();
  work["position"] = position_shape(m.work_area.position, m.scale_factor);
  work["size"] = size_shape(m.work_area.size, m.scale_factor);
  s["workArea"] = std::move(work);
  s["scaleFactor"] = m.scale_factor;
  return s;
}

Shape monitor_or_null(const platform::Monitor* monitor) { return monitor ? monitor_shape(*monitor) : Shape(nullptr); }

Shape webview_reference(std::string_view window_label, std::string_view label) {
  Shape s = Shape::object();
  s["window_label"] = std::string(window_label);
  s["label"] = std::string(label);
  return s;
}

std::string_view theme_text(platform::Theme theme) { return theme == platform::Theme::Dark ? "dark" : "light"; }

const platform::Monitor* primary_monitor(const std::vector<platform::Monitor>& monitors) {
  for (const auto& m : monitors)
    if (m.primary) return &m;
  return monitors.empty() ? nullptr : &monitors.front();
}

const platform::Monitor* monitor_at_physical_point(const std::vector<platform::Monitor>& monitors, double x,
                                                   double y) {
  for (const auto& m : monitors)
    if (holds(m.geometry, m.scale_factor, x, y)) return &m;
  return nullptr;
}

const platform::Monitor* monitor_of_window(const std::vector<platform::Monitor>& monitors,
                                           const platform::Rect& window) {
  const platform::Monitor* best = nullptr;
  double best_area = 0;
  // Strictly greater than an initial 0, so a window that only touches an edge matches nothing, and
  // the earlier monitor wins a tie. With shared areas of 12000 and 8000, the first is kept.
  for (const auto& m : monitors)
    if (double area = overlap(m.geometry, window); area > best_area) {
      best = &m;
      best_area = area;
    }
  return best;
}

double scale_at(const std::vector<platform::Monitor>& monitors, platform::PointF logical) {
  // The factor 1.0 leaves the rectangle in logical units, to match the point.
  for (const auto& m : monitors)
    if (holds(m.geometry, 1.0, logical.x, logical.y)) return m.scale_factor;
  return 1.0;
}

}  // namespace quorva::bridge::commands
