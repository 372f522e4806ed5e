#pragma once
// The shell's listener registry: for each web view label, for each event name,
// the listeners (event id and Event Target) that the page document the web view
// shows registered. Documents are numbered in the order they appear (0 for
// none): a web view's listeners are those of its latest document, and a
// listener that an earlier document registers late is not kept. One lock
// guards it.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/events/event_target.hpp"
#include "platform/result.hpp"

namespace quorva::bridge::events {

class ListenerRegistry {
 public:
  void add(const std::string& webview_label, const std::string& event, std::uint32_t id, EventTarget target,
           std::uint64_t document = 0);
  // The web view `webview_label` shows the document `document` now: the
  // listeners of the documents before it are dropped.
  void new_document(const std::string& webview_label, std::uint64_t document);

  // Removes the listeners with `id` from the set of `event` in every web view's
  // map, and the sets that become empty. Removing nothing is not an error.
  void remove(std::string_view event, std::uint32_t id);

  // Whether some web view listens for `event` with a target "Window" or
  // "WebviewWindow" labelled `window_label` (listeners for "Any" do not count).
  bool has_window_listener(std::string_view event, std::string_view window_label) const;

  // Delivery: under the lock, for each label in `webviews` (in that order) whose
  // map has a set for `event`, calls `deliver` with the document the listeners
  // belong to and the ids that pass `filter` (possibly none). The first error
  // stops the walk and is returned.
  using Deliver = std::function<Result<void>(const std::string& webview_label, std::uint64_t document,
                                             const std::vector<std::uint32_t>& ids)>;
  Result<void> deliver(std::string_view event, const EmitFilter& filter, std::span<const std::string> webviews,
                       const Deliver& deliver) const;

  // Test view: the ids registered for `event` in `webview_label`.
  std::vector<std::uint32_t> ids(std::string_view webview_label, std::string_view event) const;

 private:
  using Listeners = std::map<std::uint32_t, EventTarget>;  // by event id
  using ByName = std::map<std::string, Listeners, std::less<>>;
  struct Webview {
    std::uint64_t document = 0;
    ByName by_name;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Webview, std::less<>> webviews_;
};

}  // namespace quorva::bridge::events
