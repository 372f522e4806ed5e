// A Qt window whose content is one web view, below the menu bar when there is one.
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMimeData>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWindow>

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <string_view>

#include "platform/linux/activation_token.hpp"
#include "platform/linux/page_screen_share.hpp"
#include "platform/qt/qt_internal.hpp"
#include "platform/document_gate.hpp"
#include "platform/origin_check.hpp"
#include "platform/url.hpp"
#include "platform/qt/qt_menu.hpp"
#include "platform/qt/qt_page.hpp"

extern "C" const unsigned char quorva_qt_page_glue[];
extern "C" const unsigned char quorva_qt_page_glue_end[];
extern "C" const unsigned char quorva_qt_page_glue_world[];
extern "C" const unsigned char quorva_qt_page_glue_world_end[];

namespace quorva::platform::qt_engine {
namespace {

// Where the shell's own error page is shown: a document of no origin of its own.
constexpr const char* kErrorPageAddress = "about:blank";

QString embedded_text(const unsigned char* begin, const unsigned char* end) {
  return QString::fromUtf8(reinterpret_cast<const char*>(begin), static_cast<qsizetype>(end - begin));
}

// The script world of the web channel and of the glue that posts on it; the
// page's scripts run in the main world and cannot reach either.
constexpr quint32 kGlueWorld = QWebEngineScript::ApplicationWorld;

// The name under which the page glue finds the shell on the web channel.
constexpr const char* kChannelObject = "quorvaNative";

// The web view's editing actions, in the order of EditingCommand.
constexpr std::array kEditingActions = {QWebEnginePage::Undo, QWebEnginePage::Redo,  QWebEnginePage::Cut,
                                        QWebEnginePage::Copy, QWebEnginePage::Paste, QWebEnginePage::SelectAll};

std::string text(const QUrl& url) { return url.toEncoded().toStdString(); }

// The appearance follows the application's palette, which a desktop's theme
// (through Qt's platform theme) and the probe's dark preference change: dark
// when the window's text is lighter than its background.
bool is_dark_palette(const QPalette& palette) {
  return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

class QtWebWindow;
// The shell's windows that exist, oldest first.
std::vector<QtWebWindow*>& registry() {
  static std::vector<QtWebWindow*> windows;
  return windows;
}

// The window's top-level widget: reports what happens to the window.
class ShellWidget final : public QWidget {
 public:
  explicit ShellWidget(QtWebWindow* owner) : owner_(owner) {}
  void release() { owner_ = nullptr; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QtWebWindow* owner_;
};

// The web view: file drags over it are the shell's and become drag events
// instead of reaching the page; other drags go to the page as usual.
class ShellView final : public QWebEngineView {
 public:
  ShellView(QtWebWindow* owner, bool file_drops, QWidget* parent)
      : QWebEngineView(parent), owner_(owner), file_drops_(file_drops) {}
  void release() { owner_ = nullptr; }

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  QtWebWindow* owner_;
  bool file_drops_;
  bool dragging_files_ = false;
};

class QtWebWindow final : public Window {
 public:
  QtWebWindow(QWebEngineProfile* profile, const std::vector<std::string>& schemes, WindowSpec window_spec,
              WindowEventSink sink, WindowRelease release, const ScreenShareRoute* shares, MenuItem::Ptr menu_bar)
      : label_(window_spec.label),
        sink_(std::move(sink)),
        release_(std::move(release)),
        handlers_(std::move(window_spec.message_handlers)) {
    top_ = new ShellWidget(this);
    top_->setProperty(kWindowProperty, QVariant::fromValue(static_cast<void*>(static_cast<Window*>(this))));
    top_->setWindowTitle(QString::fromStdString(window_spec.title));
    resizable_ = window_spec.resizable;
    maximizable_ = window_spec.maximizable;
    minimizable_ = window_spec.minimizable;
    closable_ = window_spec.closable;
    top_->setWindowFlags(window_flags(window_spec));
    top_->setAttribute(Qt::WA_ShowWithoutActivating, !window_spec.focus);

    layout_ = new QVBoxLayout(top_);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    view_ = new ShellView(this, window_spec.drag_drop, top_);
    page_ = new QtPage(profile, window_spec, view_);
    apply_settings(window_spec);
    if (shares && window_spec.media_streams) serve_screen_shares(*shares);
    add_scripts(window_spec);
    // The page's messages: see on_native_post. The channel lives with the page,
    // which may outlive the window until its deferred deletion.
    auto* channel = new QWebChannel(page_);
    const QPointer<QObject> window = context_.get();
    channel->registerObject(
        kChannelObject,
        new NativeChannel(
            [this, window](const QString& name, const QString& body, const QString& sender, const QString& document) {
              return window ? on_native_post(name, body, sender, document) : QString();
            },
            [this, window](const QString& sender, const QString& document) {
              if (window) on_document_created(sender, document);
            },
            channel));
    page_->setWebChannel(channel, kGlueWorld);
    page_->setUrlRequestInterceptor(
        new WebViewNamer(label_, std::set<std::string>(schemes.begin(), schemes.end()), page_));
    if (window_spec.user_agent) profile->setHttpUserAgent(QString::fromStdString(*window_spec.user_agent));
    view_->setPage(page_);
    layout_->addWidget(view_, 1);
    // The menu bar before the first show: added later, it would shrink the
    // shown web view, which then makes its drawing surfaces a second time.
    set_menu_bar(std::move(menu_bar));

    QObject::connect(page_, &QWebEnginePage::loadingChanged, context_.get(),
                     [this](const QWebEngineLoadingInfo& info) { on_loading(info); });
    QObject::connect(page_, &QWebEnginePage::renderProcessTerminated, context_.get(),
                     [this](QWebEnginePage::RenderProcessTerminationStatus status, int) { on_terminated(status); });
    QObject::connect(page_, &QWebEnginePage::fullScreenRequested, context_.get(),
                     [this](QWebEngineFullScreenRequest request) {
                       request.accept();
                       set_fullscreen(request.toggleOn());
                     });

    top_->resize(window_spec.width, window_spec.height);
    if (window_spec.min_width || window_spec.min_height)
      top_->setMinimumSize(window_spec.min_width.value_or(0), window_spec.min_height.value_or(0));
    if (window_spec.max_width || window_spec.max_height)
      top_->setMaximumSize(window_spec.max_width.value_or(QWIDGETSIZE_MAX),
                           window_spec.max_height.value_or(QWIDGETSIZE_MAX));
    if (!window_spec.resizable) top_->setFixedSize(window_spec.width, window_spec.height);
    if (window_spec.x && window_spec.y) {
      top_->move(*window_spec.x, *window_spec.y);
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      top_->move(area.center() - QPoint(window_spec.width / 2, window_spec.height / 2));
    }
    Qt::WindowStates states = Qt::WindowNoState;
    if (window_spec.maximized) states |= Qt::WindowMaximized;
    if (window_spec.fullscreen) states |= Qt::WindowFullScreen;
    top_->setWindowState(states);
    top_->setWindowIcon(icon_from_rgba(window_spec.icon, window_spec.icon_sizes));
    dark_ = is_dark_palette(QApplication::palette());

    // The native window exists from now on, so that its screen can be followed.
    top_->winId();
    if (QWindow* handle = top_->windowHandle())
      QObject::connect(handle, &QWindow::screenChanged, context_.get(), [this](QScreen*) { on_screen(); });
    scale_ = top_->devicePixelRatioF();

    // The load starts the web content process; what follows runs while it starts.
    page_->load(QUrl(QString::fromStdString(window_spec.url)));
    registry().push_back(this);
    if (window_spec.visible) {
      top_->show();
      if (window_spec.focus) set_focus();
    }
  }

  // Cuts every way back into the window first: the connections and queued
  // calls it made (through its context object), the page's messages and the
  // widgets' owner pointers. A window closed for good is released from inside
  // its own close event, with its widgets' deletion already pending; otherwise
  // the widgets go now, the web view and its page with them.
  ~QtWebWindow() override {
    screen_shares_.reset();
    context_.reset();
    std::erase(registry(), this);
    menu_bar_.reset();
    popup_.reset();
    top_->setProperty(kWindowProperty, QVariant());
    top_->release();
    view_->release();
    if (!deletion_pending_) delete top_;
    top_ = nullptr;
  }

  const std::string& label() const override { return label_; }

  void show() override {
    top_->show();
    top_->raise();
  }
  void hide() override {
    top_->hide();
    // A hidden window has no focus. (Qt reports the loss late, and not at all
    // when the window is shown and activated again meanwhile.)
    if (focused_) {
      focused_ = false;
      WindowEvent event{WindowEventKind::Blurred};
      deliver(event);
    }
  }
  void minimize() override {
    top_->setWindowState(top_->windowState() | Qt::WindowMinimized);
    minimized_ = true;
  }
  void unminimize() override {
    if (!minimized_) return;
    top_->setWindowState(top_->windowState() & ~Qt::WindowMinimized);
    minimized_ = false;  // requested; the window manager confirms with a state change
  }
  void set_focus() override {
    if (!is_visible() || minimized_) return;
    // A Wayland compositor lets a window to the front only with the activation
    // token of the input event that asked for it (xdg-activation); Qt hands the
    // token in this variable to the compositor with the activation request.
    if (QGuiApplication::platformName() == QLatin1String("wayland"))
      if (auto token = take_activation_token()) qputenv("XDG_ACTIVATION_TOKEN", QByteArray::fromStdString(*token));
    top_->raise();
    top_->activateWindow();
    // Hiding the window made Qt's widgets forget it was active; when the
    // desktop's focus left and came back too fast for Qt to see a change, Qt's
    // windows still have it, and the widgets learn it here.
    QTimer::singleShot(0, context_.get(), [this] {
      if (QGuiApplication::focusWindow() == top_->windowHandle() && QApplication::activeWindow() != top_) {
        // Qt 6.5 deprecates this call in favour of QWidget::activateWindow(),
        // which asks the window system for the focus the window already has
        // and so changes nothing here (a summoned window stays unfocused on
        // Qt 6.8). Nothing else tells the widgets, so this one call stays.
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        QApplication::setActiveWindow(top_);
        QT_WARNING_POP
      }
      on_change(QEvent::ActivationChange);
    });
  }
  void maximize() override {
    top_->setWindowState(top_->windowState() | Qt::WindowMaximized);
  }
  void unmaximize() override {
    top_->setWindowState(top_->windowState() & ~Qt::WindowMaximized);
  }
  void set_fullscreen(bool fullscreen) override {
    const Qt::WindowStates states = top_->windowState();
    top_->setWindowState(fullscreen ? states | Qt::WindowFullScreen : states & ~Qt::WindowFullScreen);
  }

  bool is_visible() const override { return top_->isVisible(); }
  bool is_minimized() const override { return minimized_; }
  bool is_maximized() const override { return top_->isMaximized(); }
  bool is_fullscreen() const override { return top_->isFullScreen(); }
  // A hidden or minimized window has no focus, whatever Qt has yet to learn
  // of the desktop's focus.
  bool is_focused() const override { return top_->isVisible() && !minimized_ && top_->isActiveWindow(); }
  std::string title() const override { return top_->windowTitle().toStdString(); }
  Size inner_size() const override { return Size{top_->width(), top_->height()}; }
  Position outer_position() const override { return Position{top_->x(), top_->y()}; }
  double scale_factor() const override { return top_->devicePixelRatioF(); }

  std::string url() const override { return text(page_->url()); }
  void load_url(const std::string& url) override {
    page_->load(QUrl(QString::fromStdString(url)));
  }
  void reload() override {
    page_->triggerAction(QWebEnginePage::Reload);
  }
  // The document is about:blank, of an opaque origin: it holds no address of
  // its own that a page could navigate to, and no origin the Access List grants.
  void show_error_page(const std::string& html, const std::string&) override {
    error_page_loading_ = true;
    page_->setHtml(QString::fromStdString(html), QUrl(kErrorPageAddress));
  }
  // Into the document shown: the page may be on its way to the next one, whose
  // announcement has not reached the shell yet, and the script must not run there.
  void evaluate_script(const std::string& script) override {
    page_->runJavaScript(QString::fromStdString(only_in_document(documents_.current(), script)),
                         QWebEngineScript::MainWorld);
  }
  void run_editing_command(EditingCommand command) override {
    page_->triggerAction(kEditingActions[static_cast<std::size_t>(command)]);
  }

  Position inner_position() const override {
    const QRect inner = top_->geometry();
    return Position{inner.x(), inner.y()};
  }
  Size outer_size() const override {
    const QRect frame = top_->frameGeometry();
    return Size{frame.width(), frame.height()};
  }
  bool is_decorated() const override { return !(top_->windowFlags() & Qt::FramelessWindowHint); }
  bool is_resizable() const override { return resizable_; }
  bool is_maximizable() const override { return maximizable_; }
  bool is_minimizable() const override { return minimizable_; }
  bool is_closable() const override { return closable_; }
  bool is_enabled() const override { return top_->isEnabled(); }
  bool is_always_on_top() const override { return static_cast<bool>(top_->windowFlags() & Qt::WindowStaysOnTopHint); }
  Theme theme() const override { return dark_ ? Theme::Dark : Theme::Light; }
  Position webview_position() const override {
    layout_->activate();
    const QPoint p = view_->mapTo(top_, QPoint(0, 0));
    return Position{p.x(), p.y()};
  }
  Size webview_size() const override {
    layout_->activate();
    return Size{view_->width(), view_->height()};
  }
  void set_menu_bar(MenuItem::Ptr menu) override {
    menu_bar_.reset();
    if (!menu) return;
    menu_bar_ = std::make_unique<QtMenuRendering>(std::move(menu), QtMenuRendering::Shell::Bar, top_);
    layout_->setMenuBar(menu_bar_->widget());
  }
  MenuItem::Ptr menu_bar() const override { return menu_bar_ ? menu_bar_->root() : nullptr; }
  void popup_menu(MenuItem::Ptr menu, std::optional<Position> at) override {
    if (!menu) return;
    // The rendering lives until the next popup or the window's end.
    popup_ = std::make_unique<QtMenuRendering>(std::move(menu), QtMenuRendering::Shell::Popup, top_);
    auto* shown = qobject_cast<QMenu*>(popup_->widget());
    if (!shown) return;
    shown->popup(at ? top_->mapToGlobal(QPoint(at->x, at->y)) : QCursor::pos());
  }

  // --- What the widgets report.
  void on_close(QCloseEvent* event) {
    WindowEvent asked{WindowEventKind::CloseRequested};
    deliver(asked);
    if (asked.prevent_close) {
      event->ignore();
      return;
    }
    event->accept();
    // A window closed for good is gone, with its web view: it reports its end,
    // then its owner releases it. Qt is still inside this close event, so the
    // widgets are deleted once it is done with them.
    top_->setProperty(kWindowProperty, QVariant());
    menu_bar_.reset();
    popup_.reset();
    top_->deleteLater();
    deletion_pending_ = true;
    WindowEvent gone{WindowEventKind::Destroyed};
    deliver(gone);
    if (auto release = std::move(release_)) release(*this);
  }
  void on_resize() {
    const Size size = inner_size();
    if (size == last_size_) return;
    last_size_ = size;
    WindowEvent event{WindowEventKind::Resized};
    event.size = size;
    deliver(event);
  }
  void on_move() {
    const Position position = outer_position();
    if (position == last_position_) return;
    last_position_ = position;
    WindowEvent event{WindowEventKind::Moved};
    event.position = position;
    deliver(event);
  }
  void on_change(QEvent::Type type) {
    if (type == QEvent::ActivationChange) {
      const bool focused = top_->isActiveWindow();
      if (focused == focused_) return;
      focused_ = focused;
      WindowEvent event{focused ? WindowEventKind::Focused : WindowEventKind::Blurred};
      deliver(event);
    } else if (type == QEvent::WindowStateChange) {
      minimized_ = top_->windowState() & Qt::WindowMinimized;
    } else if (type == QEvent::PaletteChange) {
      const bool dark = is_dark_palette(top_->palette());
      if (dark == dark_) return;
      dark_ = dark;
      WindowEvent event{WindowEventKind::ThemeChanged};
      event.dark = dark;
      deliver(event);
    }
  }
  void on_drag(WindowEventKind kind, QPoint position, std::vector<std::string> paths = {}) {
    drag_position_ = Position{position.x(), position.y()};
    emit_drag(kind, std::move(paths));
  }
  void on_drag_leave() { emit_drag(WindowEventKind::DragLeave); }

 private:
  void deliver(WindowEvent& event) {
    if (sink_) sink_(*this, event);
  }
  void emit_drag(WindowEventKind kind, std::vector<std::string> paths = {}) {
    WindowEvent event{kind};
    event.position = drag_position_;
    event.paths = std::move(paths);
    deliver(event);
  }

  static Qt::WindowFlags window_flags(const WindowSpec& window_spec) {
    Qt::WindowFlags flags = Qt::Window;
    if (!window_spec.decorations) flags |= Qt::FramelessWindowHint;
    // The window manager's frame offers only what the window allows.
    if (!(window_spec.maximizable && window_spec.minimizable && window_spec.closable)) {
      flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
      if (window_spec.minimizable) flags |= Qt::WindowMinimizeButtonHint;
      if (window_spec.maximizable) flags |= Qt::WindowMaximizeButtonHint;
      if (window_spec.closable) flags |= Qt::WindowCloseButtonHint;
    }
    if (window_spec.always_on_top) flags |= Qt::WindowStaysOnTopHint;
    if (!window_spec.focus) flags |= Qt::WindowDoesNotAcceptFocus;
    return flags;
  }

  void apply_settings(const WindowSpec& window_spec) {
    // Set on the page the view shows: the engine reads them from that page.
    QWebEngineSettings* settings = page_->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, window_spec.javascript);
    settings->setAttribute(QWebEngineSettings::LinksIncludedInFocusChain, window_spec.tab_to_links);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, window_spec.media_streams);
    // Media with sound, and audio contexts, start without a gesture.
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, !window_spec.autoplay);
    settings->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    // window.open() without a user gesture gives null, as no window opens.
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    // A dropped file never replaces the page.
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
  }

