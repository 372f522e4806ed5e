// The displays and the mouse pointer as Qt reports them.
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

#include "platform/qt/qt_internal.hpp"

namespace quorva::platform::qt_engine {
namespace {

Rect rect_of(const QRect& r) { return Rect{Position{r.x(), r.y()}, Size{r.width(), r.height()}}; }

}  // namespace

std::vector<Monitor> qt_monitors() {
  std::vector<Monitor> out;
  const QScreen* primary = QGuiApplication::primaryScreen();
  for (const QScreen* screen : QGuiApplication::screens()) {
    Monitor m;
    // On X11 the output's connector name, as the other engine reports it.
    if (const QString name = screen->name(); !name.isEmpty()) m.name = name.toStdString();
    m.geometry = rect_of(screen->geometry());
    m.work_area = rect_of(screen->availableGeometry());
    m.scale_factor = screen->devicePixelRatio();
    m.primary = screen == primary;
    out.push_back(std::move(m));
  }
  return out;
}

PointF qt_cursor_position() {
  const QPoint p = QCursor::pos();
  return PointF{static_cast<double>(p.x()), static_cast<double>(p.y())};
}

}  // namespace quorva::platform::qt_engine
