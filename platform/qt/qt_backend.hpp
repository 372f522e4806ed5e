/*
 * Puts Qt behind the toolkit-neutral Backend interface, so callers reach windows, menus and
 * session services without seeing a Qt type. The object's data sits in State, which this header
 * only names. Calls that can fail return a Result.
 */
#pragma once
// The real window shell on Linux: Qt 6 Widgets and Qt WebEngine, on X11 or Wayland.
#include <memory>

#include "platform/backend.hpp"

namespace quorva::platform::qt_engine {

class QtBackend final : public Backend {
 public:
  QtBackend();
  // Defined out of line because unique_ptr can delete State only where that type is complete.
  ~QtBackend() override;

  EventLoop& loop() override;
  TaskPool& tasks() override;
  void set_identity(AppIdentity identity) override;
  Result<void> init() override;
  InstanceRole claim_instance(std::vector<std::string> uris, InstanceHandover on_handover) override;
  // Qt WebEngine needs custom schemes declared before its classes are first used; handlers are
  // installed later, per profile.
  Result<void> declare_scheme(const std::string& scheme, SchemeOptions options) override;
  EngineTraits engine_traits() const override;
  Result<void> register_scheme(const std::string& scheme, SchemeOptions options, SchemeHandler handler) override;
  int run(std::function<void()> on_ready) override;
  // The pointer is not the caller's to delete, and it dangles once the window is released after
  // its Destroyed event.
  Result<Window*> create_window(WindowSpec window_spec, WindowEventSink sink) override;
  Result<std::unique_ptr<HotKeyGrabber>> make_hotkey_grabber(HotKeySink sink) override;
  std::vector<Monitor> monitors() const override;
  PointF cursor_position() const override;
  const UserFolders& user_folders() const override;
  Result<std::unique_ptr<Notifier>> make_notifier(NotifierSink sink) override;
  Result<std::unique_ptr<NetworkMonitor>> make_network_monitor(NetworkSink sink) override;
  bool data_file_exists(const std::string& relative_path) const override;
  Result<void> set_application_menu(MenuItem::Ptr menu) override;
  void set_menu_event_sink(MenuEventSink sink) override;
  MenuItem::Ptr current_application_menu() const override;
  Probe& probe() override;
  Result<std::unique_ptr<Tray>> create_tray(TraySpec tray_spec) override;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace quorva::platform::qt_engine