  void add_scripts(const WindowSpec& window_spec) {
    // The glue of the shell's own world goes first, then the page's glue, which
    // the page's scripts post through, then the shell's scripts for the page.
    std::vector<std::pair<QString, quint32>> sources{
        {embedded_text(quorva_qt_page_glue_world, quorva_qt_page_glue_world_end), kGlueWorld},
        {embedded_text(quorva_qt_page_glue, quorva_qt_page_glue_end), QWebEngineScript::MainWorld}};
    if (screen_shares_) {
      const std::string_view share = linux_backend::page_screen_share_script();
      sources.emplace_back(QString::fromUtf8(share.data(), static_cast<qsizetype>(share.size())),
                           QWebEngineScript::MainWorld);
    }
    for (const auto& source : window_spec.document_start_scripts)
      sources.emplace_back(QString::fromStdString(source), QWebEngineScript::MainWorld);
    for (std::size_t i = 0; i < sources.size(); ++i) {
      QWebEngineScript script;
      script.setName(QStringLiteral("quorva-%1").arg(i));
      script.setSourceCode(sources[i].first);
      script.setInjectionPoint(QWebEngineScript::DocumentCreation);
      script.setWorldId(sources[i].second);
      script.setRunsOnSubFrames(false);
      page_->scripts().insert(script);
    }
  }

