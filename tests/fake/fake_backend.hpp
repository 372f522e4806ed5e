#pragma once
// An in-memory window shell for unit tests. It records every operation in one
// ordered log, lets a test fire window and hot-key events, and can be told to
// fail at each point where the real one can.
#include <atomic>
#include <deque>
#include <mutex>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend.hpp"

namespace quorva::fake {

class FakeBackend;

class FakeLoop final : public platform::EventLoop {
 public:
  explicit FakeLoop(std::vector<std::string>& log) : log_(log) {}
  void post(platform::Task task) override;
  bool is_main_thread() const override { return std::this_thread::get_id() == main_; }
  void quit(int status) override;
  // Timers run on the loop's own clock, which only advance() moves.
  std::unique_ptr<platform::Timer> start_timer(std::chrono::milliseconds delay, platform::Task task) override;

  // Moves the clock on by `by`, running each timer that falls due, in the order
  // they fall due, and the tasks posted meanwhile.
  void advance(std::chrono::milliseconds by);
  // The delays of the timers waiting now, soonest first, counted from now.
  std::vector<std::chrono::milliseconds> timers() const;

  // Runs queued tasks (on the calling thread) until none is left.
  void drain();
  // Drops the queued tasks without running them, as an ended loop does.
  void discard();
  bool quit_requested() const { return quit_status_.has_value(); }
  std::optional<int> quit_status() const { return quit_status_; }
  std::size_t pending() const;

 private:
  struct Pending {
    std::uint64_t id;
    std::chrono::milliseconds due;
    platform::Task task;
  };
  class FakeTimer;

  std::vector<std::string>& log_;
  std::thread::id main_ = std::this_thread::get_id();
  mutable std::mutex mutex_;
  std::deque<platform::Task> queue_;
  std::optional<int> quit_status_;
  std::chrono::milliseconds now_{0};
  std::uint64_t next_timer_ = 0;
  std::vector<Pending> timers_;
};

// Runs tasks at once, on the calling thread.
class FakeTaskPool final : public platform::TaskPool {
 public:
  void spawn(platform::Task task) override { task(); }
};

class FakeWindow final : public platform::Window {
 public:
  FakeWindow(FakeBackend& backend, platform::WindowSpec window_spec, platform::WindowEventSink sink);

  const std::string& label() const override { return spec_.label; }
  void show() override;
  void hide() override;
  void minimize() override;
  void unminimize() override;
  void set_focus() override;
  void maximize() override;
  void unmaximize() override;
  void set_fullscreen(bool fullscreen) override;
  bool is_visible() const override { return visible_; }
  bool is_minimized() const override { return minimized_; }
  bool is_maximized() const override { return maximized_; }
  bool is_fullscreen() const override { return fullscreen_; }
  bool is_focused() const override { return focused_; }
  std::string title() const override { return spec_.title; }
  platform::Size inner_size() const override { return size_; }
  platform::Position outer_position() const override { return position_; }
  double scale_factor() const override { return scale_factor_; }
  std::string url() const override { return url_; }
  void load_url(const std::string& url) override;
  void reload() override;
  void evaluate_script(const std::string& script) override;
  void run_editing_command(platform::EditingCommand command) override;
  // Records the page and reports "about:blank" as url(), as the real one does.
  void show_error_page(const std::string& html, const std::string& failing_url) override;
  // The fake's frame is a title bar of kTitleBarHeight above the content area.
  platform::Position inner_position() const override { return {position_.x, position_.y + kTitleBarHeight}; }
  platform::Size outer_size() const override { return {size_.width, size_.height + kTitleBarHeight}; }
  bool is_decorated() const override { return spec_.decorations; }
  bool is_resizable() const override { return spec_.resizable; }
  bool is_maximizable() const override { return spec_.maximizable; }
  bool is_minimizable() const override { return spec_.minimizable; }
  bool is_closable() const override { return spec_.closable; }
  bool is_enabled() const override { return true; }
  bool is_always_on_top() const override { return spec_.always_on_top; }
  platform::Theme theme() const override { return theme_; }
  platform::Position webview_position() const override { return {}; }
  platform::Size webview_size() const override { return size_; }
  void set_menu_bar(platform::MenuItem::Ptr menu) override;
  platform::MenuItem::Ptr menu_bar() const override { return menu_bar_; }
  void popup_menu(platform::MenuItem::Ptr menu, std::optional<platform::Position> at) override {
    record("popup_menu");
    popup_ = std::move(menu);
    popup_at_ = at;
  }
  // The menu last shown as a popup, and where (none: at the pointer).
  const platform::MenuItem::Ptr& popup() const { return popup_; }
  const std::optional<platform::Position>& popup_at() const { return popup_at_; }

