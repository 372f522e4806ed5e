// The bare web-channel floor of the round-trip benchmark on Qt WebEngine: a
// Qt Widgets + Qt WebEngine program with nothing of the shell. Its page
// (roundtrip_channel.html) comes over loopback http from a small server in the
// program, loads the web channel's own client script, and calls one method of
// one object registered on a QWebChannel, which answers at once; the answer
// comes back as the channel's response. The engine is set up as the shell sets
// it up (qt_floor_engine.hpp), the page in the main world as a plain page has it.
//
//   quorva_bridge_qt_channel_floor --pages DIR [--page NAME] [--scheme]
//
// --scheme loads the same page from the local page scheme
// (quorva://localhost/, declared as the shell declares its own) instead of
// loopback http, to set the page's origin apart from the rest.
//
// --world N puts the channel in script world N instead of the page's, with a
// script there that times the transport's send (see main).
//
// --hop (with --world N and --page roundtrip_hop.html): the hop floor. The
// script in world N carries the page's calls to the channel and the answers
// back across the two worlds as the shell's page glue does (an attribute of
// an element both worlds hold and an event on it), with nothing else of the
// shell: what the crossing alone costs a round trip.
//
// Standard output and input as the bridge's test shell: "page <text>", "ok",
// "result <text>"; commands "eval <script>", "evalp <script>" (prints its
// result), "exit".
#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QObject>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <QBuffer>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "bench/qt_floor_engine.hpp"

namespace {

QWebEnginePage* g_page = nullptr;

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

// The page folder's files and the channel's client script.
QByteArray page_file(const QString& pages, const QString& path, bool* found) {
  QFile file(path == QLatin1String("/qwebchannel.js") ? QStringLiteral(":/qtwebchannel/qwebchannel.js") : pages + path);
  *found = !path.contains(QLatin1String("..")) && file.open(QIODevice::ReadOnly);
  return *found ? file.readAll() : QByteArray();
}

// The same files on the local page scheme.
class SchemeFiles final : public QWebEngineUrlSchemeHandler {
 public:
  explicit SchemeFiles(QString pages) : pages_(std::move(pages)) {}
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    const QString path = job->requestUrl().path();
    bool found = false;
    QByteArray data = page_file(pages_, path, &found);
    if (!found) {
      job->fail(QWebEngineUrlRequestJob::UrlNotFound);
      return;
    }
    auto* body = new QBuffer(job);
    body->setData(data);
    body->open(QIODevice::ReadOnly);
    job->reply(path.endsWith(QLatin1String(".js")) ? "text/javascript" : "text/html", body);
  }

 private:
  QString pages_;
};

// Answers each GET with a file of the page folder, or the channel's client
// script for /qwebchannel.js; one request a connection.
class PageServer final : public QObject {
 public:
  explicit PageServer(QString pages) : pages_(std::move(pages)) {
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
      }
    });
  }
  bool listen() { return server_.listen(QHostAddress::LocalHost); }
  quint16 port() const { return server_.serverPort(); }

 private:
  void serve(QTcpSocket* socket) {
    QByteArray& request = pending_[socket];
    request += socket->readAll();
    if (!request.contains("\r\n\r\n")) return;
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    pending_.remove(socket);
    const QString path = words.size() > 1 ? QString::fromLatin1(words[1]).section('?', 0, 0) : QString();
    bool found = false;
    QByteArray body = page_file(pages_, path, &found);
    QByteArray head;
    if (!found) {
      head = "HTTP/1.1 404 Not Found\r\n";
    } else {
      head = "HTTP/1.1 200 OK\r\nContent-Type: ";
      head += path.endsWith(QLatin1String(".js")) ? "text/javascript" : "text/html";
      head += "\r\n";
    }
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    socket->write(head + body);
    socket->disconnectFromHost();
  }

  QString pages_;
  QTcpServer server_;
  QHash<QTcpSocket*, QByteArray> pending_;
};

}  // namespace

// The one object on the channel: answers at once.
class ChannelFloor final : public QObject {
  Q_OBJECT
 public:
  Q_INVOKABLE QString version() { return QStringLiteral("0.1.0"); }
  Q_INVOKABLE void report(const QString& text) { say("page " + text.toStdString()); }
};

