// The shell's web page: the window's policy answers what the page asks.
#include "platform/qt/qt_page.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QMimeDatabase>
#include <QWebEngineNewWindowRequest>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineView>

#include <algorithm>
#include <array>
#include <utility>

#include "platform/qt/qt_internal.hpp"
#include "platform/url.hpp"

namespace quorva::platform::qt_engine {
namespace {

// What each of the page's permission requests is for the policy: cameras,
// microphones and screens are capture, under one rule. Qt 6.8 names the
// requests by a type of their own; earlier versions by the page's features.
constexpr std::array<std::pair<PermissionKind, WebRequestKind>, 5> kCaptureKinds{{
    {PermissionKind::MediaAudioCapture, WebRequestKind::Capture},
    {PermissionKind::MediaVideoCapture, WebRequestKind::Capture},
    {PermissionKind::MediaAudioVideoCapture, WebRequestKind::Capture},
    {PermissionKind::DesktopVideoCapture, WebRequestKind::Capture},
    {PermissionKind::DesktopAudioVideoCapture, WebRequestKind::Capture},
}};

WebRequestKind kind_of(PermissionKind permission) {
  for (const auto& [p, kind] : kCaptureKinds)
    if (p == permission) return kind;
  return WebRequestKind::OtherPermission;
}

// The engine asks "leave this page?" through the confirm dialog, with this
// text (its own, translated as the engine translates it).
QString before_unload_text() {
  return QCoreApplication::translate(
      "QWebEnginePage", "Are you sure you want to leave this page? Changes that you made may not be saved.");
}

// A name filter for the file types an input accepts (".txt", "image/png");
// empty when one of them names no known file pattern, so that nothing the
// input accepts is hidden.
QString name_filter(const QStringList& accepted) {
  QStringList patterns;
  QMimeDatabase mimes;
  for (const QString& type : accepted) {
    if (type.startsWith('.')) {
      patterns << "*" + type;
      continue;
    }
    const QStringList globs = mimes.mimeTypeForName(type).globPatterns();
    if (globs.isEmpty()) return {};
    patterns << globs;
  }
  if (patterns.isEmpty()) return {};
  return QStringLiteral("Accepted files (%1)").arg(patterns.join(' '));
}

}  // namespace

QtPage::QtPage(QWebEngineProfile* profile, const WindowSpec& window_spec, QObject* parent)
    : QWebEnginePage(profile, parent), policy_(window_spec.web_requests), media_streams_(window_spec.media_streams) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
  connect(this, &QWebEnginePage::permissionRequested, this, [this](QWebEnginePermission permission) {
    const auto answer = answer_permission(permission.permissionType(), permission.origin());
    if (!answer) return;
    if (*answer == WebAnswer::Allow) permission.grant();
    else permission.deny();
  });
#else
  connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl& origin, Feature feature) {
    const auto answer = answer_permission(feature, origin);
    if (!answer) return;
    setFeaturePermission(origin, feature,
                         *answer == WebAnswer::Allow ? PermissionGrantedByUser : PermissionDeniedByUser);
  });
#endif
  // A new window is asked for with its address; the shell opens no second web
  // view, so createWindow() gives none whatever the answer.
  connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
    WebRequest asked(WebRequestKind::NewWindow);
    asked.target_url = request.requestedUrl().toEncoded().toStdString();
    ask(std::move(asked));
  });
}

QtPage* QtPage::of(QWebEnginePage* page) { return dynamic_cast<QtPage*>(page); }

bool QtPage::may_capture(const std::string& address) const {
  if (!media_streams_ || !policy_) return false;
  WebRequest request(WebRequestKind::Capture);
  request.page_url = address;
  return policy_(request) == WebAnswer::Allow;
}

std::optional<WebAnswer> QtPage::ask(WebRequest request) {
  if (!policy_) return std::nullopt;
  request.page_url = url().toEncoded().toStdString();
  return policy_(request);
}

