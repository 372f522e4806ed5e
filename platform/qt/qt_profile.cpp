// Website data profiles, the shell's custom schemes served on them, and
// downloads (each answered by its page's policy).
#include <QBuffer>
#include <QCoreApplication>
#include <QPointer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

#include <glib.h>

#include <array>
#include <map>
#include <strings.h>

#include "platform/qt/qt_internal.hpp"
#include "platform/qt/qt_page.hpp"

namespace quorva::platform::qt_engine {
namespace {

// A job's request cannot carry a status in this engine: error statuses become
// the engine's own failures, the nearest in meaning.
constexpr std::array<std::pair<int, QWebEngineUrlRequestJob::Error>, 3> kFailures{{
    {404, QWebEngineUrlRequestJob::UrlNotFound},
    {403, QWebEngineUrlRequestJob::RequestDenied},
    {401, QWebEngineUrlRequestJob::RequestDenied},
}};

std::string header(const Headers& headers, const char* name) {
  for (const auto& [key, value] : headers)
    if (strcasecmp(key.c_str(), name) == 0) return value;
  return {};
}

// Carries out the response on the main thread, on the job if it still exists
// (the page may have gone, and its requests with it).
void finish(const QPointer<QWebEngineUrlRequestJob>& job, SchemeResponse response) {
  if (!job) return;
  if (response.status >= 300 && response.status < 400) {
    if (const std::string location = header(response.headers, "location"); !location.empty()) {
      job->redirect(QUrl(QString::fromStdString(location)));
      return;
    }
  }
  if (response.status >= 400) {
    auto error = QWebEngineUrlRequestJob::RequestFailed;
    for (const auto& [status, failure] : kFailures)
      if (status == response.status) error = failure;
    job->fail(error);
    return;
  }
  std::string type = header(response.headers, "content-type");
  if (type.empty()) type = "application/octet-stream";
  auto* body = new QBuffer(job.data());  // the job deletes it when done
  body->setData(reinterpret_cast<const char*>(response.body.data()), static_cast<qsizetype>(response.body.size()));
  body->open(QIODevice::ReadOnly);
  job->reply(QByteArray::fromStdString(type), body);
}

class QtResponder final : public SchemeResponder {
 public:
  QtResponder(EventLoop& loop, QWebEngineUrlRequestJob* job) : loop_(loop), job_(job) {}

  void respond(SchemeResponse response) override {
    if (answered_) return;
    answered_ = true;
    if (loop_.is_main_thread()) finish(job_, std::move(response));
    else loop_.post([job = job_, response = std::move(response)]() mutable { finish(job, std::move(response)); });
  }

 private:
  EventLoop& loop_;
  QPointer<QWebEngineUrlRequestJob> job_;
  bool answered_ = false;
};

class SchemeServer final : public QWebEngineUrlSchemeHandler {
 public:
  SchemeServer(EventLoop& loop, SchemeHandler handler) : loop_(loop), handler_(std::move(handler)) {}

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    SchemeRequest request;
    request.method = job->requestMethod().toStdString();
    request.uri = job->requestUrl().toEncoded().toStdString();
    // The engine gives no request body to a custom scheme.
    std::string label;
    const auto headers = job->requestHeaders();
    for (auto it = headers.begin(); it != headers.end(); ++it) {
      if (it.key().compare(kWebViewHeader, Qt::CaseInsensitive) == 0) label = it.value().toStdString();
      else request.headers.emplace_back(it.key().toStdString(), it.value().toStdString());
    }
    handler_(label, std::move(request), std::make_unique<QtResponder>(loop_, job));
  }

