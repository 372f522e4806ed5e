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
#include <memory>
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

#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
// The largest request body handed over to a scheme that pages call.
constexpr qint64 kMaxRequestBody = qint64{64} << 20;
constexpr const char* kBodyTooLargeText = "the request body is larger than 64 MiB";
constexpr const char* kBodyUnreadableText = "the request body could not be read";

// The body of a request to a scheme that pages call, or why there is none
// handed over. The engine's body device is read in one read() into room for
// the largest body allowed: read in pieces, it lost data (seen on 6.8.2).
void read_body(QWebEngineUrlRequestJob* job, SchemeRequest& request) {
  // An empty body comes as no device, or as one that neither opens nor
  // reads (seen on 6.8.2 for a fetch() of zero bytes).
  QIODevice* device = job->requestBody();
  if (!device || (!device->isOpen() && !device->open(QIODevice::ReadOnly))) return;
  auto room = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(kMaxRequestBody + 1));
  const qint64 got = device->read(room.get(), kMaxRequestBody + 1);
  if (got < 0) {
    if (device->size() > 0) request.body_failure = kBodyUnreadableText;
  } else if (got > kMaxRequestBody) {
    request.body_failure = kBodyTooLargeText;
  } else {
    request.body.assign(room.get(), room.get() + got);
  }
}

// The engine hands a custom scheme's handler no "Origin" header: the origin of
// the document that made the request is the job's initiator, which no page
// can set. A request without an initiator names no origin.
void set_origin(QWebEngineUrlRequestJob* job, SchemeRequest& request) {
  std::erase_if(request.headers, [](const auto& h) { return strcasecmp(h.first.c_str(), "origin") == 0; });
  const QUrl initiator = job->initiator();
  if (!initiator.isValid() || initiator.isEmpty()) return;
  QByteArray origin = initiator.toEncoded(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment |
                                          QUrl::RemoveUserInfo);
  while (origin.endsWith('/')) origin.chop(1);
  request.headers.emplace_back("Origin", origin.toStdString());
}
#endif

// Carries out the response on the main thread, on the job if it still exists
// (the page may have gone, and its requests with it). A scheme that pages call
// answers with the handler's headers and body, whatever the status: the
// engine passes no status on, and a failed job would look like a network
// failure to the page.
void finish(const QPointer<QWebEngineUrlRequestJob>& job, bool called, SchemeResponse response) {
  if (!job) return;
  if (response.status >= 300 && response.status < 400) {
    if (const std::string location = header(response.headers, "location"); !location.empty()) {
      job->redirect(QUrl(QString::fromStdString(location)));
      return;
    }
  }
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
  if (called) {
    QMultiMap<QByteArray, QByteArray> headers;
    for (const auto& [name, value] : response.headers)
      if (strcasecmp(name.c_str(), "content-type") != 0)
        headers.insert(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    job->setAdditionalResponseHeaders(headers);
  }
#else
  called = false;  // served as a plain resource, as the engine allows no more
#endif
  if (response.status >= 400 && !called) {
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
  QtResponder(EventLoop& loop, QWebEngineUrlRequestJob* job, bool called)
      : loop_(loop), job_(job), called_(called) {}

  void respond(SchemeResponse response) override {
    if (answered_) return;
    answered_ = true;
    if (loop_.is_main_thread()) finish(job_, called_, std::move(response));
    else
      loop_.post([job = job_, called = called_, response = std::move(response)]() mutable {
        finish(job, called, std::move(response));
      });
  }

 private:
  EventLoop& loop_;
  QPointer<QWebEngineUrlRequestJob> job_;
  bool called_;
  bool answered_ = false;
};

class SchemeServer final : public QWebEngineUrlSchemeHandler {
 public:
  SchemeServer(EventLoop& loop, bool called, SchemeHandler handler)
      : loop_(loop), called_(called), handler_(std::move(handler)) {}

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    SchemeRequest request;
    request.method = job->requestMethod().toStdString();
    request.uri = job->requestUrl().toEncoded().toStdString();
    // The label comes from the page's request interceptor, which sets it over
    // any header of that name the page gave. Should the header still come
    // more than once, the request names no web view.
    std::string label;
    int labels = 0;
    const auto headers = job->requestHeaders();
    for (auto it = headers.begin(); it != headers.end(); ++it) {
      if (it.key().compare(kWebViewHeader, Qt::CaseInsensitive) == 0) {
        label = it.value().toStdString();
        ++labels;
      } else {
        request.headers.emplace_back(it.key().toStdString(), it.value().toStdString());
      }
    }
    if (labels != 1) label.clear();
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
    if (called_) {
      read_body(job, request);
      set_origin(job, request);
    }
#endif
    // Before 6.7 the engine gives a custom scheme no request body.
    handler_(label, std::move(request), std::make_unique<QtResponder>(loop_, job, called_));
  }

 private:
  EventLoop& loop_;
  bool called_;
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

void Profiles::add_scheme(ServedScheme scheme, SchemeHandler handler) {
  impl_->schemes.emplace_back(scheme.name,
                              std::make_unique<SchemeServer>(impl_->loop, scheme.called, std::move(handler)));
  for (auto& [key, profile] : impl_->profiles) impl_->serve(profile, scheme.name, impl_->schemes.back().second.get());
}

QWebEngineProfile* Profiles::for_window(const WindowSpec& window_spec) {
  auto& profile = impl_->profiles[{window_spec.website_data_folder,
                                   window_spec.incognito}];
  if (!profile) profile = impl_->make(window_spec.website_data_folder, window_spec.incognito);
  return profile;
}

bool Profiles::none_made() const { return impl_->profiles.empty(); }

}  // namespace quorva::platform::qt_engine