// The policy decides on the origin that asks, which must be the origin of the
// document the top-level frame shows: the engine's own address of the page
// runs ahead of it while a load is on its way, so a document that is being
// replaced never asks with the rights of the address replacing it.
std::optional<WebAnswer> QtPage::answer_permission(PermissionKind permission, const QUrl& origin) {
  const WebRequestKind kind = kind_of(permission);
  if (kind == WebRequestKind::Capture && !media_streams_) return WebAnswer::Deny;
  if (!policy_) return std::nullopt;  // the engine decides
  if (document_address_.empty() || !same_document_origin(origin.toEncoded().toStdString(), document_address_))
    return WebAnswer::Deny;
  WebRequest request(kind);
  request.page_url = document_address_;
  return policy_(request);
}

QWebEnginePage* QtPage::createWindow(WebWindowType) { return nullptr; }

QStringList QtPage::chooseFiles(FileSelectionMode mode, const QStringList& old_files,
                                const QStringList& accepted_mime_types) {
  WebRequest request(WebRequestKind::FileChooser);
  request.multiple = mode == FileSelectOpenMultiple;
  request.folders = mode == FileSelectUploadFolder;
  const auto answer = ask(request);
  if (!answer) return QWebEnginePage::chooseFiles(mode, old_files, accepted_mime_types);
  if (*answer != WebAnswer::FileDialog) return {};
  // The system's dialog where the desktop offers one, modal to the window,
  // opening in the working folder.
  QWebEngineView* view = QWebEngineView::forPage(this);
  QFileDialog dialog(view ? view->window() : nullptr, QStringLiteral("Open"), QDir::currentPath());
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setAcceptMode(mode == FileSelectSave ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(request.folders    ? QFileDialog::Directory
                     : request.multiple ? QFileDialog::ExistingFiles
                     : mode == FileSelectSave ? QFileDialog::AnyFile
                                              : QFileDialog::ExistingFile);
  if (const QString filter = name_filter(accepted_mime_types); !filter.isEmpty()) dialog.setNameFilter(filter);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

// Script dialogs are answered without being shown.
void QtPage::javaScriptAlert(const QUrl& origin, const QString& message) {
  if (!ask(WebRequest(WebRequestKind::Alert))) QWebEnginePage::javaScriptAlert(origin, message);
}

bool QtPage::javaScriptConfirm(const QUrl& origin, const QString& message) {
  const auto kind = message == before_unload_text() ? WebRequestKind::BeforeUnload : WebRequestKind::Confirm;
  const auto answer = ask(WebRequest(kind));
  if (!answer) return QWebEnginePage::javaScriptConfirm(origin, message);
  return *answer == WebAnswer::Allow;
}

bool QtPage::javaScriptPrompt(const QUrl& origin, const QString& message, const QString& default_value,
                              QString* result) {
  const auto answer = ask(WebRequest(WebRequestKind::Prompt));
  if (!answer) return QWebEnginePage::javaScriptPrompt(origin, message, default_value, result);
  if (*answer != WebAnswer::Allow) return false;
  if (result) *result = default_value;
  return true;
}

// The page's console is not the user's business.
void QtPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) {}

bool QtPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool main_frame) {
  WebRequest request(WebRequestKind::Navigation);
  request.target_url = url.toEncoded().toStdString();
  const auto answer = ask(std::move(request));
  if (!answer) return QWebEnginePage::acceptNavigationRequest(url, type, main_frame);
  return *answer == WebAnswer::Allow;
}

QString NativeChannel::post(const QJsonValue& name, const QJsonValue& text, const QJsonValue& sender,
                            const QJsonValue& document) {
  if (!name.isString() || !text.isString() || !sender.isString() || !document.isString() || !post_) return {};
  return post_(name.toString(), text.toString(), sender.toString(), document.toString());
}

void NativeChannel::created(const QJsonValue& sender, const QJsonValue& document) {
  if (!sender.isString() || !document.isString() || !created_) return;
  created_(sender.toString(), document.toString());
}

WebViewNamer::WebViewNamer(std::string label, std::set<std::string> schemes, QObject* parent)
    : QWebEngineUrlRequestInterceptor(parent), label_(QByteArray::fromStdString(label)),
      schemes_(std::move(schemes)) {}

void WebViewNamer::interceptRequest(QWebEngineUrlRequestInfo& info) {
  // Only the shell's own schemes learn the label; other servers never see it.
  if (schemes_.contains(info.requestUrl().scheme().toStdString())) info.setHttpHeader(kWebViewHeader, label_);
}

}  // namespace quorva::platform::qt_engine
