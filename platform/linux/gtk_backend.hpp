/*
 * Declares the Backend implementation that hands out windows, hot key grabbers, trays and the
 * event loop, keeping its data behind one State pointer so that this header needs no GTK includes.
 */
#pragma once
// The real window shell on Linux: GTK 3, WebKitGTK 4.1, X11.
#include <memory>

#include "platform/backend.hpp"

namespace quorva::platform::linux_backend {

class GtkBackend final : public Backend {
 public:
  GtkBackend();
  // Defined out of line because unique_ptr can delete State only where that type is complete.
  ~GtkBackend() override;

  EventLoop& loop() override;
  TaskPool& tasks() override;
  Result<void> init() override;
  Result<void> register_scheme(const std::string& scheme, SchemeOptions options, SchemeHandler handler) override;
  int run(std::function<void()> on_ready) override;
  Result<Window*> create_window(WindowSpec window_spec, WindowEventSink sink) override;
  Result<std::unique_ptr<HotKeyGrabber>> make_hotkey_grabber(HotKeySink sink) override;
  Result<void> set_application_menu(MenuItem::Ptr menu) override;
  void set_menu_event_sink(MenuEventSink sink) override;
  Result<std::unique_ptr<Tray>> create_tray(TraySpec tray_spec) override;

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace quorva::platform::linux_backend
