// The floor of the invoke benchmark on Qt WebEngine: a bare Qt Widgets + Qt
// WebEngine program that loads the same benchmark page with the same page
// scripts, the Qt engine's glue first, and answers its calls as directly as
// the engine's message transport allows. The glue posts each call as a raw
// web-channel message to an object registered on a QWebChannel; the object
// answers with runJavaScript of the shell's reply script. It checks nothing
// (no key, no gate, no origin of the sender) and decodes only what it must to
// answer, but sends the same wire form as the shell (floor_wire.hpp).
//
//   quorva_bridge_qt_floor --pages DIR --page NAME [--plain-literal | --raw]
//
// --plain-literal answers every reply as a plain script literal instead, to
// show what the JSON.parse form costs on this engine.
// Built against Qt WebEngine 6.7 or later, the floor also serves the ipc
// scheme as the shell's scheme transport does (CORS headers, the outcome
// header, parked Channel data as the raw body), and its page scripts send
// every call there first; a page whose policy blocks the scheme
// (bench_message.html) falls back to messages, as in the shell. Before 6.7
// every call is a message.
// --raw is the raw floor: no page scripts and no glue, only one line that
// keeps the engine's transport where the page finds it; the page
// (raw_message.html) sends web-channel messages on that transport itself, and gets either a script window.__rawReply(id, value) ("post") or
// the method's return value as the channel's own response ("answer",
// raw_message.html?channel): the bare round trip of a page and a QWebChannel.
//
// Standard output and input as the bridge's test shell: "page <text>",
// "queued <id>", "ok"; commands "eval <script>",
// "queue <count> (json|object|bytes) <size>", "channel <callback> (json|bytes) <size>...", "exit".
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QJsonValue>
#include <QObject>
#include <QSocketNotifier>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bridge/floor_wire.hpp"
#include "bench/qt_floor_engine.hpp"
#include "bridge/scripts/page_scripts.hpp"

// The engine glue the shell's Qt engine puts before the page scripts: the glue
// of its own script world, where the web channel is, and the page's.
extern "C" const unsigned char quorva_qt_page_glue[];
extern "C" const unsigned char quorva_qt_page_glue_end[];
extern "C" const unsigned char quorva_qt_page_glue_world[];
extern "C" const unsigned char quorva_qt_page_glue_world_end[];

namespace {

QString g_pages;
QWebEnginePage* g_page = nullptr;
quorva::bench::ParkedStore g_parked;
bool g_plain_literal = false;
bool g_raw = false;

void evaluate(const std::string& script) {
  g_page->runJavaScript(QString::fromStdString(script), QWebEngineScript::MainWorld);
}

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// Serves the page folder's files.
class PageFiles final : public QWebEngineUrlSchemeHandler {
 public:
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    const QString path = job->requestUrl().path();
    QFile file(g_pages + path);
    if (!file.open(QIODevice::ReadOnly)) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    auto* body = new QBuffer(job);
    body->setData(file.readAll());
    body->open(QIODevice::ReadOnly);
    job->reply(path.endsWith(".js") ? "text/javascript" : "text/html", body);
  }
};

#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
void reply(QWebEngineUrlRequestJob* job, const QByteArray& type, const QByteArray& data) {
  auto* body = new QBuffer(job);
  body->setData(data);
  body->open(QIODevice::ReadOnly);
  job->reply(type, body);
}

// The scheme transport's calls, answered as the shell answers them.
class IpcCalls final : public QWebEngineUrlSchemeHandler {
 public:
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    job->setAdditionalResponseHeaders({{"access-control-allow-origin", "*"},
                                       {"access-control-allow-headers", "*"},
                                       {"access-control-expose-headers", "quorva-outcome"},
                                       {"quorva-outcome", "ok"}});
    if (job->requestMethod() == "OPTIONS") {
      reply(job, "text/plain", {});
      return;
    }
    // The body is read, as the shell reads it, and not used.
    if (QIODevice* body = job->requestBody()) (void)body->readAll();
    const auto headers = job->requestHeaders();
    for (auto it = headers.begin(); it != headers.end(); ++it) {
      if (it.key().compare("quorva-channel-id", Qt::CaseInsensitive) != 0) continue;
      quorva::bench::Parked parked = g_parked.take(it.value().toStdString());
      reply(job, parked.bytes ? "application/octet-stream" : "application/json", QByteArray::fromStdString(parked.body));
      return;
    }
    reply(job, "application/json",
          QByteArray::fromStdString(quorva::bench::answer_of(job->requestUrl().path().toStdString())));
  }
};
#endif

}  // namespace

// The object the glue's messages invoke: a message handler's name, the text,
// and the sending document's address and number (ignored here).
class FloorChannel final : public QObject {
  Q_OBJECT
 public:
  // The same-wire floor answers as the shell does: a small reply as the
  // channel's response, a large one as a script.
  Q_INVOKABLE QString post(const QJsonValue& name, const QJsonValue& text, const QJsonValue&, const QJsonValue&) {
    if (!name.isString() || !text.isString()) return {};
    const QString handler = name.toString();
    if (handler == QLatin1String("ipc")) {
      const std::string message = text.toString().toStdString();
      if (g_raw) {
        std::string script = quorva::bench::raw_reply_script(message);
        if (!script.empty()) evaluate(script);
        return {};
      }
      auto answered = quorva::bench::message_reply(message, g_parked, g_plain_literal);
      if (!answered.script.empty()) evaluate(answered.script);
      return QString::fromStdString(answered.answer);
    }
    if (handler == QLatin1String("test")) say("page " + text.toString().toStdString());
    return {};
  }
  // A document announces itself; the floor needs nothing of it.
  Q_INVOKABLE void created(const QJsonValue&, const QJsonValue&) {}
  // The raw floor's call answered by the channel's response: the value of the
  // reply, here the JSON string's text.
  Q_INVOKABLE QString answer(const QJsonValue&, const QJsonValue& text, const QJsonValue&) {
    auto message = nlohmann::json::parse(text.toString().toStdString(), nullptr, false);
    if (!message.is_object()) return {};
    auto value = nlohmann::json::parse(quorva::bench::answer_of(message.value("cmd", "")), nullptr, false);
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
  }
};

