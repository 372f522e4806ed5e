// The Qt engine's windows in this process: a window closed for good is
// released as soon as it has reported its end, and nothing reaches into it
// afterwards, although a scheme request, a script, a focus request, a web
// channel message and a task for it were still under way when it closed. Its
// widgets outlive it until their deferred deletion; the window left open goes
// with the backend.
#include <QApplication>
#include <QJsonValue>
#include <QPointer>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/qt_backend.hpp"

// As in every integration test, the sanitizers check memory errors and
// undefined behaviour here, and leaks are the unit tests' job: this test runs
// the engine in its own process, and the engine's threads keep memory of
// theirs until exit (the shells the other tests start run with detect_leaks=0).
extern "C" int __lsan_is_turned_off() { return 1; }

namespace quorva::platform {
namespace {

constexpr const char* kScheme = "quorva-test";

QWidget* toplevel_titled(const std::string& title) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowTitle().toStdString() == title) return w;
  return nullptr;
}

WindowSpec spec_for(const std::string& label, const std::string& title) {
  WindowSpec window_spec;
  window_spec.label = label;
  window_spec.title = title;
  window_spec.url = std::string(kScheme) + "://localhost/" + label;
  window_spec.width = 400;
  window_spec.height = 300;
  window_spec.visible = true;
  return window_spec;
}

TEST(QtWindowRelease, AClosedWindowIsReleasedWhileWorkForItIsUnderWay) {
  qt_engine::QtBackend backend;
  backend.set_identity({"ai.quorva.test", "QUORVA"});
  ASSERT_TRUE(backend.declare_scheme(kScheme, {}));
  ASSERT_TRUE(backend.init());
  // Requests are held, unanswered, until the test answers them.
  std::vector<std::pair<std::string, std::unique_ptr<SchemeResponder>>> held;
  ASSERT_TRUE(backend.register_scheme(
      kScheme, {}, [&](const std::string& label, SchemeRequest, std::unique_ptr<SchemeResponder> responder) {
        held.emplace_back(label, std::move(responder));
      }));

  // Windows by label until their Destroyed event, as the application keeps them.
  std::map<std::string, Window*> windows;
  int ends = 0;
  int messages = 0;
  // The closing window's event sink owns this token: it expires when the
  // window lets its sink go, that is when the window is released.
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> closing_alive = token;
  auto closing_spec = spec_for("closing", "a window that closes");
  closing_spec.message_handlers.emplace_back(
      "probe", [&](const std::string&, const std::string&, const std::string&) -> quorva::platform::MessageAnswer {
        ++messages;
        return std::nullopt;
      });
  auto closing = backend.create_window(closing_spec, [&, token = std::move(token)](Window& w, WindowEvent& e) {
    if (e.kind != WindowEventKind::Destroyed) return;
    ++ends;
    windows.erase(w.label());
  });
  ASSERT_TRUE(closing);
  windows[closing_spec.label] = *closing;
  const auto staying_spec = spec_for("staying", "a window that stays");
  auto staying = backend.create_window(staying_spec, [](Window&, WindowEvent&) {});
  ASSERT_TRUE(staying);
  windows[staying_spec.label] = *staying;

  QPointer<QWidget> top = toplevel_titled(closing_spec.title);
  ASSERT_FALSE(top.isNull());
  auto* view = top->findChild<QWebEngineView*>();
  ASSERT_NE(view, nullptr);
  QPointer<QWebEnginePage> page = view->page();
  ASSERT_TRUE(page && page->webChannel());
  // The object through which the page's messages reach the window.
  QPointer<QObject> channel_object = page->webChannel()->registeredObjects().value(QStringLiteral("quorvaNative"));
  ASSERT_FALSE(channel_object.isNull());

  bool closed = false;
  bool released_on_close = false;
  bool answered = false;
  bool task_found_window = false;
  // The loop ends 0.5 s after the closed window's widgets are gone, or after 20 s with status 1.
  QTimer poll;
  QTimer settle;
  QTimer limit;
  settle.setSingleShot(true);
  limit.setSingleShot(true);
  QObject::connect(&settle, &QTimer::timeout, [&] { backend.loop().quit(0); });
  QObject::connect(&limit, &QTimer::timeout, [&] { backend.loop().quit(1); });

  const int status = backend.run([&] {
    // Once the closing window's page request is in flight, everything else is
    // set going and the window is closed, as from the title bar.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (top) {
        const bool in_flight =
            std::any_of(held.begin(), held.end(), [&](const auto& h) { return h.first == closing_spec.label; });
        if (!in_flight || closed) return;
        Window& w = *windows.at(closing_spec.label);
        w.evaluate_script("document.title = 'still running'");
        w.set_focus();
        // A task on the loop finds the window by its label, as the application's do.
        backend.loop().post([&] {
          if (auto it = windows.find(closing_spec.label); it != windows.end()) {
            task_found_window = true;
            it->second->evaluate_script("1");
          }
        });
        top->close();
        closed = true;
        released_on_close = closing_alive.expired();
        // A message the web channel hands over while the page still exists,
        // after its window has gone.
        QMetaObject::invokeMethod(channel_object, "post", Qt::DirectConnection,
                                  Q_ARG(QJsonValue, QStringLiteral("probe")),
                                  Q_ARG(QJsonValue, QStringLiteral("late")),
                                  Q_ARG(QJsonValue, QString::fromStdString(closing_spec.url)));
        return;
      }
      // The widgets are gone: the requests still held are answered now, and
      // whatever the engine still had under way gets a moment to arrive.
      if (answered) return;
      answered = true;
      for (auto& [label, responder] : held)
        responder->respond(SchemeResponse{200, {{"content-type", "text/html"}}, {}});
      settle.start(500);
    });
    poll.start(20);
    limit.start(20000);
  });

  ASSERT_TRUE(closed) << "the page's request never reached the scheme handler";
  EXPECT_EQ(status, 0) << "the closed window's widgets are still there";
  EXPECT_TRUE(released_on_close) << "the window is still held after it reported its end";
  EXPECT_TRUE(closing_alive.expired());
  EXPECT_EQ(ends, 1) << "the window reports its end once";
  EXPECT_EQ(messages, 0) << "a message reached a closed window";
  EXPECT_FALSE(task_found_window);
  EXPECT_FALSE(windows.contains(closing_spec.label));
  // The other window is untouched, and goes with the backend.
  ASSERT_TRUE(windows.contains(staying_spec.label));
  EXPECT_EQ(windows.at(staying_spec.label)->title(), staying_spec.title);
  EXPECT_TRUE(windows.at(staying_spec.label)->is_visible());
}

}  // namespace
}  // namespace quorva::platform