int main(int argc, char** argv) {
  QString pages;
  QString page = QStringLiteral("roundtrip_channel.html");
  bool on_scheme = false;
  bool hop = false;
  quint32 world = QWebEngineScript::MainWorld;
  for (int i = 1; i < argc; ++i) {
    const std::string key = argv[i];
    if (key == "--scheme") on_scheme = true;
    else if (key == "--hop") hop = true;
    else if (i + 1 < argc && key == "--world") world = static_cast<quint32>(std::stoul(argv[++i]));
    else if (i + 1 < argc && key == "--pages") pages = QString::fromLocal8Bit(argv[++i]);
    else if (i + 1 < argc && key == "--page") page = QString::fromLocal8Bit(argv[++i]);
  }
  quorva::bench::prepare_qt_engine();
  quorva::bench::declare_page_scheme();
  QApplication app(argc, argv);
  if (!QFile::exists(QStringLiteral(":/qtwebchannel/qwebchannel.js"))) {
    std::fputs("the web channel's client script is not in this Qt\n", stderr);
    return 2;
  }
  PageServer server(pages);
  if (!server.listen()) {
    std::fputs("cannot listen on the loopback address\n", stderr);
    return 2;
  }
  QWebEngineProfile* profile = quorva::bench::make_disk_profile("quorva-bench-channel-floor");
  SchemeFiles files(pages);
  profile->installUrlSchemeHandler("quorva", &files);
  QWebEngineView view;
  g_page = new QWebEnginePage(profile, &view);
  auto* channel = new QWebChannel(g_page);
  auto* floor = new ChannelFloor;
  floor->setParent(channel);
  channel->registerObject(QStringLiteral("floor"), floor);
  g_page->setWebChannel(channel, world);
  if (world != QWebEngineScript::MainWorld) {
    // The channel lives in a script world of the program's own: the page
    // cannot reach it, and "sendtest <count>" times the transport's send
    // there (the world's script answers on the document's attribute).
    QWebEngineScript script;
    script.setName(QStringLiteral("send-test"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(world);
    script.setSourceCode(hop ? QStringLiteral(
        "(function () { var t = window.qt && window.qt.webChannelTransport; if (!t) return;"
        " var port = null, next = 0;"
        " t.onmessage = function (e) {"
        "  var m = typeof e.data === 'string' ? JSON.parse(e.data) : e.data; if (!port || m.type !== 10) return;"
        "  port.setAttribute('a', JSON.stringify(m.data === undefined ? null : m.data));"
        "  port.dispatchEvent(new Event('hop-answer')); };"
        " document.addEventListener('hop-port', function (e) {"
        "  if (port || !e.relatedTarget) return; port = e.relatedTarget; e.preventDefault();"
        "  port.addEventListener('hop-post', function () {"
        "   var text = port.getAttribute('m'); port.removeAttribute('m'); var cut = text.indexOf('\\n');"
        "   var method = text.slice(0, cut);"
        "   t.send(JSON.stringify({type: 6, object: 'floor', method: method,"
        "                          args: method === 'report' ? [text.slice(cut + 1)] : [], id: ++next})); });"
        " }, true); })();") : QStringLiteral(
        "(function () { var t = window.qt && window.qt.webChannelTransport;"
        " document.addEventListener('quorva-send-test', function (e) {"
        "  var root = document.documentElement; var msg = root.getAttribute('data-msg'); var n = +root.getAttribute('data-n');"
        "  var s = performance.now(); for (var i = 0; i < n; i++) t.send(msg);"
        "  root.setAttribute('data-send-us', String((performance.now() - s) * 1000 / n)); }); })();"));
    g_page->scripts().insert(script);
  }
  view.setPage(g_page);
  // The size of the shell's Main Window.
  view.resize(1280, 800);
  g_page->load(on_scheme ? QUrl(QStringLiteral("quorva://localhost/") + page)
                         : QUrl(QStringLiteral("http://127.0.0.1:%1/%2").arg(server.port()).arg(page)));
  view.show();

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
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line.rfind("eval ", 0) == 0) {
        g_page->runJavaScript(QString::fromStdString(line.substr(5)), QWebEngineScript::MainWorld);
        say("ok");
      } else if (line.rfind("evalp ", 0) == 0) {
        // Evaluates and prints the result: "result <text>".
        g_page->runJavaScript(QString::fromStdString(line.substr(6)), QWebEngineScript::MainWorld,
                              [](const QVariant& result) { say("result " + result.toString().toStdString()); });
      } else if (line == "exit") {
        QCoreApplication::quit();
      }
    }
  });
  const int status = app.exec();
  delete g_page;  // before its profile
  g_page = nullptr;
  return status;
}

#include "qt_channel_floor.moc"
