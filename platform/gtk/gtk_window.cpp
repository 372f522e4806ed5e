// A GTK window whose whole content is one WebKit web view.
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/activation_token.hpp"
#include "platform/document_gate.hpp"
#include "platform/origin_check.hpp"
#include "platform/url.hpp"
#include "platform/linux/glib_handles.hpp"
#include "platform/gtk/gtk_internal.hpp"
#include "platform/gtk/gtk_menu.hpp"

extern "C" const unsigned char quorva_gtk_page_glue[];
extern "C" const unsigned char quorva_gtk_page_glue_end[];

namespace quorva::platform::gtk_engine {
namespace {

std::string_view page_glue_script() {
  return {reinterpret_cast<const char*>(quorva_gtk_page_glue),
          static_cast<std::size_t>(quorva_gtk_page_glue_end - quorva_gtk_page_glue)};
}

extern "C" const unsigned char quorva_gtk_page_glue_world[];
extern "C" const unsigned char quorva_gtk_page_glue_world_end[];

std::string_view page_glue_world_script() {
  return {reinterpret_cast<const char*>(quorva_gtk_page_glue_world),
          static_cast<std::size_t>(quorva_gtk_page_glue_world_end - quorva_gtk_page_glue_world)};
}

// The script world of the shell's message handlers and of the glue that posts
// to them; the page's scripts run in another and cannot reach either.
constexpr const char* kGlueWorld = "quorva-glue";
// The handler in that world to which each document announces itself (see
// page_glue_world.js); no post of the page reaches it.
constexpr const char* kDocumentHandler = "quorva-document";

class GtkWebWindow final : public Window {
 public:
  GtkWebWindow(WebKitWebContext* context, WindowSpec window_spec, WindowEventSink sink, WindowRelease release)
      : label_(window_spec.label),
        sink_(std::move(sink)),
        release_(std::move(release)),
        handlers_(std::move(window_spec.message_handlers)) {
    content_ = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // The glue's own world is set up first, then the page's glue, which the
    // page's scripts post through.
    WebKitUserScript* world_glue = webkit_user_script_new_for_world(
        std::string(page_glue_world_script()).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kGlueWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(content_.get(), world_glue);
    webkit_user_script_unref(world_glue);
    std::vector<std::string> scripts{std::string(page_glue_script())};
    for (auto& source : window_spec.document_start_scripts) scripts.push_back(std::move(source));
    for (const auto& source : scripts) {
      WebKitUserScript* script =
          webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
      webkit_user_content_manager_add_script(content_.get(), script);
      webkit_user_script_unref(script);
    }
    webkit_user_content_manager_register_script_message_handler_in_world(content_.get(), kDocumentHandler, kGlueWorld);
    connect(content_.get(), (std::string("script-message-received::") + kDocumentHandler).c_str(),
            G_CALLBACK(on_document_created), this);
    for (std::size_t i = 0; i < handlers_.size(); ++i) {
      const std::string& name = handlers_[i].first;
      webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(), name.c_str(), kGlueWorld);
      bindings_.push_back(std::make_unique<MessageBinding>(MessageBinding{this, i}));
      std::string signal = "script-message-with-reply-received::" + name;
      connect(content_.get(), signal.c_str(), G_CALLBACK(on_script_message), bindings_.back().get());
    }

    window_ = GObjectPtr<GtkWidget>::sink(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWindow* w = GTK_WINDOW(window_.get());
    gtk_window_set_title(w, window_spec.title.c_str());
    gtk_window_set_default_size(w, window_spec.width, window_spec.height);
    gtk_window_set_resizable(w, window_spec.resizable);
    gtk_window_set_decorated(w, window_spec.decorations);
    gtk_window_set_keep_above(w, window_spec.always_on_top);
    gtk_window_set_skip_taskbar_hint(w, window_spec.skip_taskbar);
    gtk_window_set_accept_focus(w, window_spec.focus);
    always_on_top_ = window_spec.always_on_top;
    maximizable_ = window_spec.maximizable;
    minimizable_ = window_spec.minimizable;
    closable_ = window_spec.closable;
    gtk_window_set_deletable(w, window_spec.closable);
    connections_.emplace_back(window_.get(), "realize", G_CALLBACK(on_realize), this, true);
    GdkGeometry geometry{};
    int hints = 0;
    if (window_spec.min_width || window_spec.min_height) {
      geometry.min_width = window_spec.min_width.value_or(0);
      geometry.min_height = window_spec.min_height.value_or(0);
      hints |= GDK_HINT_MIN_SIZE;
    }
    if (window_spec.max_width || window_spec.max_height) {
      geometry.max_width = window_spec.max_width.value_or(G_MAXSHORT);
      geometry.max_height = window_spec.max_height.value_or(G_MAXSHORT);
      hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints) gtk_window_set_geometry_hints(w, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
    if (window_spec.x && window_spec.y) gtk_window_move(w, *window_spec.x, *window_spec.y);
    else gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    if (window_spec.maximized) gtk_window_maximize(w);
    if (window_spec.fullscreen) gtk_window_fullscreen(w);

    view_ = new_web_view(context, content_.get(), window_spec);
    g_object_set_data_full(G_OBJECT(view_), kLabelKey, g_strdup(label_.c_str()), g_free);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    if (window_spec.user_agent) webkit_settings_set_user_agent(settings, window_spec.user_agent->c_str());
    // A box holds the menu bar, when there is one, above the web view, which
    // fills what the menu bar leaves.
    box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_end(GTK_BOX(box_), GTK_WIDGET(view_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(w), box_);
    gtk_widget_show(box_);
    accel_group_ = GObjectPtr<GtkAccelGroup>::adopt(gtk_accel_group_new());
    gtk_window_add_accel_group(w, accel_group_.get());
    g_object_set_data(G_OBJECT(w), kWindowKey, static_cast<Window*>(this));

    connect(window_.get(), "delete-event", G_CALLBACK(on_delete), this);
    connect(window_.get(), "destroy", G_CALLBACK(on_destroy), this);
    connect(window_.get(), "configure-event", G_CALLBACK(on_configure), this);
    connect(window_.get(), "notify::is-active", G_CALLBACK(on_active), this);
    connect(window_.get(), "window-state-event", G_CALLBACK(on_state), this);
    connect(window_.get(), "notify::scale-factor", G_CALLBACK(on_scale), this);
    connect(view_, "load-changed", G_CALLBACK(on_load), this);
    connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
    // The light or dark appearance follows the GTK settings (theme name and the
    // dark-theme preference).
    settings_ = gtk_widget_get_settings(window_.get());
    dark_ = is_dark_theme(settings_);
    connect(settings_, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_theme), this);
    connect(settings_, "notify::gtk-theme-name", G_CALLBACK(on_theme), this);
    connect(view_, "web-process-terminated", G_CALLBACK(on_terminated), this);
    if (window_spec.drag_drop) {
      // File drags over the web view are the shell's: they become drag events
      // instead of reaching the page. Other drags go to the web view as usual.
      connect(view_, "drag-motion", G_CALLBACK(on_drag_motion), this);
      connect(view_, "drag-leave", G_CALLBACK(on_drag_leave), this);
      connect(view_, "drag-drop", G_CALLBACK(on_drag_drop), this);
      connect(view_, "drag-data-received", G_CALLBACK(on_drag_data), this);
    }

    // The load starts the web content process; what follows runs while it starts.
    webkit_web_view_load_uri(view_, window_spec.url.c_str());
    set_window_icon(w, window_spec.icon, window_spec.icon_sizes);
    gtk_widget_show(GTK_WIDGET(view_));
    if (window_spec.visible) {
      gtk_widget_show(window_.get());
      if (window_spec.focus) set_focus();
    }
  }

  // Undoes every registration first, so that nothing calls back into the
  // window from here on, then destroys the GTK window unless GTK is destroying
  // it already (the window is released from its "destroy" handler).
  ~GtkWebWindow() override {
    connections_.clear();
    drag_leave_source_.remove();
    g_object_set_data(G_OBJECT(window_.get()), kWindowKey, nullptr);
    menu_bar_.reset();
    popup_.reset();
    gtk_widget_destroy(window_.get());
  }

  const std::string& label() const override { return label_; }

  void show() override {
    gtk_widget_show(window_.get());
    if (GdkWindow* gdk = gtk_widget_get_window(window_.get())) gdk_window_raise(gdk);
  }
  void hide() override {
    gtk_widget_hide(window_.get());
  }
  void minimize() override {
    gtk_window_iconify(GTK_WINDOW(window_.get()));
    minimized_ = true;
  }
  void unminimize() override {
    if (!minimized_) return;
    gtk_window_deiconify(GTK_WINDOW(window_.get()));
    minimized_ = false;  // requested; the window manager confirms with a state event
  }
  void set_focus() override {
    if (!is_visible() || minimized_) return;
    guint32 time = GDK_CURRENT_TIME;
    GdkWindow* gdk = gtk_widget_get_window(window_.get());
    if (gdk && GDK_IS_X11_WINDOW(gdk)) time = gdk_x11_get_server_time(gdk);
    // A Wayland compositor lets a window to the front only with the activation
    // token of the input event that asked for it (xdg-activation); presenting
    // hands the display's token over.
    GdkDisplay* display = gtk_widget_get_display(window_.get());
    if (GDK_IS_WAYLAND_DISPLAY(display))
      if (auto token = take_activation_token())
        gdk_wayland_display_set_startup_notification_id(display, token->c_str());
    gtk_window_present_with_time(GTK_WINDOW(window_.get()), time);
  }

  void maximize() override {
    gtk_window_maximize(GTK_WINDOW(window_.get()));
  }
  void unmaximize() override {
    gtk_window_unmaximize(GTK_WINDOW(window_.get()));
  }
  void set_fullscreen(bool fullscreen) override {
    if (fullscreen) gtk_window_fullscreen(GTK_WINDOW(window_.get()));
    else gtk_window_unfullscreen(GTK_WINDOW(window_.get()));
  }

  bool is_visible() const override { return gtk_widget_get_visible(window_.get()); }
  bool is_minimized() const override { return minimized_; }
  bool is_maximized() const override { return gtk_window_is_maximized(GTK_WINDOW(window_.get())); }
  bool is_fullscreen() const override { return fullscreen_; }
  bool is_focused() const override { return gtk_window_is_active(GTK_WINDOW(window_.get())); }
  std::string title() const override {
    const char* t = gtk_window_get_title(GTK_WINDOW(window_.get()));
    return t ? t : "";
  }
  Size inner_size() const override {
    Size s;
    gtk_window_get_size(GTK_WINDOW(window_.get()), &s.width, &s.height);
    return s;
  }
  Position outer_position() const override {
    Position p;
    gtk_window_get_position(GTK_WINDOW(window_.get()), &p.x, &p.y);
    return p;
  }
  double scale_factor() const override { return gtk_widget_get_scale_factor(window_.get()); }

  std::string url() const override {
    const char* u = webkit_web_view_get_uri(view_);
    return u ? u : "";
  }
  void load_url(const std::string& url) override {
    webkit_web_view_load_uri(view_, url.c_str());
  }
  void reload() override {
    webkit_web_view_reload(view_);
  }
  void show_error_page(const std::string& html, const std::string&) override {
    // No base address: the document is about:blank, of an opaque origin.
    error_page_loading_ = true;
    error_page_requested_ = true;
    webkit_web_view_load_html(view_, html.c_str(), nullptr);
  }
  // Into the document shown: the page may be on its way to the next one, whose
  // announcement has not reached the shell yet, and the script must not run there.
  void evaluate_script(const std::string& script) override {
    const std::string bound = only_in_document(documents_.current(), script);
    webkit_web_view_evaluate_javascript(view_, bound.data(), static_cast<gssize>(bound.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }
  void run_editing_command(EditingCommand command) override {
    static constexpr const char* kNames[] = {
        WEBKIT_EDITING_COMMAND_UNDO,  WEBKIT_EDITING_COMMAND_REDO,  WEBKIT_EDITING_COMMAND_CUT,
        WEBKIT_EDITING_COMMAND_COPY,  WEBKIT_EDITING_COMMAND_PASTE, WEBKIT_EDITING_COMMAND_SELECT_ALL,
    };
    webkit_web_view_execute_editing_command(view_, kNames[static_cast<int>(command)]);
  }
  void set_menu_bar(MenuItem::Ptr menu) override {
    menu_bar_.reset();
    if (!menu) return;
    menu_bar_ = std::make_unique<GtkMenuRendering>(std::move(menu), GtkMenuRendering::Shell::Bar,
                                                   GTK_WINDOW(window_.get()), accel_group_.get());
    gtk_box_pack_start(GTK_BOX(box_), menu_bar_->widget(), FALSE, FALSE, 0);
  }
  MenuItem::Ptr menu_bar() const override { return menu_bar_ ? menu_bar_->root() : nullptr; }
  void popup_menu(MenuItem::Ptr menu, std::optional<Position> at) override {
    if (!menu) return;
    // The rendering lives until the next popup or the window's end.
    popup_ = std::make_unique<GtkMenuRendering>(std::move(menu), GtkMenuRendering::Shell::Popup,
                                                GTK_WINDOW(window_.get()), accel_group_.get());
    GtkMenu* shown = GTK_MENU(popup_->widget());
    gtk_menu_attach_to_widget(shown, window_.get(), nullptr);
    GdkWindow* gdk = gtk_widget_get_window(window_.get());
    if (!gdk) return;
    // Without a position: where the pointer is over the window. (A popup "at the
    // pointer" needs a triggering input event, which a page's call does not have.)
    Position where = at.value_or(Position{});
    if (!at)
      if (GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk)))
        gdk_window_get_device_position(gdk, gdk_seat_get_pointer(seat), &where.x, &where.y, nullptr);
    GdkRectangle rect{where.x, where.y, 1, 1};
    gtk_menu_popup_at_rect(shown, gdk, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
  }

  Position inner_position() const override {
    Position p;
    if (GdkWindow* gdk = gtk_widget_get_window(window_.get()))
      gdk_window_get_origin(gdk, &p.x, &p.y);
    return p;
  }
  Size outer_size() const override {
    GdkWindow* gdk = gtk_widget_get_window(window_.get());
    if (!gdk) return inner_size();
    GdkRectangle frame{};
    gdk_window_get_frame_extents(gdk, &frame);
    return Size{frame.width, frame.height};
  }
  bool is_decorated() const override { return gtk_window_get_decorated(GTK_WINDOW(window_.get())); }
  bool is_resizable() const override { return gtk_window_get_resizable(GTK_WINDOW(window_.get())); }
  bool is_maximizable() const override { return maximizable_; }
  bool is_minimizable() const override { return minimizable_; }
  bool is_closable() const override { return gtk_window_get_deletable(GTK_WINDOW(window_.get())); }
  bool is_enabled() const override { return gtk_widget_get_sensitive(window_.get()); }
  bool is_always_on_top() const override { return always_on_top_; }
  Theme theme() const override { return dark_ ? Theme::Dark : Theme::Light; }
  Position webview_position() const override {
    Position p;
    gtk_widget_translate_coordinates(GTK_WIDGET(view_), window_.get(), 0, 0, &p.x, &p.y);
    return p;
  }
  Size webview_size() const override {
    GtkAllocation allocation{};
    gtk_widget_get_allocation(GTK_WIDGET(view_), &allocation);
    // Before the first layout the web view fills the content area.
    if (!gtk_widget_get_realized(GTK_WIDGET(view_))) return inner_size();
    return Size{allocation.width, allocation.height};
  }

 private:
  void emit(WindowEvent& event) {
    if (sink_) sink_(*this, event);
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    WindowEvent event{WindowEventKind::CloseRequested};
    static_cast<GtkWebWindow*>(self)->emit(event);
    return event.prevent_close ? TRUE : FALSE;
  }
  // The last thing the window does: it reports its end, then the backend
  // releases it (which disconnects this handler too).
  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    WindowEvent event{WindowEventKind::Destroyed};
    self->emit(event);
    if (auto release = std::move(self->release_)) release(*self);
  }
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    Size size = self->inner_size();
    Position position = self->outer_position();
    if (size != self->last_size_) {
      self->last_size_ = size;
      WindowEvent event{WindowEventKind::Resized};
      event.size = size;
      self->emit(event);
    }
    if (position != self->last_position_) {
      self->last_position_ = position;
      WindowEvent event{WindowEventKind::Moved};
      event.position = position;
      self->emit(event);
    }
    return FALSE;
  }
  static void on_active(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    WindowEvent event{self->is_focused() ? WindowEventKind::Focused : WindowEventKind::Blurred};
    self->emit(event);
  }
  // The window manager's frame offers only what the window allows. GTK sets the
  // functions itself when it realizes the window, so this runs after it.
  static void on_realize(GtkWidget* widget, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    if (self->maximizable_ && self->minimizable_ && self->closable_) return;
    unsigned removed = (self->maximizable_ ? 0 : GDK_FUNC_MAXIMIZE) | (self->minimizable_ ? 0 : GDK_FUNC_MINIMIZE) |
                       (self->closable_ ? 0 : GDK_FUNC_CLOSE);
    if (GdkWindow* gdk = gtk_widget_get_window(widget))
      gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(GDK_FUNC_ALL | removed));
  }
  static gboolean on_state(GtkWidget*, GdkEventWindowState* state, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    if (state->changed_mask & GDK_WINDOW_STATE_ABOVE)
      self->always_on_top_ = (state->new_window_state & GDK_WINDOW_STATE_ABOVE) != 0;
    if (state->changed_mask & GDK_WINDOW_STATE_ICONIFIED)
      self->minimized_ = (state->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    if (state->changed_mask & GDK_WINDOW_STATE_FULLSCREEN)
      self->fullscreen_ = (state->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
  }
  static void on_scale(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    WindowEvent event{WindowEventKind::ScaleFactorChanged};
    event.scale_factor = self->scale_factor();
    event.size = self->inner_size();
    self->emit(event);
  }
  static bool is_dark_theme(GtkSettings* settings) {
    gboolean prefer_dark = FALSE;
    gchar* theme = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme, nullptr);
    GCharPtr name(theme);
    const std::string_view text = name ? name.get() : "";
    return prefer_dark || text.ends_with("-dark") || text.ends_with(":dark");
  }
  static void on_theme(GObject*, GParamSpec*, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    bool dark = is_dark_theme(self->settings_);
    if (dark == self->dark_) return;
    self->dark_ = dark;
    WindowEvent event{WindowEventKind::ThemeChanged};
    event.dark = dark;
    self->emit(event);
  }
  static void on_load(WebKitWebView*, WebKitLoadEvent load, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    if (load != WEBKIT_LOAD_STARTED && load != WEBKIT_LOAD_FINISHED) return;
    // A failed load ends with load-failed, which takes the finish's place.
    if (load == WEBKIT_LOAD_FINISHED && std::exchange(self->load_failed_, false)) return;
    // The shell's own error page loads without events.
    if (self->error_page_loading_) {
      if (self->url() == "about:blank") {
        if (load == WEBKIT_LOAD_FINISHED) self->error_page_loading_ = false;
        return;
      }
      self->error_page_loading_ = false;
    }
    if (load == WEBKIT_LOAD_STARTED) self->load_failed_ = false;
    WindowEvent event{load == WEBKIT_LOAD_STARTED ? WindowEventKind::PageLoadStarted
                                                  : WindowEventKind::PageLoadFinished};
    event.url = self->url();
    self->emit(event);
  }
  // The web view reports failures of the top-level frame's load only. TLS
  // errors come here too: no certificate exception is ever granted.
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, const gchar* failing_uri, GError* error,
                                 gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    self->load_failed_ = true;
    auto reason = load_error_of(error);
    if (!reason) return FALSE;  // cancelled: nothing to show
    WindowEvent event{WindowEventKind::PageLoadFailed};
    event.url = failing_uri ? failing_uri : "";
    event.load_error = *reason;
    self->error_page_requested_ = false;
    self->emit(event);
    // The engine's own error page only when the shell showed none.
    return std::exchange(self->error_page_requested_, false) ? TRUE : FALSE;
  }
  static void on_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    self->documents_.clear();
    g_object_set_data(G_OBJECT(self->view_), kDocumentAddressKey, nullptr);
    WindowEvent event{WindowEventKind::WebProcessTerminated};
    self->emit(event);
  }
  // --- File drag and drop. GTK reports a leave before every drop, so a leave
  // becomes a drag-leave event only when no drop follows it at once.
  static GdkAtom uri_list() { return gdk_atom_intern_static_string("text/uri-list"); }
  static bool offers_files(GdkDragContext* context) {
    for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
      if (GDK_POINTER_TO_ATOM(t->data) == uri_list()) return true;
    return false;
  }
  void emit_drag(WindowEventKind kind, std::vector<std::string> paths = {}) {
    WindowEvent event{kind};
    event.position = drag_position_;
    event.paths = std::move(paths);
    emit(event);
  }
  static gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                                 gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    if (!offers_files(context)) return FALSE;
    gdk_drag_status(context, GDK_ACTION_COPY, time);
    self->drag_position_ = Position{x, y};
    self->drag_leave_source_.remove();  // the pointer came back before the leave went out
    if (self->drag_state_ == DragState::Outside) {
      self->drag_state_ = DragState::Entering;
      gtk_drag_get_data(widget, context, uri_list(), time);
    } else if (self->drag_state_ == DragState::Inside) {
      self->emit_drag(WindowEventKind::DragOver);
    }
    return TRUE;
  }
  static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    if (self->drag_state_ == DragState::Outside || self->drag_leave_source_) return;
    self->drag_leave_source_ = SourceId(g_idle_add(
        [](gpointer p) -> gboolean {
          auto* w = static_cast<GtkWebWindow*>(p);
          w->drag_leave_source_.done();
          if (w->drag_state_ == DragState::Dropping) return G_SOURCE_REMOVE;
          const bool entered = w->drag_state_ == DragState::Inside;
          w->drag_state_ = DragState::Outside;
          if (entered) w->emit_drag(WindowEventKind::DragLeave);
          return G_SOURCE_REMOVE;
        },
        self));
  }
  static gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                               gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    if (!offers_files(context)) return FALSE;
    self->drag_position_ = Position{x, y};
    self->drag_state_ = DragState::Dropping;
    gtk_drag_get_data(widget, context, uri_list(), time);
    return TRUE;
  }
  static void on_drag_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                           guint, guint time, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    if (self->drag_state_ != DragState::Entering && self->drag_state_ != DragState::Dropping) return;
    g_signal_stop_emission_by_name(widget, "drag-data-received");
    std::vector<std::string> paths;
    if (gchar** uris = gtk_selection_data_get_uris(selection)) {
      for (gchar** u = uris; *u; ++u)
        if (GCharPtr path{g_filename_from_uri(*u, nullptr, nullptr)}) paths.emplace_back(path.get());
      g_strfreev(uris);
    }
    if (self->drag_state_ == DragState::Entering) {
      self->drag_state_ = DragState::Inside;
      self->emit_drag(WindowEventKind::DragEnter, std::move(paths));
      return;
    }
    self->drag_state_ = DragState::Outside;
    self->emit_drag(WindowEventKind::DragDrop, std::move(paths));
    gtk_drag_finish(context, TRUE, FALSE, time);
  }

  struct MessageBinding {
    GtkWebWindow* self;
    std::size_t index;
  };
  // A document of the top-level frame announces itself as it is created,
  // with "<document number>\n<address>": the web view shows a new document.
  static void on_document_created(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    GCharPtr text(jsc_value_to_string(value));
    const std::string_view message(text.get());
    const auto cut = message.find('\n');
    if (cut == std::string_view::npos || !self->documents_.created(message.substr(0, cut), message.substr(cut + 1)))
      return;
    g_object_set_data_full(G_OBJECT(self->view_), kDocumentAddressKey,
                           g_strndup(message.data() + cut + 1, message.size() - cut - 1), g_free);
    WindowEvent event{WindowEventKind::PageCommitted};
    event.url = std::string(message.substr(cut + 1));
    self->emit(event);
  }

  // The handler's answer goes back as the value of the glue's post; without
  // one, the engine's own reply (undefined) does.
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) {
    auto* binding = static_cast<MessageBinding*>(data);
    if (!jsc_value_is_string(value)) return TRUE;  // only text bodies are accepted
    GCharPtr text(jsc_value_to_string(value));
    GtkWebWindow* self = binding->self;
    // The glue's world puts the sending document's number and address first.
    // A message of a document that is no longer shown (one on its way as the
    // window navigated) is dropped: it never speaks for the page shown now.
    const std::string_view message(text.get());
    const auto document_cut = message.find('\n');
    const auto cut = document_cut == std::string_view::npos ? document_cut : message.find('\n', document_cut + 1);
    if (cut == std::string_view::npos || !self->documents_.admits(message.substr(0, document_cut))) return TRUE;
    const std::string sender(message.substr(document_cut + 1, cut - document_cut - 1));
    if (!self->sender_speaks_for_page(sender)) return TRUE;
    auto answer = self->handlers_[binding->index].second(self->label_, std::string(message.substr(cut + 1)), sender);
    if (answer && !answer->empty()) {
      auto answer_value = GObjectPtr<JSCValue>::adopt(jsc_value_new_string(jsc_value_get_context(value), answer->c_str()));
      webkit_script_message_reply_return_value(reply, answer_value.get());
    }
    return TRUE;
  }

  // The page shown is the document announced last: while a load is on its
  // way, the web view's address is already the one it goes to.
  bool sender_speaks_for_page(const std::string& sender) { return origin_check_.allows(sender, documents_.address()); }
  DocumentOriginCheck origin_check_;
  DocumentGate documents_;

  void connect(gpointer instance, const char* signal, GCallback callback, gpointer data) {
    connections_.emplace_back(instance, signal, callback, data);
  }

  std::string label_;
  WindowEventSink sink_;
  WindowRelease release_;
  std::vector<std::pair<std::string, MessageHandler>> handlers_;
  std::vector<std::unique_ptr<MessageBinding>> bindings_;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<GtkWidget> window_;
  WebKitWebView* view_ = nullptr;  // owned by the window
  GtkWidget* box_ = nullptr;       // owned by the window
  GObjectPtr<GtkAccelGroup> accel_group_;
  std::unique_ptr<GtkMenuRendering> menu_bar_;
  std::unique_ptr<GtkMenuRendering> popup_;
  bool error_page_loading_ = false;    // the shell's error page is loading
  bool error_page_requested_ = false;  // show_error_page() ran during a load-failed
  bool load_failed_ = false;           // the current load failed: its finish is not reported
  bool minimized_ = false;
  bool fullscreen_ = false;
  bool always_on_top_ = false;
  bool maximizable_ = true;
  bool minimizable_ = true;
  bool closable_ = true;
  GtkSettings* settings_ = nullptr;  // shared by the screen's windows; not owned
  enum class DragState { Outside, Entering, Inside, Dropping };
  DragState drag_state_ = DragState::Outside;
  Position drag_position_;
  SourceId drag_leave_source_;  // the drag-leave waiting to go out
  bool dark_ = false;
  Size last_size_;
  Position last_position_;
  // Every handler this window connected; they go first when it ends.
  std::vector<SignalConnection> connections_;
};

}  // namespace

std::unique_ptr<Window> make_gtk_window(WebKitWebContext* context, WindowSpec window_spec, WindowEventSink sink,
                                       WindowRelease release) {
  return std::make_unique<GtkWebWindow>(context, std::move(window_spec), std::move(sink), std::move(release));
}

}  // namespace quorva::platform::gtk_engine
