/*
 * Simulates the window shell in memory so that tests can drive it step by step. The backend hands
 * out windows, trays, a hot-key grabber, a notifier and a network monitor; these refer back to it
 * and write to its shared log, so it must outlive them. Events go the other way: a test fires
 * them, and they reach the program through the sinks given at creation. Posted work waits in the
 * loop's queue until something drains it, and timers wait until the test advances the clock. A
 * mutex guards the task queue, while the timers and the log have no lock.
 */
#include "tests/fake/fake_backend.hpp"

#include <algorithm>

namespace quorva::fake {

std::optional<std::string> FakeUserFolders::folder(platform::UserFolder which) const {
  auto it = folders.find(which);
  if (it == folders.end()) return std::nullopt;
  return it->second;
}

// With log_root "/logs" and identifier "app" the result is "/logs/app"; without a log_root there
// is no folder.
std::optional<std::string> FakeUserFolders::app_log_folder(std::string_view identifier) const {
  if (!log_root) return std::nullopt;
  return *log_root + "/" + std::string(identifier);
}

void FakeLoop::post(platform::Task task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
}

void FakeLoop::discard() {
  // Declared before the lock, so it is destroyed after the mutex is released. A dropped task's
  // destructor can therefore post to the loop without deadlocking.
  std::deque<platform::Task> dropped;
  std::lock_guard lock(mutex_);
  dropped.swap(queue_);
}

void FakeLoop::quit(int status) {
  std::lock_guard lock(mutex_);
  // The first status wins; later calls leave it alone.
  if (!quit_status_) quit_status_ = status;
}

std::size_t FakeLoop::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

class FakeLoop::FakeTimer final : public platform::Timer {
 public:
  FakeTimer(FakeLoop& loop, std::uint64_t id) : loop_(loop), id_(id) {}
  ~FakeTimer() override {
    // Destroying the handle cancels the timer. The search goes by id because positions in the
    // vector shift, and it finds nothing when the timer has already fired. The loop must outlive
    // the handle.
    std::erase_if(loop_.timers_, [this](const Pending& p) { return p.id == id_; });
  }

