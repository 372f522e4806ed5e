/*
 * Connects listener bookkeeping with the scripts that reach pages. Listening sends a script to the
 * page and then records the listener in the registry. The emit variants differ only in the filter
 * they build, and all end in one private delivery step, where the registry picks the ids and the
 * sink receives a dispatch script for each web view concerned.
 */
#include "bridge/events/events.hpp"

#include "bridge/events/event_scripts.hpp"
#include "bridge/protocol/json.hpp"

namespace quorva::bridge::events {

Events::Events(ScriptSink sink, Webviews webviews) : sink_(std::move(sink)), webviews_(std::move(webviews)) {}

Result<std::uint32_t> Events::listen(const std::string& webview_label, const std::string& event,
                                     const EventTarget& target, std::uint32_t handler, std::uint64_t document) {
  // Relaxed order is enough, as the ids only need to differ. A failed listen still uses up its id.
  const std::uint32_t id = next_id_.fetch_add(1, std::memory_order_relaxed);
  if (auto ok = sink_(webview_label, listen_script(event, id, target, handler), document); !ok)
    return std::unexpected(ok.error());
  // Added after the script was passed, so an emit that finds this id queues its dispatch script
  // behind the listen script.
  registry_.add(webview_label, event, id, target, document);
  return id;
}

void Events::unlisten(std::string_view event, std::uint32_t id) { registry_.remove(event, id); }

Result<void> Events::emit(std::string_view event, const nlohmann::json& payload) {
  return deliver(event, EmitFilter::everyone(), payload);
}

Result<void> Events::emit_to(const EventTarget& target, std::string_view event, const nlohmann::json& payload) {
  if (target.kind == TargetKind::Any) return emit(event, payload);
  return deliver(event, EmitFilter::to(target), payload);
}

Result<void> Events::emit_to_window(const std::string& window_label, std::string_view event,
                                    const nlohmann::json& payload) {
  return deliver(event, EmitFilter::to_window(window_label), payload);
}

Result<void> Events::deliver(std::string_view event, const EmitFilter& filter, const nlohmann::json& payload) {
  const std::string payload_json = protocol::to_json_text(payload);
  const std::vector<std::string> labels = webviews_();
  return registry_.deliver(event, filter, labels,
                           [&](const std::string& label, std::uint64_t document,
                               const std::vector<std::uint32_t>& ids) {
                             // Runs while the registry holds its lock, which is not recursive: the
                             // sink must not call back into listen, unlisten or emit.
                             return sink_(label, dispatch_script(event, payload_json, ids), document);
                           });
}

}  // namespace quorva::bridge::events
