// The displays and the mouse pointer as GDK reports them.
#include "platform/gtk/gtk_monitors.hpp"

#include <gtk/gtk.h>

namespace quorva::platform::gtk_engine {
namespace {

Rect rect_of(const GdkRectangle& r) { return Rect{Position{r.x, r.y}, Size{r.width, r.height}}; }

// The values are copied out of GDK, so the result stays valid after the monitor is unplugged. Both
// rectangles are in GDK's application pixels, not device pixels: at scale_factor 2, a geometry
// 1920 wide covers 3840 device pixels.
Monitor monitor_of(GdkMonitor* monitor, GdkMonitor* primary) {
  Monitor m;
  // GDK gives the model, which on X11 is the output's connector name.
  if (const char* model = gdk_monitor_get_model(monitor); model && *model) m.name = model;
  GdkRectangle r{};
  gdk_monitor_get_geometry(monitor, &r);
  m.geometry = rect_of(r);
  gdk_monitor_get_workarea(monitor, &r);
  m.work_area = rect_of(r);
  m.scale_factor = gdk_monitor_get_scale_factor(monitor);
  // GDK may name no primary monitor; primary is then null and no entry is flagged.
  m.primary = monitor == primary;
  return m;
}

}  // namespace

std::vector<Monitor> gdk_monitors() {
  std::vector<Monitor> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i)
    if (GdkMonitor* monitor = gdk_display_get_monitor(display, i)) out.push_back(monitor_of(monitor, primary));
  return out;
}

// Each step down to the pointer may find nothing, and then the default-made point is returned, so
// a caller cannot tell that case from a real position there.
PointF gdk_cursor_position() {
  PointF p;
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer) gdk_device_get_position_double(pointer, nullptr, &p.x, &p.y);
  return p;
}

}  // namespace quorva::platform::gtk_engine