  // Test side.
  static constexpr int kTitleBarHeight = 30;
  void move_to(platform::Position position) { position_ = position; }
  void set_scale_factor(double scale) { scale_factor_ = scale; }
  void set_theme(platform::Theme theme) { theme_ = theme; }
  void set_resizable(bool resizable) { spec_.resizable = resizable; }
  void set_maximizable(bool maximizable) { spec_.maximizable = maximizable; }
  const platform::WindowSpec& window_spec() const { return spec_; }
  // Fires an event as the OS would; a close request that no handler refuses
  // destroys the window. Returns the event after the handlers saw it.
  platform::WindowEvent fire(platform::WindowEvent event);
  platform::WindowEvent fire(platform::WindowEventKind kind) { return fire(platform::WindowEvent{kind}); }
  // The web view makes a request of the page at url(), as the real one would:
  // the WindowSpec's policy answers (null: none, WebAnswer::Allow) and a Reload is
  // carried out. Returns the answer.
  platform::WebAnswer ask(platform::WebRequest request);
  bool destroyed() const { return destroyed_; }
  const std::vector<std::string>& scripts() const { return scripts_; }
  // The answers the message handlers gave the posts, in order (see FakeBackend::post_message).
  const std::vector<std::string>& answers() const { return answers_; }
  void add_answer(std::string answer) { answers_.push_back(std::move(answer)); }
  const std::vector<platform::EditingCommand>& editing_commands() const { return editing_commands_; }
  // The shell's error pages shown, in order: the page and the address that failed.
  struct ErrorPage {
    std::string html;
    std::string failing_url;
  };
  const std::vector<ErrorPage>& error_pages() const { return error_pages_; }

 private:
  void record(const std::string& op);
  FakeBackend& backend_;
  platform::WindowSpec spec_;
  platform::WindowEventSink sink_;
  std::string url_;
  platform::Size size_;
  bool visible_ = false;
  bool minimized_ = false;
  bool maximized_ = false;
  bool fullscreen_ = false;
  bool focused_ = false;
  bool destroyed_ = false;
  platform::Position position_;
  double scale_factor_ = 1.0;
  platform::Theme theme_ = platform::Theme::Light;
  std::vector<std::string> scripts_;
  std::vector<std::string> answers_;
  std::vector<platform::EditingCommand> editing_commands_;
  std::vector<ErrorPage> error_pages_;
  platform::MenuItem::Ptr menu_bar_;
  platform::MenuItem::Ptr popup_;
  std::optional<platform::Position> popup_at_;
};

// A tray icon that remembers what it was given; it tells the backend when it goes.
class FakeTray final : public platform::Tray {
 public:
  FakeTray(FakeBackend& backend, platform::TraySpec tray_spec) : backend_(backend), spec_(std::move(tray_spec)) {}
  ~FakeTray() override;
  const std::string& id() const override { return spec_.id; }
  void set_icons(std::vector<platform::Image> icons) override { spec_.icons = std::move(icons); }
  void set_icon_as_template(bool as_template) override { spec_.icon_as_template = as_template; }
  void set_tooltip(std::optional<std::string> tooltip) override { spec_.tooltip = std::move(tooltip); }
  void set_title(std::optional<std::string> title) override { spec_.title = std::move(title); }
  void set_menu(platform::MenuItem::Ptr menu) override { spec_.menu = std::move(menu); }
  void set_menu_on_left_click(bool on_left) override { spec_.menu_on_left_click = on_left; }
  void set_status(platform::TrayStatus status) override { spec_.status = status; }

  // Test side.
  const platform::TraySpec& tray_spec() const { return spec_; }
  void fire(const platform::TrayEvent& event) {
    if (spec_.on_event) spec_.on_event(event);
  }

