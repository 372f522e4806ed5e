#pragma once
// The displays and the pointer position of the default GDK display.
#include <vector>

#include "platform/monitor.hpp"

namespace quorva::platform::gtk_engine {

std::vector<Monitor> gdk_monitors();
PointF gdk_cursor_position();

}  // namespace quorva::platform::gtk_engine
