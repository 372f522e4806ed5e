#pragma once
// The displays of the desktop and the mouse pointer, as the window system
// reports them. Geometry is in the window system's logical units, the same
// units as window positions and sizes; multiply by scale_factor for pixels.
#include <optional>
#include <string>

#include "platform/window.hpp"

namespace quorva::platform {

struct Rect {
  Position position;
  Size size;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Monitor {
  std::optional<std::string> name;  // model or connector name; none when the system gives none
  Rect geometry;                    // the whole display, in screen coordinates
  Rect work_area;                   // the part that panels and docks leave free
  double scale_factor = 1.0;
  bool primary = false;             // marked primary by the system
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

// A point in screen coordinates, logical units.
struct PointF {
  double x = 0;
  double y = 0;
  friend bool operator==(const PointF&, const PointF&) = default;
};

}  // namespace quorva::platform
