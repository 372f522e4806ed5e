// The floor of the start-up benchmark on Qt WebEngine: the least Qt Widgets +
// Qt WebEngine program that shows one page in one 1280x800 window, with the
// engine set up as the shell's Qt engine sets it up (bench/qt_floor_engine.hpp:
// the same flags, a named profile on disk). It serves the files of a folder
// from the custom scheme quorva (quorva://localhost/<path>) the way the shell
// serves its Asset Table: the files are read into memory at start, and each
// request is answered with the file's bytes and its media type.
//
//   quorva_bench_bare_qt_window --assets-dir DIR [--start-url PATH] [--print-title 1]
//
// Prints "loaded" on standard output when the page has finished loading (as
// the shell reports its first load-finished), with --print-title also
// "title <text>" whenever the page's title changes (how a page reports to a
// benchmark here, having no bridge), and ends when its standard input closes.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "bench/qt_floor_engine.hpp"

namespace {

struct File {
  QByteArray mime;
  QByteArray bytes;
};

const std::map<QString, QByteArray> kMimeTypes = {
    {"html", "text/html"}, {"css", "text/css"},      {"js", "text/javascript"},
    {"png", "image/png"},  {"svg", "image/svg+xml"}, {"json", "application/json"},
};

class FolderServer final : public QWebEngineUrlSchemeHandler {
 public:
  explicit FolderServer(const QString& dir) {
    const QDir root(dir);
    for (QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
      const QString path = it.next();
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) continue;
      auto type = kMimeTypes.find(QFileInfo(path).suffix());
      files_["/" + root.relativeFilePath(path)] =
          File{type == kMimeTypes.end() ? QByteArray("application/octet-stream") : type->second, file.readAll()};
    }
  }

  void requestStarted(QWebEngineUrlRequestJob* job) override {
    auto file = files_.find(job->requestUrl().path());
    if (file == files_.end()) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    auto* body = new QBuffer(job);  // the job deletes it when done
    body->setData(file->second.bytes);
    body->open(QIODevice::ReadOnly);
    job->reply(file->second.mime, body);
  }

 private:
  std::map<QString, File> files_;
};

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> args;
  for (int i = 1; i + 1 < argc; i += 2) args[argv[i]] = argv[i + 1];
  if (!args.count("--assets-dir")) {
    std::fputs("usage: quorva_bench_bare_qt_window --assets-dir DIR [--start-url PATH]\n", stderr);
    return 2;
  }
  quorva::bench::prepare_qt_engine();
  quorva::bench::declare_page_scheme();
  QApplication app(argc, argv);
  FolderServer server(QString::fromStdString(args["--assets-dir"]));
  QWebEngineProfile* profile = quorva::bench::make_disk_profile("quorva-bench-bare");
  profile->installUrlSchemeHandler("quorva", &server);

  QWebEngineView view;
  auto* page = new QWebEnginePage(profile, &view);
  // Media with sound and audio contexts start without a gesture, as in the
  // shell's Main Window (a call's audio needs it).
  page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  view.setPage(page);
  QObject::connect(page, &QWebEnginePage::loadingChanged, [](const QWebEngineLoadingInfo& info) {
    if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) return;
    std::fputs("loaded\n", stdout);
    std::fflush(stdout);
  });
  if (args.count("--print-title"))
    QObject::connect(page, &QWebEnginePage::titleChanged, [](const QString& title) {
      std::fputs(("title " + title.toStdString() + "\n").c_str(), stdout);
      std::fflush(stdout);
    });
  view.resize(1280, 800);
  page->load(QUrl(QString::fromStdString("quorva://localhost/" +
                                         (args.count("--start-url") ? args["--start-url"] : std::string("index.html")))));
  view.show();

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&input] {
    char buffer[256];
    if (read(STDIN_FILENO, buffer, sizeof buffer) > 0) return;
    input.setEnabled(false);
    QCoreApplication::quit();
  });
  const int status = app.exec();
  delete page;  // before its profile
  return status;
}
