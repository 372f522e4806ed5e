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
  // Whether the window's policy lets the document at `address` capture the
  // screen (as a camera): never when the window allows no media streams or
  // has no policy.
  bool may_capture(const std::string& address) const;
  // The address of the document the top-level frame shows, as it announced
  // itself; empty until one has, and after its web content process ended.
  void set_document_address(std::string address) { document_address_ = std::move(address); }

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
  // The answer to a permission request that `origin` makes: capture is denied
  // when the window allows no media streams, and anything asked by an origin
  // other than the document shown's; none when the engine decides.
  std::optional<WebAnswer> answer_permission(PermissionKind permission, const QUrl& origin);

  WebRequestPolicy policy_;
  bool media_streams_ = false;
  std::string document_address_;
};

// The object that the glue in the shell's own script world invokes over the
// web channel (see page_glue_world.js and QtWebWindow for the gate): each
// document announces itself with its address and number as it is created, and
// each message names the handler, the text, and the address and number of the
// document that sent it.
class NativeChannel final : public QObject {
  Q_OBJECT
 public:
  // Returns the handler's answer, which the channel sends back as the call's response.
  using Post = std::function<QString(const QString& name, const QString& text, const QString& sender,
                                     const QString& document)>;
  using Created = std::function<void(const QString& sender, const QString& document)>;
  NativeChannel(Post post, Created created, QObject* parent)
      : QObject(parent), post_(std::move(post)), created_(std::move(created)) {}

  // Anything but four strings is dropped.
  Q_INVOKABLE QString post(const QJsonValue& name, const QJsonValue& text, const QJsonValue& sender,
                           const QJsonValue& document);
  // Anything but two strings is dropped.
  Q_INVOKABLE void created(const QJsonValue& sender, const QJsonValue& document);

 private:
  Post post_;
  Created created_;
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
