/*
 * Keeps the listeners of each web view's current document and selects those an emit is for. Adding
 * and announcing a document both compare document numbers, so the two may arrive in either order.
 * Lookups go from web view label to event name to id, and each public method holds the mutex for
 * its whole run.
 */
#include "bridge/events/listener_registry.hpp"

namespace quorva::bridge::events {

void ListenerRegistry::add(const std::string& webview_label, const std::string& event, std::uint32_t id,
                           EventTarget target, std::uint64_t document) {
  std::lock_guard lock(mutex_);
  Webview& webview = webviews_[webview_label];
  if (document < webview.document) return;  // its document has gone
  // The listener can arrive before the announcement of its document. With 2 stored and 3 given,
  // the old listeners go and 3 becomes current.
  if (document > webview.document) webview = Webview{document, {}};
  webview.by_name[event].insert_or_assign(id, std::move(target));
}

void ListenerRegistry::new_document(const std::string& webview_label, std::uint64_t document) {
  std::lock_guard lock(mutex_);
  Webview& webview = webviews_[webview_label];
  // An equal number changes nothing, which keeps the listeners that the document registered before
  // it was announced.
  if (document > webview.document) webview = Webview{document, {}};
}

void ListenerRegistry::remove(std::string_view event, std::uint32_t id) {
  std::lock_guard lock(mutex_);
  for (auto& [label, webview] : webviews_) {
    auto& by_name = webview.by_name;
    auto set = by_name.find(event);
    if (set == by_name.end()) continue;
    set->second.erase(id);
    // Delivery calls back for a web view whenever a set exists, so an empty one left here would
    // cause dispatches with no ids.
    if (set->second.empty()) by_name.erase(set);
  }
}

bool ListenerRegistry::has_window_listener(std::string_view event, std::string_view window_label) const {
  std::lock_guard lock(mutex_);
  for (const auto& [label, webview] : webviews_) {
    const auto& by_name = webview.by_name;
    auto set = by_name.find(event);
    if (set == by_name.end()) continue;
    for (const auto& [id, target] : set->second)
      if ((target.kind == TargetKind::Window || target.kind == TargetKind::WebviewWindow) &&
          target.label == window_label)
        return true;
  }
  return false;
}

Result<void> ListenerRegistry::deliver(std::string_view event, const EmitFilter& filter,
                                       std::span<const std::string> webviews, const Deliver& deliver) const {
  // Held across the callbacks, so listeners cannot change during the walk; a callback that enters
  // this registry again would deadlock.
  std::lock_guard lock(mutex_);
  for (const auto& label : webviews) {
    auto webview = webviews_.find(label);
    if (webview == webviews_.end()) continue;
    auto set = webview->second.by_name.find(event);
    if (set == webview->second.by_name.end()) continue;
    std::vector<std::uint32_t> ids;
    // The map is ordered by id, so the ids come out ascending, which is the order of registration
    // when ids are handed out by counting up.
    for (const auto& [id, target] : set->second)
      if (passes(target, filter)) ids.push_back(id);
    if (auto ok = deliver(label, webview->second.document, ids); !ok) return ok;
  }
  return {};
}

std::vector<std::uint32_t> ListenerRegistry::ids(std::string_view webview_label, std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint32_t> out;
  auto webview = webviews_.find(webview_label);
  if (webview == webviews_.end()) return out;
  auto set = webview->second.by_name.find(event);
  if (set == webview->second.by_name.end()) return out;
  for (const auto& [id, target] : set->second) out.push_back(id);
  return out;
}

}  // namespace quorva::bridge::events