 private:
  EventLoop& loop_;
  SchemeHandler handler_;
};

std::string user_folder(const char* base, const std::string& name) {
  gchar* path = g_build_filename(base, name.c_str(), nullptr);
  std::string out = path;
  g_free(path);
  return out;
}

void answer_download(QWebEngineDownloadRequest* download) {
  QtPage* page = QtPage::of(download->page());
  WebRequest request(WebRequestKind::Download);
  request.target_url = download->url().toEncoded().toStdString();
  const auto answer = page ? page->ask(std::move(request)) : std::optional<WebAnswer>{};
  // Not accepted before the signal returns, a download is cancelled.
  if (answer == WebAnswer::Allow) download->accept();
  else download->cancel();
}

// A disk-backed profile named `folder`. The engine keeps a named profile's
// preferences in the application's data folder (Qt's AppDataLocation, made of
// the organization's and the application's names) from the moment the
// profile is made, whatever storage path is set afterwards: while it is made,
// the application goes by the folder's name, so that they land inside the
// profile's own folder too.
std::unique_ptr<QWebEngineProfile> make_named(const std::string& folder) {
  const QString application = QCoreApplication::applicationName();
  const QString organization = QCoreApplication::organizationName();
  QCoreApplication::setOrganizationName(QString());
  QCoreApplication::setApplicationName(QString::fromStdString(folder));
  auto profile = std::make_unique<QWebEngineProfile>(QString::fromStdString(folder));
  QCoreApplication::setApplicationName(application);
  QCoreApplication::setOrganizationName(organization);
  return profile;
}

}  // namespace

struct Profiles::Impl {
  explicit Impl(EventLoop& l) : loop(l) {}
  EventLoop& loop;
  std::vector<std::pair<std::string, std::unique_ptr<SchemeServer>>> schemes;
  std::map<std::pair<std::string, bool>, QWebEngineProfile*> profiles;  // owned, but Qt's default one
  std::vector<std::unique_ptr<QWebEngineProfile>> owned;

  void serve(QWebEngineProfile* profile, const std::string& scheme, SchemeServer* server) {
    profile->installUrlSchemeHandler(QByteArray::fromStdString(scheme), server);
  }

  QWebEngineProfile* make(const std::string& folder, bool incognito) {
    QWebEngineProfile* profile = nullptr;
    if (incognito) {
      owned.push_back(std::make_unique<QWebEngineProfile>());  // off the record
      profile = owned.back().get();
    } else if (folder.empty()) {
      profile = QWebEngineProfile::defaultProfile();
    } else {
      owned.push_back(make_named(folder));
      profile = owned.back().get();
      profile->setPersistentStoragePath(QString::fromStdString(user_folder(g_get_user_data_dir(), folder)));
      profile->setCachePath(QString::fromStdString(user_folder(g_get_user_cache_dir(), folder)));
      // Session cookies are kept too, as the other engine keeps them.
      profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    }
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Every permission request goes to its window's policy: the engine keeps
    // no answers of its own, in memory or on disk.
    profile->setPersistentPermissionsPolicy(QWebEngineProfile::PersistentPermissionsPolicy::AskEveryTime);
#endif
    for (const auto& [name, server] : schemes) serve(profile, name, server.get());
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile, &answer_download);
    return profile;
  }
};

Profiles::Profiles(EventLoop& loop) : impl_(std::make_unique<Impl>(loop)) {}

Profiles::~Profiles() {
  // Profiles before the handlers they call.
  for (auto& [key, profile] : impl_->profiles)
    for (const auto& [name, server] : impl_->schemes) profile->removeUrlSchemeHandler(server.get());
  impl_->owned.clear();
  impl_->profiles.clear();
}

void Profiles::add_scheme(const std::string& scheme, SchemeHandler handler) {
  impl_->schemes.emplace_back(scheme, std::make_unique<SchemeServer>(impl_->loop, std::move(handler)));
  for (auto& [key, profile] : impl_->profiles) impl_->serve(profile, scheme, impl_->schemes.back().second.get());
}

QWebEngineProfile* Profiles::for_window(const WindowSpec& window_spec) {
  auto& profile = impl_->profiles[{window_spec.website_data_folder,
                                   window_spec.incognito}];
  if (!profile) profile = impl_->make(window_spec.website_data_folder, window_spec.incognito);
  return profile;
}

bool Profiles::none_made() const { return impl_->profiles.empty(); }

}  // namespace quorva::platform::qt_engine