 private:
  FakeLoop& loop_;
  std::uint64_t id_;
};

std::unique_ptr<platform::Timer> FakeLoop::start_timer(std::chrono::milliseconds delay, platform::Task task) {
  const std::uint64_t id = ++next_timer_;
  timers_.push_back({id, now_ + delay, std::move(task)});
  return std::make_unique<FakeTimer>(*this, id);
}

std::vector<std::chrono::milliseconds> FakeLoop::timers() const {
  std::vector<std::chrono::milliseconds> out;
  for (const auto& t : timers_) out.push_back(t.due - now_);
  std::sort(out.begin(), out.end());
  return out;
}

// With timers due at 100 and 250 and the clock at 0, advance(200) runs the first with the clock at
// 100, then stops at 200 with 50 left on the second. A timer started by the first with a delay of
// 50 is due at 150 and still runs in the same call.
void FakeLoop::advance(std::chrono::milliseconds by) {
  const auto until = now_ + by;
  for (;;) {
    // Posted tasks run before the next timer is picked, since they may start or cancel timers.
    drain();
    auto next = std::min_element(timers_.begin(), timers_.end(),
                                 [](const Pending& a, const Pending& b) { return a.due < b.due; });
    if (next == timers_.end() || next->due > until) break;
    now_ = next->due;
    // The task is taken out and its entry erased before it runs, because the task may start timers
    // or destroy its own handle, and either changes the vector that `next` points into.
    platform::Task task = std::move(next->task);
    timers_.erase(next);
    task();
  }
  now_ = until;
}

void FakeLoop::drain() {
  for (;;) {
    platform::Task task;
    {
      // The lock ends before the task runs, so a task can post more work; that work runs in this
      // same drain.
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

// The URL and size are read from spec_, as window_spec has been moved from by then. This relies on
// spec_ being declared before url_ and size_.
FakeWindow::FakeWindow(FakeBackend& backend, platform::WindowSpec window_spec, platform::WindowEventSink sink)
    : backend_(backend), spec_(std::move(window_spec)), sink_(std::move(sink)), url_(spec_.url),
      size_{spec_.width, spec_.height} {
  visible_ = spec_.visible;
  focused_ = spec_.visible && spec_.focus;
}

void FakeWindow::record(const std::string& op) { backend_.log.push_back(op + " " + spec_.label); }

void FakeWindow::show() {
  record("show");
  // A destroyed window stays hidden, though the call is still logged.
  if (!destroyed_) visible_ = true;
}
void FakeWindow::hide() {
  record("hide");
  visible_ = false;
  focused_ = false;
}
void FakeWindow::minimize() {
  record("minimize");
  minimized_ = true;
  focused_ = false;
}
void FakeWindow::unminimize() {
  record("unminimize");
  minimized_ = false;
}
void FakeWindow::set_focus() {
  record("set_focus");
  // Focus asked for while the window is hidden or minimized is logged but not granted, and a later
  // show or unminimize does not grant it either.
  if (visible_ && !minimized_) focused_ = true;
}
void FakeWindow::maximize() {
  record("maximize");
  maximized_ = true;
}
void FakeWindow::unmaximize() {
  record("unmaximize");
  maximized_ = false;
}
void FakeWindow::set_fullscreen(bool fullscreen) {
  record(fullscreen ? "set_fullscreen true" : "set_fullscreen false");
  fullscreen_ = fullscreen;
}
void FakeWindow::run_editing_command(platform::EditingCommand command) {
  record("run_editing_command");
  editing_commands_.push_back(command);
}
void FakeWindow::set_menu_bar(platform::MenuItem::Ptr menu) {
  record("set_menu_bar");
  menu_bar_ = std::move(menu);
}
void FakeWindow::load_url(const std::string& url) {
  record("load_url");
  url_ = url;
}
void FakeWindow::reload() { record("reload"); }
void FakeWindow::show_error_page(const std::string& html, const std::string& failing_url) {
  record("show_error_page");
  error_pages_.push_back({html, failing_url});
  url_ = "about:blank";
}
// Scripts go to their own list and not to the backend's log.
void FakeWindow::evaluate_script(const std::string& script) { scripts_.push_back(script); }

platform::WindowEvent FakeWindow::fire(platform::WindowEvent event) {
  if (sink_) sink_(*this, event);
  // prevent_close is read after the sink has run, so a handler can refuse the close. Otherwise a
  // second event, Destroyed, follows. The object itself stays in the backend's list, so a test can
  // still inspect it.
  if (event.kind == platform::WindowEventKind::CloseRequested && !event.prevent_close) {
    destroyed_ = true;
    visible_ = false;
    platform::WindowEvent destroyed{platform::WindowEventKind::Destroyed};
    if (sink_) sink_(*this, destroyed);
  }
  return event;
}

platform::WebAnswer FakeWindow::ask(platform::WebRequest request) {
  if (!spec_.web_requests) return platform::WebAnswer::Allow;
  // Whatever page_url the test put in the request is replaced by the window's current URL.
  request.page_url = url_;
  const auto answer = spec_.web_requests(request);
  if (answer == platform::WebAnswer::Reload) reload();
  return answer;
}

FakeHotKeyGrabber::~FakeHotKeyGrabber() {
  // A newer grabber may already have taken the pointer, so it is cleared just when it still refers
  // to this one.
  if (backend_.hotkeys == this) backend_.hotkeys = nullptr;
}

Result<void> FakeHotKeyGrabber::grab(const platform::HotKey& key) {
  backend_.log.push_back("grab " + key.code);
  // Failures are looked up by key code alone, whatever the modifiers. The attempt is already in
  // the log, but nothing is added to the grabbed set.
  if (auto it = backend_.fail_grab.find(key.code); it != backend_.fail_grab.end()) return fail(it->second);
  backend_.grabbed.insert({key.modifiers, key.code});
  return {};
}

// Succeeds even for a key that was not grabbed. As grabbed is a set, one ungrab undoes repeated
// grabs of the same key.
Result<void> FakeHotKeyGrabber::ungrab(const platform::HotKey& key) {
  backend_.log.push_back("ungrab " + key.code);
  backend_.grabbed.erase({key.modifiers, key.code});
  return {};
}

platform::InstanceRole FakeBackend::claim_instance(std::vector<std::string> uris,
                                                   platform::InstanceHandover on_handover) {
  // The role is set by the test beforehand: a primary keeps the callback and drops the URIs, a
  // secondary does the reverse.
  if (instance_role == platform::InstanceRole::Primary) handover = std::move(on_handover);
  if (instance_role == platform::InstanceRole::Secondary) handed_over = std::move(uris);
  return instance_role;
}

FakeNetworkMonitor::~FakeNetworkMonitor() {
  if (backend_.network == this) backend_.network = nullptr;
}

Result<std::unique_ptr<platform::NetworkMonitor>> FakeBackend::make_network_monitor(platform::NetworkSink sink) {
  log.push_back("make_network_monitor");
  if (fail_network_monitor) return fail(*fail_network_monitor);
  auto made = std::make_unique<FakeNetworkMonitor>(*this, std::move(sink));
  // The backend keeps a plain pointer for the test while the caller owns the monitor; the
  // monitor's destructor clears it.
  network = made.get();
  return std::unique_ptr<platform::NetworkMonitor>(std::move(made));
}

Result<void> FakeBackend::init() {
  log.push_back("init");
  if (fail_init) return fail(*fail_init);
  return {};
}

Result<void> FakeBackend::register_scheme(const std::string& scheme, platform::SchemeOptions,
                                          platform::SchemeHandler handler) {
  log.push_back("register_scheme " + scheme);
  // Registering a scheme again replaces its handler; the options are ignored.
  schemes_[scheme] = std::move(handler);
  return {};
}

int FakeBackend::run(std::function<void()> on_ready) {
  log.push_back("run loop");
  on_ready();
  loop_.drain();
  // When start-up has already asked the loop to quit, the test's callback is skipped. Tasks queued
  // before or after a quit still run, as drain does not look at the status.
  if (while_running && !loop_.quit_requested()) {
    while_running(*this);
    loop_.drain();
  }
  log.push_back("loop ended");
  return loop_.quit_status().value_or(0);
}

Result<platform::Window*> FakeBackend::create_window(platform::WindowSpec window_spec, platform::WindowEventSink sink) {
  log.push_back("create_window " + window_spec.label);
  if (fail_create_window) return fail(*fail_create_window);
  // Windows are held by pointer, so the address returned below stays valid as the list grows.
  windows_.push_back(std::make_unique<FakeWindow>(*this, std::move(window_spec), std::move(sink)));
  // Like the real window shell: the application menu is every new window's menu bar.
  if (application_menu) windows_.back()->set_menu_bar(application_menu);
  return windows_.back().get();
}

Result<std::unique_ptr<platform::HotKeyGrabber>> FakeBackend::make_hotkey_grabber(platform::HotKeySink sink) {
  log.push_back("make_hotkey_grabber");
  if (fail_hotkey_grabber) return fail(*fail_hotkey_grabber);
  auto grabber = std::make_unique<FakeHotKeyGrabber>(*this, std::move(sink));
  hotkeys = grabber.get();
  return std::unique_ptr<platform::HotKeyGrabber>(std::move(grabber));
}

Result<std::unique_ptr<platform::Notifier>> FakeBackend::make_notifier(platform::NotifierSink sink) {
  log.push_back("make_notifier");
  if (fail_notifier) return fail(*fail_notifier);
  auto made = std::make_unique<FakeNotifier>(*this, std::move(sink));
  notifier = made.get();
  return std::unique_ptr<platform::Notifier>(std::move(made));
}

FakeNotifier::~FakeNotifier() {
  if (backend_.notifier == this) backend_.notifier = nullptr;
}

void FakeNotifier::send(const platform::NotificationContent& content, platform::SentCallback done) {
  backend_.log.push_back("notify " + content.summary);
  backend_.notifications_sent.push_back(content);
  std::lock_guard lock(mutex_);
  // The callback is kept until the test answers or drops it, so a send stays pending by default.
  unanswered_.push_back(std::move(done));
}

void FakeNotifier::close(platform::ServerNotificationId id) {
  backend_.log.push_back("close_notification " + std::to_string(id));
  backend_.notifications_closed.push_back(id);
}

bool FakeBackend::data_file_exists(const std::string& relative_path) const {
  // Misses count too. The counter is mutable because the lookup is const.
  ++data_file_lookups;
  return data_files.contains(relative_path);
}

bool FakeNotifier::answer_next(Result<platform::ServerNotificationId> answer) {
  platform::SentCallback done;
  {
    std::lock_guard lock(mutex_);
    if (unanswered_.empty()) return false;
    done = std::move(unanswered_.front());
    unanswered_.pop_front();
  }
  // Called with the mutex released, so the callback may send again. An empty callback still counts
  // as answered.
  if (done) done(std::move(answer));
  return true;
}

void FakeNotifier::drop_unanswered() {
  // Outlives the locked block below, so the callbacks are destroyed uncalled and outside the
  // mutex.
  std::deque<platform::SentCallback> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(unanswered_);
  }
}

std::size_t FakeNotifier::unanswered() const {
  std::lock_guard lock(mutex_);
  return unanswered_.size();
}

Result<void> FakeBackend::set_application_menu(platform::MenuItem::Ptr menu) {
  log.push_back("set_application_menu");
  if (fail_set_application_menu) return fail(*fail_set_application_menu);
  // Windows that already exist keep their menu bar; the new menu reaches those created afterwards.
  application_menu = std::move(menu);
  return {};
}

void FakeBackend::set_menu_event_sink(platform::MenuEventSink sink) {
  log.push_back(sink ? "set_menu_event_sink" : "clear_menu_event_sink");
  menu_sink_ = std::move(sink);
}

Result<std::unique_ptr<platform::Tray>> FakeBackend::create_tray(platform::TraySpec tray_spec) {
  log.push_back("create_tray " + tray_spec.id);
  if (fail_create_tray) return fail(*fail_create_tray);
  auto tray = std::make_unique<FakeTray>(*this, std::move(tray_spec));
  trays.push_back(tray.get());
  return std::unique_ptr<platform::Tray>(std::move(tray));
}

void FakeBackend::choose_menu_item(const platform::MenuItem& item) {
  item.activated();
  activate_menu_item(item.id());
}

void FakeBackend::activate_menu_item(const std::string& id) {
  if (menu_sink_) menu_sink_(id);
  // Work posted by the sink has finished by the time the call returns.
  loop_.drain();
}

FakeTray::~FakeTray() {
  backend_.log.push_back("remove_tray " + spec_.id);
  std::erase(backend_.trays, this);
}

FakeWindow* FakeBackend::window(const std::string& label) {
  for (auto& w : windows_)
    if (w->label() == label) return w.get();
  return nullptr;
}

namespace {
class CapturingResponder final : public platform::SchemeResponder {
 public:
  explicit CapturingResponder(std::shared_ptr<std::optional<platform::SchemeResponse>> out) : out_(std::move(out)) {}
  void respond(platform::SchemeResponse response) override { *out_ = std::move(response); }

 private:
  // Shared with the waiting request, so a handler may keep the responder and answer after that
  // request has returned.
  std::shared_ptr<std::optional<platform::SchemeResponse>> out_;
};
}  // namespace

std::optional<platform::SchemeResponse> FakeBackend::request(const std::string& scheme,
                                                             const std::string& webview_label,
                                                             platform::SchemeRequest request) {
  auto response = std::make_shared<std::optional<platform::SchemeResponse>>();
  auto it = schemes_.find(scheme);
  if (it == schemes_.end()) return std::nullopt;
  it->second(webview_label, std::move(request), std::make_unique<CapturingResponder>(response));
  loop_.drain();
  // Empty when the handler had not responded by the end of the drain. The slot is copied because a
  // responder may still share it.
  return *response;
}

void FakeBackend::post_message(const std::string& label, const std::string& handler, const std::string& body,
                               const std::string& frame_uri) {
  auto* w = window(label);
  if (!w) return;
  for (const auto& [name, h] : w->window_spec().message_handlers) {
    if (name != handler) continue;
    auto answer = h(label, body, frame_uri);
    // An absent or empty answer is not recorded.
    if (answer && !answer->empty()) w->add_answer(std::move(*answer));
  }
  loop_.drain();
}

}  // namespace quorva::fake
