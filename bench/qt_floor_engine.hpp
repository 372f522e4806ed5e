#pragma once
// What the benchmarks' bare Qt WebEngine programs set up the way the shell's
// Qt engine does, so that a floor and the shell run the same engine the same
// way: the sandbox off as root, the same engine flags, the same attribute
// before the application object, the page scheme declared before it, and a
// named, disk-backed profile in the user's data and cache folders.
#include <QApplication>
#include <QDir>
#include <QWebEngineProfile>
#include <QWebEngineUrlScheme>

#include <unistd.h>

#include <cstdio>

namespace quorva::bench {

// Before the QApplication.
inline void prepare_qt_engine() {
  // The engine's sandbox cannot start as root.
  if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  // The shell's engine flags, before any the user set.
  const QByteArray set = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS",
          QByteArray("--log-level=3 --disable-logging") + (set.isEmpty() ? "" : " " + set));
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  // Qt's own messages are dropped, as the shell drops them, but the fatal ones.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  });
}

// The scheme quorva://localhost/ of the local pages, secure and CORS-enabled
// as the shell declares it; before the QApplication.
inline void declare_page_scheme() {
  QWebEngineUrlScheme scheme("quorva");
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

// A named profile on disk, as the shell's (the engine's default profile is
// off the record): data in $XDG_DATA_HOME/<name>, caches in $XDG_CACHE_HOME/<name>.
// The application owns it; pages using it must go first.
inline QWebEngineProfile* make_disk_profile(const QString& name) {
  auto folder = [&name](const char* variable, const char* fallback) {
    const QByteArray base = qgetenv(variable);
    return (base.isEmpty() ? QDir::homePath() + fallback : QString::fromLocal8Bit(base)) + "/" + name;
  };
  auto* profile = new QWebEngineProfile(name, qApp);
  profile->setPersistentStoragePath(folder("XDG_DATA_HOME", "/.local/share"));
  profile->setCachePath(folder("XDG_CACHE_HOME", "/.cache"));
  profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
  return profile;
}

}  // namespace quorva::bench
