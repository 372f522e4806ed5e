#pragma once
// The shell's web page on Qt WebEngine: its requests (permissions, new
// windows, file choosers, navigations, script dialogs) answered by the
// window's policy, and the object through which the page glue posts messages.
#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>
#include <QtGlobal>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QWebEnginePermission>
#endif

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "platform/window.hpp"

namespace quorva::platform::qt_engine {

// What the engine names a page's permission request by.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
using PermissionKind = QWebEnginePermission::PermissionType;
#else
using PermissionKind = QWebEnginePage::Feature;
#endif

class QtPage final : public QWebEnginePage {
 public:
  QtPage(QWebEngineProfile* profile, const WindowSpec& window_spec, QObject* parent);

  // The window's answer to `request` (its page_url filled in); none when the
  // window has no policy and the engine decides.
  std::optional<WebAnswer> ask(WebRequest request);
  // The shell's page behind a page of the engine; null for any other.
  static QtPage* of(QWebEnginePage* page);

 protected:
  QWebEnginePage* createWindow(WebWindowType type) override;
  QStringList chooseFiles(FileSelectionMode mode, const QStringList& old_files,
                          const QStringList& accepted_mime_types) override;
  void javaScriptAlert(const QUrl& origin, const QString& message) override;
  bool javaScriptConfirm(const QUrl& origin, const QString& message) override;
  bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& default_value,
                        QString* result) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                const QString& source) override;
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool main_frame) override;

 private:
  // The answer to a permission request: capture is denied when the window
  // allows no media streams; none when the engine decides.
  std::optional<WebAnswer> answer_permission(PermissionKind permission);

  WebRequestPolicy policy_;
  bool media_streams_ = false;
};

// The object the page glue's messages invoke over the web channel. Each call
// names the message handler, the text, and the address of the document that
// sent it (see page_glue.js and QtWebWindow::on_native_post for the gate).
class NativeChannel final : public QObject {
  Q_OBJECT
 public:
  // Returns the handler's answer, which the channel sends back as the call's response.
  using Post = std::function<QString(const QString& name, const QString& text, const QString& sender)>;
  explicit NativeChannel(Post post, QObject* parent) : QObject(parent), post_(std::move(post)) {}

  // Anything but three strings is dropped.
  Q_INVOKABLE QString post(const QJsonValue& name, const QJsonValue& text, const QJsonValue& sender);

 private:
  Post post_;
};

// Names the web view in its requests to the shell's own schemes, so that the
// scheme handler (shared by the profile's web views) knows which asked.
class WebViewNamer final : public QWebEngineUrlRequestInterceptor {
 public:
  WebViewNamer(std::string label, std::set<std::string> schemes, QObject* parent);
  void interceptRequest(QWebEngineUrlRequestInfo& info) override;

 private:
  QByteArray label_;
  std::set<std::string> schemes_;
};

}  // namespace quorva::platform::qt_engine
