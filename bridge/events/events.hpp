#pragma once
// The shell's side of the event system: listening, unlistening and emitting,
// on top of the listener registry and the scripts that reach the pages.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/events/event_target.hpp"
#include "bridge/events/listener_registry.hpp"
#include "platform/result.hpp"

namespace quorva::bridge::events {

class Events {
 public:
  // Passes a script to the web view labelled `webview_label` (it is evaluated
  // later, on the main thread, in the order passed) for its page document
  // `document` (0: whichever it shows), so that it is dropped once that
  // document has gone; fails when it cannot.
  using ScriptSink =
      std::function<Result<void>(const std::string& webview_label, std::string script, std::uint64_t document)>;
  // The labels of the application's web views.
  using Webviews = std::function<std::vector<std::string>()>;

  Events(ScriptSink sink, Webviews webviews);

  // Takes the next event id, records the listener in the page document
  // `document` (listen script) and then in the registry, and returns the id.
  // When the script cannot be passed, nothing is recorded and that error is
  // returned.
  Result<std::uint32_t> listen(const std::string& webview_label, const std::string& event, const EventTarget& target,
                               std::uint32_t handler, std::uint64_t document = 0);
  // The web view `webview_label` shows the document `document` now: the
  // listeners of the earlier ones hear nothing more.
  void new_document(const std::string& webview_label, std::uint64_t document) {
    registry_.new_document(webview_label, document);
  }

  // Removes the listener `id` of `event` from every web view; nothing else.
  void unlisten(std::string_view event, std::uint32_t id);

  // To every listener of `event`, whatever its target.
  Result<void> emit(std::string_view event, const nlohmann::json& payload);
  // To the listeners that `target` is for (a target "Any" is a plain emit).
  Result<void> emit_to(const EventTarget& target, std::string_view event, const nlohmann::json& payload);
  // To the "Window" and "WebviewWindow" listeners labelled `window_label`, and "Any".
  Result<void> emit_to_window(const std::string& window_label, std::string_view event,
                              const nlohmann::json& payload);

  const ListenerRegistry& registry() const { return registry_; }

 private:
  Result<void> deliver(std::string_view event, const EmitFilter& filter, const nlohmann::json& payload);

  ScriptSink sink_;
  Webviews webviews_;
  ListenerRegistry registry_;
  std::atomic<std::uint32_t> next_id_{0};
};

}  // namespace quorva::bridge::events
