/*
 * Reads back and drives the shell's Qt widgets for a probe. Menu items and About dialogs come from
 * the helpers that inspect the live widgets. Closing is queued to the event loop, so windows are
 * still open when that call returns. The drag source is an ordinary top-level window, so a later
 * request to close the shown windows reaches it too.
 */
#include "platform/qt/qt_probe.hpp"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPalette>
#include <QStyle>
#include <QUrl>
#include <QWidget>

#include "platform/qt/qt_internal.hpp"
#include "platform/qt/qt_menu.hpp"

namespace quorva::platform::qt_engine {
namespace {

// A window whose whole area drags one file as a text/uri-list.
class DragSource final : public QWidget {
 public:
  explicit DragSource(const std::string& path) : url_(QUrl::fromLocalFile(QString::fromStdString(path))) {
    setWindowTitle(QStringLiteral("drag source"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(120, 120);
    move(0, 0);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) pressed_ = true;
  }
  void mouseReleaseEvent(QMouseEvent*) override { pressed_ = false; }
  void mouseMoveEvent(QMouseEvent*) override {
    if (!pressed_) return;
    // Cleared before exec(), which runs its own event loop until the drop: the button's release
    // may go to the drag instead of this widget, and a stale flag would start another drag on the
    // next move.
    pressed_ = false;
    auto* offered = new QMimeData;
    offered->setUrls({url_});
    auto* drag = new QDrag(this);
    // The drag takes ownership of the data.
    drag->setMimeData(offered);
    drag->exec(Qt::CopyAction);
  }

 private:
  QUrl url_;
  bool pressed_ = false;
};

// A dark palette in the standard style's roles.
QPalette dark_palette() {
  QPalette palette(QColor(53, 53, 53), QColor(42, 42, 42));
  palette.setColor(QPalette::WindowText, QColor(230, 230, 230));
  palette.setColor(QPalette::Text, QColor(230, 230, 230));
  palette.setColor(QPalette::ButtonText, QColor(230, 230, 230));
  return palette;
}

}  // namespace

std::vector<DrawnMenuItem> QtProbe::drawn_menu_bar() const {
  std::vector<DrawnMenuItem> found;
  // With several menu bars, the last non-empty one wins.
  for (QWidget* window : shell_windows())
    if (auto items = drawn_menu_bar_items(window); !items.empty()) found = std::move(items);
  return found;
}

std::vector<DrawnAboutDialog> QtProbe::about_dialogs() const { return open_about_dialogs(); }

void QtProbe::close_shown_windows() {
  // The request arrives later, as a close button's does through the desktop.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->isWindow()) QMetaObject::invokeMethod(w, &QWidget::close, Qt::QueuedConnection);
}

// Has no parent; WA_DeleteOnClose frees it when closed.
void QtProbe::open_drag_source(const std::string& path) { (new DragSource(path))->show(); }

void QtProbe::set_dark_preference(bool dark) {
  QApplication::setPalette(dark ? dark_palette() : QApplication::style()->standardPalette());
}

}  // namespace quorva::platform::qt_engine
