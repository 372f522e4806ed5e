#pragma once
// The JSON shapes of window, monitor and web view replies, with their fields in
// the order pages see them, and the rules that pick a monitor.
//
// The window system measures in logical units; replies are in physical pixels:
// logical × the scale factor of the window or monitor concerned, rounded, and
// held to the range of the shape's integer type.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/monitor.hpp"
#include "platform/window.hpp"

namespace quorva::bridge::commands {

// A reply value whose object members keep the order they were added in.
using Shape = nlohmann::ordered_json;

// The reply's JSON text; ill-formed UTF-8 in texts becomes U+FFFD.
std::string shape_text(const Shape& shape);

std::int32_t physical_coordinate(double logical, double scale);
std::uint32_t physical_extent(double logical, double scale);

// {"x", "y"}: 32-bit signed integers.
Shape position_shape(platform::Position logical, double scale);
// {"width", "height"}: 32-bit unsigned integers.
Shape size_shape(platform::Size logical, double scale);
// {"x", "y"}: floating-point numbers.
Shape cursor_shape(platform::PointF logical, double scale);
// {"name", "size", "position", "workArea": {"position", "size"}, "scaleFactor"}
Shape monitor_shape(const platform::Monitor& monitor);
// The monitor's shape, or null.
Shape monitor_or_null(const platform::Monitor* monitor);
// {"window_label", "label"}
Shape webview_reference(std::string_view window_label, std::string_view label);
// "light" or "dark"
std::string_view theme_text(platform::Theme theme);

// The monitor marked primary, else the first; null when there is none.
const platform::Monitor* primary_monitor(const std::vector<platform::Monitor>& monitors);
// The first monitor whose physical area holds the point (physical coordinates).
const platform::Monitor* monitor_at_physical_point(const std::vector<platform::Monitor>& monitors, double x,
                                                   double y);
// The monitor that shares the largest area with `window` (logical units), or
// null when the window lies outside every monitor.
const platform::Monitor* monitor_of_window(const std::vector<platform::Monitor>& monitors,
                                           const platform::Rect& window);
// The scale factor at a logical point: that of the monitor holding it, else 1.
double scale_at(const std::vector<platform::Monitor>& monitors, platform::PointF logical);

}  // namespace quorva::bridge::commands
