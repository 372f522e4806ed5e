// Screen readers and the web engine's accessibility tree.
//
// Qt's AT-SPI bridge turns itself on when the session's accessibility flags
// (org.a11y.Status: ScreenReaderEnabled or IsEnabled) are set, and the web
// engine builds its page's tree for the bridge only while the bridge is on.
// Qt 6.4's bridge reads the flags once, when the accessibility bus appears:
// a screen reader started after the shell would find an empty window. The
// shell watches the flags and has the bridge read them again on each change,
// through the bridge's own slot, so that it connects, or lets go, exactly as
// it does at start-up. Without a screen reader the bridge stays off and the
// engine builds no tree.
#include <QtCore/private/qobject_p.h>
#include <QtCore/private/qobject_p_p.h>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/private/qspiaccessiblebridge_p.h>
#include <qpa/qplatformintegration.h>

#include <QMetaObject>

#include "platform/qt/qt_internal.hpp"

namespace quorva::platform::qt_engine {
namespace {

// The object of the bridge that follows the accessibility bus, found among
// the senders of the bridge's connections (the bridge keeps it to itself).
QObject* bridge_bus_follower() {
  QPlatformIntegration* integration = QGuiApplicationPrivate::platformIntegration();
  if (!integration) return nullptr;
  auto* bridge = qobject_cast<QSpiAccessibleBridge*>(dynamic_cast<QObject*>(integration->accessibility()));
  if (!bridge) return nullptr;  // a platform without the AT-SPI bridge
  QObjectPrivate::ConnectionData* connections = QObjectPrivate::get(bridge)->connections.loadAcquire();
  for (auto* c = connections ? connections->senders : nullptr; c; c = c->next)
    if (c->sender && qstrcmp(c->sender->metaObject()->className(), "DBusConnection") == 0) return c->sender;
  return nullptr;
}

}  // namespace

std::unique_ptr<A11yStatusWatch> follow_screen_readers() {
  return watch_a11y_status([] {
    // The slot the bridge runs when the accessibility bus appears: it reads
    // the flags and connects to the bus, or disconnects, as they say.
    if (QObject* follower = bridge_bus_follower())
      QMetaObject::invokeMethod(follower, "serviceRegistered", Qt::QueuedConnection);
  });
}

}  // namespace quorva::platform::qt_engine