 private:
  FakeBackend& backend_;
  platform::TraySpec spec_;
};

class FakeHotKeyGrabber final : public platform::HotKeyGrabber {
 public:
  FakeHotKeyGrabber(FakeBackend& backend, platform::HotKeySink sink) : backend_(backend), sink_(std::move(sink)) {}
  ~FakeHotKeyGrabber() override;
  Result<void> grab(const platform::HotKey& key) override;
  Result<void> ungrab(const platform::HotKey& key) override;
  // Test side: the OS reports a press or release.
  void fire(const platform::HotKey& key, platform::HotKeyState state) { sink_(key, state); }

 private:
  FakeBackend& backend_;
  platform::HotKeySink sink_;
};

// Folders a test sets; unset ones are not named.
class FakeUserFolders final : public platform::UserFolders {
 public:
  std::optional<std::string> folder(platform::UserFolder which) const override;
  std::optional<std::string> app_log_folder(std::string_view identifier) const override;
  Result<std::string> current_dir() const override { return cwd; }

  std::map<platform::UserFolder, std::string> folders;
  std::optional<std::string> log_root;  // the log folder is log_root + "/" + identifier
  Result<std::string> cwd = std::string("/work/current");
};

// The notification server: records what is sent and closed; a test answers the
// sends and fires the server's signals.
class FakeNotifier final : public platform::Notifier {
 public:
  FakeNotifier(FakeBackend& backend, platform::NotifierSink sink) : backend_(backend), sink_(std::move(sink)) {}
  ~FakeNotifier() override;
  void send(const platform::NotificationContent& content, platform::SentCallback done) override;
  void close(platform::ServerNotificationId id) override;

  // Test side. Answers the oldest unanswered send with `answer`; false when none waits.
  bool answer_next(Result<platform::ServerNotificationId> answer);
  std::size_t unanswered() const;
  // Lets go of every unanswered send without answering (the server vanished).
  void drop_unanswered();
  void fire_action_invoked(platform::ServerNotificationId id, const std::string& key) { sink_.action_invoked(id, key); }
  void fire_closed(platform::ServerNotificationId id, std::uint32_t reason) { sink_.closed(id, reason); }
  void fire_server_gone() {
    if (sink_.server_gone) sink_.server_gone();
  }

 private:
  FakeBackend& backend_;
  platform::NotifierSink sink_;
  mutable std::mutex mutex_;
  std::deque<platform::SentCallback> unanswered_;
};

// Records what tests asked of the drawn shell; the fake draws nothing.
class FakeProbe final : public platform::Probe {
 public:
  std::vector<platform::DrawnMenuItem> drawn_menu_bar() const override { return {}; }
  std::vector<platform::DrawnAboutDialog> about_dialogs() const override { return {}; }
  void close_shown_windows() override { calls.push_back("close_shown_windows"); }
  void open_drag_source(const std::string& path) override { calls.push_back("open_drag_source " + path); }
  void set_dark_preference(bool dark) override { calls.push_back(dark ? "dark" : "light"); }
  std::vector<std::string> calls;
};

// The system's network monitor: a test says when the network changes.
class FakeNetworkMonitor final : public platform::NetworkMonitor {
 public:
  FakeNetworkMonitor(FakeBackend& backend, platform::NetworkSink sink) : backend_(backend), sink_(std::move(sink)) {}
  ~FakeNetworkMonitor() override;
  bool available() const override { return available_; }
  // Test side: the system reports a change.
  void change(bool available) {
    available_ = available;
    if (sink_) sink_(available);
  }

 private:
  FakeBackend& backend_;
  platform::NetworkSink sink_;
  bool available_ = true;
};

class FakeBackend final : public platform::Backend {
 public:
  FakeBackend() : loop_(log) {}