namespace {

void run_command(const std::string& line) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  if (command == "eval") {
    evaluate(line.size() > 5 ? line.substr(5) : "");
    say("ok");
  } else if (command == "queue") {
    std::size_t count = 0, size = 0;
    std::string kind;
    in >> count >> kind >> size;
    say("queued " + std::to_string(g_parked.queue(count, kind, size)));
  } else if (command == "channel") {
    std::uint32_t callback = 0;
    in >> callback;
    std::vector<std::pair<std::string, std::size_t>> messages;
    std::string kind;
    for (std::size_t size = 0; in >> kind >> size;) messages.emplace_back(kind, size);
    quorva::bench::send_channel(callback, messages, g_parked, [](const std::string& script) { evaluate(script); });
    say("ok");
  } else if (command == "exit") {
    QCoreApplication::quit();
  }
}

}  // namespace

int main(int argc, char** argv) {
  QString page = "bench.html";
  for (int i = 1; i < argc; ++i) {
    std::string key = argv[i];
    if (key == "--plain-literal") g_plain_literal = true;
    else if (key == "--raw") g_raw = true;
    else if (i + 1 < argc && key == "--pages") g_pages = QString::fromLocal8Bit(argv[++i]);
    else if (i + 1 < argc && key == "--page") page = QString::fromLocal8Bit(argv[++i]);
  }
  quorva::bench::prepare_qt_engine();
  quorva::bench::declare_page_scheme();
  auto calls = quorva::platform::SchemeCalls::NoCalls;
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
  QWebEngineUrlScheme ipc("ipc");
  ipc.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  ipc.setDefaultPort(QWebEngineUrlScheme::PortUnspecified);
  ipc.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled |
               QWebEngineUrlScheme::FetchApiAllowed);
  QWebEngineUrlScheme::registerScheme(ipc);
  calls = quorva::platform::SchemeCalls::AllCalls;
#endif
  QApplication app(argc, argv);
  QWebEngineProfile* profile = quorva::bench::make_disk_profile("quorva-bench-floor");
  PageFiles files;
  profile->installUrlSchemeHandler("quorva", &files);
#if QT_VERSION >= QT_VERSION_CHECK(6, 7, 0)
  IpcCalls ipc_calls;
  profile->installUrlSchemeHandler("ipc", &ipc_calls);
#endif

  // The page scripts as the shell gives them: the engine's glue, then the
  // bridge's scripts joined into one, with a key that nothing checks.
  namespace scripts = quorva::bridge::scripts;
  const QString glue = QString::fromUtf8(reinterpret_cast<const char*>(quorva_qt_page_glue),
                                         static_cast<qsizetype>(quorva_qt_page_glue_end - quorva_qt_page_glue));
  const QString world_glue =
      QString::fromUtf8(reinterpret_cast<const char*>(quorva_qt_page_glue_world),
                        static_cast<qsizetype>(quorva_qt_page_glue_world_end - quorva_qt_page_glue_world));
  // The shell's own script world, where its glue and the web channel are.
  constexpr quint32 kGlueWorld = QWebEngineScript::ApplicationWorld;
  const std::string joined =
      scripts::join({scripts::ipc_global_script(), scripts::presence_script(),
                     scripts::transport_script("floor-key-0123456789", calls), scripts::metadata_script("main", "main"),
                     scripts::core_script()});
  QWebEngineView view;
  g_page = new QWebEnginePage(profile, &view);
  std::vector<std::pair<QString, quint32>> sources{{world_glue, kGlueWorld},
                                                    {glue, QWebEngineScript::MainWorld},
                                                    {QString::fromStdString(joined), QWebEngineScript::MainWorld}};
  // The raw floor's page has no scripts of the shell; the engine shows it the
  // web-channel transport only while the document is created, so one line
  // keeps it where the page finds it.
  if (g_raw)
    sources = {{QStringLiteral("window.__rawTransport = window.qt && window.qt.webChannelTransport;"),
                QWebEngineScript::MainWorld}};
  for (std::size_t i = 0; i < sources.size(); ++i) {
    QWebEngineScript script;
    script.setName(QStringLiteral("floor-%1").arg(i));
    script.setSourceCode(sources[i].first);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(sources[i].second);
    script.setRunsOnSubFrames(false);
    g_page->scripts().insert(script);
  }
  auto* channel = new QWebChannel(g_page);
  auto* native = new FloorChannel;
  native->setParent(channel);
  channel->registerObject(QStringLiteral("quorvaNative"), native);
  g_page->setWebChannel(channel, g_raw ? quint32{QWebEngineScript::MainWorld} : kGlueWorld);
  view.setPage(g_page);
  // The size of the shell's Main Window: drawing a smaller page costs less.
  view.resize(1280, 800);
  g_page->load(QUrl("quorva://localhost/" + page));
  view.show();

  // Commands, one a line; the end of the input ends the program.
  std::string pending;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, [&pending, &input] {
    char buffer[65536];
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got <= 0) {
      input.setEnabled(false);
      QCoreApplication::quit();
      return;
    }
    pending.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      run_command(line);
    }
  });
  const int status = app.exec();
  delete g_page;  // before its profile
  g_page = nullptr;
  return status;
}

#include "qt_floor.moc"