  // The gate of the message transport. The web channel passes neither the
  // sending frame nor its origin, and only the top frame's messages reach it
  // (the glue runs in the top frame only, in a world of the shell's own whose
  // transport the page's scripts cannot reach). The glue of each document
  // announces the document as it is created and sends the document's number
  // and its address from its creation with every message. A message is handed
  // on only while its document is the one announced last and the page the
  // view shows has the same origin: a message that arrives after the view has
  // gone to another document (a late message of the document before a
  // navigation) is dropped, so it never gets the next page's rights nor
  // reaches its replies.
  // The handler's answer goes back as the channel's response to the message.
  QString on_native_post(const QString& name, const QString& body, const QString& sender, const QString& document) {
    if (!documents_.admits(document.toStdString()) || !sender_speaks_for_page(sender)) return {};
    const std::string handler_name = name.toStdString();
    if (screen_shares_ && handler_name == linux_backend::kScreenShareMessage) {
      screen_shares_->request(body.toStdString(), document.toStdString(), documents_.address());
      return {};
    }
    for (const auto& [n, handler] : handlers_) {
      if (n != handler_name) continue;
      auto answer = handler(label_, body.toStdString(), sender.toStdString());
      return answer ? QString::fromStdString(*answer) : QString();
    }
    return {};
  }

