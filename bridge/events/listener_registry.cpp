#include "bridge/events/listener_registry.hpp"

namespace quorva::bridge::events {

void ListenerRegistry::add(const std::string& webview_label, const std::string& event, std::uint32_t id,
                           EventTarget target) {
  std::lock_guard lock(mutex_);
  webviews_[webview_label][event].insert_or_assign(id, std::move(target));
}

void ListenerRegistry::remove(std::string_view event, std::uint32_t id) {
  std::lock_guard lock(mutex_);
  for (auto& [label, by_name] : webviews_) {
    auto set = by_name.find(event);
    if (set == by_name.end()) continue;
    set->second.erase(id);
    if (set->second.empty()) by_name.erase(set);
  }
}

bool ListenerRegistry::has_window_listener(std::string_view event, std::string_view window_label) const {
  std::lock_guard lock(mutex_);
  for (const auto& [label, by_name] : webviews_) {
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
  std::lock_guard lock(mutex_);
  for (const auto& label : webviews) {
    auto by_name = webviews_.find(label);
    if (by_name == webviews_.end()) continue;
    auto set = by_name->second.find(event);
    if (set == by_name->second.end()) continue;
    std::vector<std::uint32_t> ids;
    for (const auto& [id, target] : set->second)
      if (passes(target, filter)) ids.push_back(id);
    if (auto ok = deliver(label, ids); !ok) return ok;
  }
  return {};
}

std::vector<std::uint32_t> ListenerRegistry::ids(std::string_view webview_label, std::string_view event) const {
  std::lock_guard lock(mutex_);
  std::vector<std::uint32_t> out;
  auto by_name = webviews_.find(webview_label);
  if (by_name == webviews_.end()) return out;
  auto set = by_name->second.find(event);
  if (set == by_name->second.end()) return out;
  for (const auto& [id, target] : set->second) out.push_back(id);
  return out;
}

}  // namespace quorva::bridge::events