  platform::EventLoop& loop() override { return loop_; }
  platform::TaskPool& tasks() override { return pool_; }
  void set_identity(platform::AppIdentity id) override { identity = std::move(id); }
  Result<void> init() override;
  platform::InstanceRole claim_instance(std::vector<std::string> uris, platform::InstanceHandover on_handover) override;
  Result<void> register_scheme(const std::string& scheme, platform::SchemeOptions options,
                               platform::SchemeHandler handler) override;
  // Calls on_ready, then `while_running` (the test acting inside the loop), running
  // posted tasks after each; returns the status given to quit, or 0 when nothing
  // asked the loop to end.
  int run(std::function<void()> on_ready) override;
  Result<platform::Window*> create_window(platform::WindowSpec window_spec, platform::WindowEventSink sink) override;
  Result<std::unique_ptr<platform::HotKeyGrabber>> make_hotkey_grabber(platform::HotKeySink sink) override;
  std::vector<platform::Monitor> monitors() const override { return monitor_list; }
  platform::PointF cursor_position() const override { return cursor; }
  const platform::UserFolders& user_folders() const override { return folders; }
  Result<std::unique_ptr<platform::Notifier>> make_notifier(platform::NotifierSink sink) override;
  bool data_file_exists(const std::string& relative_path) const override;
  Result<std::unique_ptr<platform::NetworkMonitor>> make_network_monitor(platform::NetworkSink sink) override;
  Result<void> set_application_menu(platform::MenuItem::Ptr menu) override;
  void set_menu_event_sink(platform::MenuEventSink sink) override;
  platform::MenuItem::Ptr current_application_menu() const override { return application_menu; }
  platform::Probe& probe() override { return probe_; }
  Result<std::unique_ptr<platform::Tray>> create_tray(platform::TraySpec tray_spec) override;

  // Test side.
  FakeUserFolders folders;
  // One 1920x1080 display, marked primary, unless a test sets others.
  std::vector<platform::Monitor> monitor_list{
      platform::Monitor{"fake", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1050}}, 1.0, true}};
  platform::PointF cursor;
  std::vector<std::string> log;  // every operation, in order
  platform::AppIdentity identity;
  // What claiming the instance finds; a primary keeps `handover` for later
  // launches to hand over to it (activate() is a plain one), a secondary keeps
  // the URIs it handed over.
  platform::InstanceRole instance_role = platform::InstanceRole::Primary;
  platform::InstanceHandover handover;
  void activate() { handover({}); }
  std::optional<std::vector<std::string>> handed_over;
  std::optional<std::string> fail_network_monitor;
  FakeNetworkMonitor* network = nullptr;  // the last one made, while it lives
  std::function<void(FakeBackend&)> while_running;
  std::optional<std::string> fail_init;
  std::optional<std::string> fail_create_window;
  std::optional<std::string> fail_hotkey_grabber;
  std::map<std::string, std::string> fail_grab;  // HotKey code -> error text
  std::set<std::pair<std::uint32_t, std::string>> grabbed;
  FakeHotKeyGrabber* hotkeys = nullptr;  // the last one made
  std::optional<std::string> fail_notifier;
  FakeNotifier* notifier = nullptr;  // the last one made
  // The notification server's side: what was sent and closed, in order.
  std::vector<platform::NotificationContent> notifications_sent;
  std::vector<platform::ServerNotificationId> notifications_closed;
  // Files present in the user's data folders, and how often one was looked for.
  std::set<std::string> data_files;
  mutable std::atomic<int> data_file_lookups{0};
  std::optional<std::string> fail_set_application_menu;
  std::optional<std::string> fail_create_tray;
  FakeProbe probe_;
  platform::MenuItem::Ptr application_menu;
  std::vector<FakeTray*> trays;  // those alive, owned by whoever created them
  // The user chooses a menu item: its id goes to the application-wide sink.
  void activate_menu_item(const std::string& id);
  // The user chooses `item` in a rendering: its own hook, then the sink.
  void choose_menu_item(const platform::MenuItem& item);
  bool has_menu_event_sink() const { return static_cast<bool>(menu_sink_); }

  FakeLoop& fake_loop() { return loop_; }
  FakeWindow* window(const std::string& label);
  // Answers a request on a registered scheme; the response, if one was given.
  std::optional<platform::SchemeResponse> request(const std::string& scheme, const std::string& webview_label,
                                                  platform::SchemeRequest request);
  // Posts a message to a web view's script-message handler; a non-empty answer
  // is kept in the window's answers().
  void post_message(const std::string& label, const std::string& handler, const std::string& body,
                    const std::string& frame_uri);

 private:
  FakeLoop loop_;
  FakeTaskPool pool_;
  std::map<std::string, platform::SchemeHandler> schemes_;
  std::vector<std::unique_ptr<FakeWindow>> windows_;
  platform::MenuEventSink menu_sink_;
};

}  // namespace quorva::fake