  // A document of the top-level frame exists: the navigation to it committed.
  void on_document_created(const QString& sender, const QString& document) {
    if (!documents_.created(document.toStdString(), sender.toStdString())) return;
    page_->set_document_address(sender.toStdString());
    if (screen_shares_) screen_shares_->document_gone();
    WindowEvent event{WindowEventKind::PageCommitted};
    event.url = sender.toStdString();
    deliver(event);
  }
  DocumentGate documents_;

  // getDisplayMedia() through the desktop's picker: the page asks with the
  // rights of the document shown, the answer goes to that document only, and
  // the share ends with it.
  void serve_screen_shares(const ScreenShareRoute& route) {
    screen_shares_ = linux_backend::make_page_screen_share(
        route.loop, route.sharer,
        {[this](const std::string& address) { return page_->may_capture(address); },
         [this](const std::string& document, const std::string& script) {
           if (documents_.admits(document))
             page_->runJavaScript(QString::fromStdString(only_in_document(document, script)),
                                  QWebEngineScript::MainWorld);
         },
         [this]() -> std::string {
           if (QGuiApplication::platformName() != QLatin1String("xcb") || !top_) return {};
           return "x11:" + QString::number(top_->winId(), 16).toStdString();
         }});
  }
  std::unique_ptr<linux_backend::PageScreenShare> screen_shares_;

  // The page shown is the document announced last: while a load is on its
  // way, the engine's address of the page is already the one it goes to.
  bool sender_speaks_for_page(const QString& sender) {
    return origin_check_.allows(sender.toStdString(), documents_.address());
  }
  DocumentOriginCheck origin_check_;

  // Loads of the top-level frame: started, then finished or failed. A load
  // that fails at the network or TLS level becomes PageLoadFailed; a stopped
  // or replaced load reports nothing more; the shell's own error page loads
  // without events.
  void on_loading(const QWebEngineLoadingInfo& info) {
    const auto status = info.status();
    if (error_page_loading_) {
      // The engine loads the page's text as a data: address shown at its base
      // address: the load starts with the one and ends with the other.
      if (info.url() == QUrl(kErrorPageAddress) || info.url().scheme() == QLatin1String("data")) {
        if (status != QWebEngineLoadingInfo::LoadStartedStatus) error_page_loading_ = false;
        return;
      }
      error_page_loading_ = false;
    }
    if (status == QWebEngineLoadingInfo::LoadStoppedStatus) return;
    if (status == QWebEngineLoadingInfo::LoadFailedStatus &&
        info.errorDomain() != QWebEngineLoadingInfo::HttpErrorDomain &&
        info.errorDomain() != QWebEngineLoadingInfo::HttpStatusCodeDomain) {  // the server's own answer: a page
      auto reason = load_error_of(info.errorDomain(), info.errorCode());
      if (!reason) return;  // cancelled
      WindowEvent failed{WindowEventKind::PageLoadFailed};
      failed.url = text(info.url());
      failed.load_error = *reason;
      deliver(failed);
      return;
    }
    WindowEvent event{status == QWebEngineLoadingInfo::LoadStartedStatus ? WindowEventKind::PageLoadStarted
                                                                        : WindowEventKind::PageLoadFinished};
    event.url = text(info.url());
    deliver(event);
  }

  void on_terminated(QWebEnginePage::RenderProcessTerminationStatus status) {
    // Its documents are gone with it.
    documents_.clear();
    page_->set_document_address({});
    if (screen_shares_) screen_shares_->document_gone();
    if (status == QWebEnginePage::NormalTerminationStatus) return;
    WindowEvent event{WindowEventKind::WebProcessTerminated};
    deliver(event);
    // A reload that fails is not reported.
    if (page_->ask(WebRequest(WebRequestKind::WebProcessEnded)) == WebAnswer::Reload) {
      QPointer<QtPage> page = page_;
      QTimer::singleShot(0, page_, [page] {
        if (page) page->triggerAction(QWebEnginePage::Reload);
      });
    }
  }

  void on_screen() {
    const double scale = top_->devicePixelRatioF();
    if (scale == scale_) return;
    scale_ = scale;
    WindowEvent event{WindowEventKind::ScaleFactorChanged};
    event.scale_factor = scale;
    event.size = inner_size();
    deliver(event);
  }

  std::string label_;
  WindowEventSink sink_;
  WindowRelease release_;
  std::vector<std::pair<std::string, MessageHandler>> handlers_;
  // The context of every connection and queued call that reaches into the
  // window: they end with it, although the widgets may last a little longer.
  std::unique_ptr<QObject> context_ = std::make_unique<QObject>();
  ShellWidget* top_ = nullptr;     // the window's widgets, which it owns
  QVBoxLayout* layout_ = nullptr;  // owned by the top-level widget
  ShellView* view_ = nullptr;      // owned by the top-level widget
  QtPage* page_ = nullptr;         // owned by the web view
  std::unique_ptr<QtMenuRendering> menu_bar_;
  std::unique_ptr<QtMenuRendering> popup_;
  bool deletion_pending_ = false;  // closed for good: Qt deletes the widgets later
  bool minimized_ = false;
  bool focused_ = false;
  bool resizable_ = true;
  bool maximizable_ = true;
  bool minimizable_ = true;
  bool closable_ = true;
  bool dark_ = false;
  bool error_page_loading_ = false;  // the shell's own error page is loading
  double scale_ = 1.0;
  Position drag_position_;
  Size last_size_;
  Position last_position_;
};

void ShellWidget::closeEvent(QCloseEvent* event) {
  if (owner_) owner_->on_close(event);
  else QWidget::closeEvent(event);
}
void ShellWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (owner_) owner_->on_resize();
}
void ShellWidget::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (owner_) owner_->on_move();
}
void ShellWidget::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (owner_) owner_->on_change(event->type());
}

// The local files a drag offers (as text/uri-list); none for other drags.
std::optional<std::vector<std::string>> dragged_files(const QMimeData* data) {
  if (!data || !data->hasFormat(QStringLiteral("text/uri-list"))) return std::nullopt;
  std::vector<std::string> paths;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  return paths;
}

void ShellView::dragEnterEvent(QDragEnterEvent* event) {
  auto files = file_drops_ && owner_ ? dragged_files(event->mimeData()) : std::nullopt;
  if (!files) {
    QWebEngineView::dragEnterEvent(event);
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  dragging_files_ = true;
  owner_->on_drag(WindowEventKind::DragEnter, event->position().toPoint(), std::move(*files));
}

void ShellView::dragMoveEvent(QDragMoveEvent* event) {
  if (!dragging_files_ || !owner_) {
    QWebEngineView::dragMoveEvent(event);
    return;
  }
  event->setDropAction(Qt::CopyAction);
  event->accept();
  owner_->on_drag(WindowEventKind::DragOver, event->position().toPoint());
}

void ShellView::dragLeaveEvent(QDragLeaveEvent* event) {
  if (!dragging_files_ || !owner_) {
    QWebEngineView::dragLeaveEvent(event);
    return;
  }
  dragging_files_ = false;
  event->accept();
  owner_->on_drag_leave();
}

void ShellView::dropEvent(QDropEvent* event) {
  if (!dragging_files_ || !owner_) {
    QWebEngineView::dropEvent(event);
    return;
  }
  dragging_files_ = false;
  event->setDropAction(Qt::CopyAction);
  event->accept();
  owner_->on_drag(WindowEventKind::DragDrop, event->position().toPoint(),
                  dragged_files(event->mimeData()).value_or(std::vector<std::string>{}));
}

}  // namespace

Window* shell_window_of(QWidget* top_level) {
  if (!top_level) return nullptr;
  return static_cast<Window*>(top_level->property(kWindowProperty).value<void*>());
}

std::vector<QWidget*> shell_windows() {
  std::vector<QWidget*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (shell_window_of(w)) out.push_back(w);
  // Oldest first: in the order the windows were made.
  auto rank = [](QWidget* w) {
    auto& all = registry();
    const Window* window = shell_window_of(w);
    return std::find_if(all.begin(), all.end(), [&](QtWebWindow* r) { return r == window; }) - all.begin();
  };
  std::sort(out.begin(), out.end(), [&](QWidget* a, QWidget* b) { return rank(a) < rank(b); });
  return out;
}

std::unique_ptr<Window> make_qt_window(QWebEngineProfile* profile, const std::vector<std::string>& schemes,
                                       WindowSpec window_spec, WindowEventSink sink, WindowRelease release,
                                       const ScreenShareRoute* shares, MenuItem::Ptr menu_bar) {
  return std::make_unique<QtWebWindow>(profile, schemes, std::move(window_spec), std::move(sink), std::move(release),
                                       shares, std::move(menu_bar));
}

}  // namespace quorva::platform::qt_engine
