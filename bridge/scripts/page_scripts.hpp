#pragma once
// The scripts injected at document start into the top frame of every page, in
// the order the page needs them, and the names they give the page.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/backend.hpp"

namespace quorva::bridge::scripts {

// Names the scripts define in the page.
inline constexpr std::string_view kPresenceFlag = "__QUORVA__";
inline constexpr std::string_view kPatternMember = "__QUORVA_PATTERN__";
inline constexpr std::string_view kEventUtility = "__QUORVA_EVENT_PLUGIN_INTERNALS__";
inline constexpr std::string_view kDragRegionAttribute = "data-quorva-drag-region";
// The platform the transport script names (the window shell of this build).
inline constexpr std::string_view kPlatformName = "linux";

// Replaces each "@NAME@" of `source` by its value, in one pass (a value is
// never scanned again). Unknown names stay as they are.
std::string render(std::string_view source, const std::vector<std::pair<std::string_view, std::string>>& values);

// 0. The web view layer's frozen global `ipc` with postMessage(text).
std::string ipc_global_script();
// 1. The shell-presence flag and the bridge object with an empty `plugins`.
std::string presence_script();
// 2. The Transport Function with the Invoke Key in a private variable. Rendered
//    once per process; every web view gets the same text.
// `scheme_calls`: which calls try the "ipc" scheme first (the engine's
// choice, see platform::SchemeCalls); the others go over the message transport.
std::string transport_script(std::string_view invoke_key,
                             platform::SchemeCalls scheme_calls = platform::SchemeCalls::AllCalls);
// The names the transport script knows the modes by ("all", "bytes", "none"),
// and the mode a name stands for.
std::string_view scheme_calls_name(platform::SchemeCalls scheme_calls);
std::optional<platform::SchemeCalls> scheme_calls_named(std::string_view name);
// The Payload Encoder: a function expression (value) -> {contentType, data}.
std::string payload_encoder_source();
// 3. `metadata` with the window's and the web view's labels.
std::string metadata_script(std::string_view window_label, std::string_view webview_label);
// 4. The core bundle.
std::string core_script();

// Family scripts, unwrapped; the family table wraps each in a function that runs at once.
std::string path_script();         // "path": plugins.path {sep, delimiter}
std::string event_script();        // "event": the event utility object
std::string drag_region_script();  // "window": dragging by drag regions
std::string print_script();        // "webview": window.print invokes plugin:webview|print

// "(function(){" + source + "\n})();"
std::string run_at_once(std::string_view source);

// The scripts of a web view as the one script it is given, in the same order.
// Each runs in a try block of its own, so that one that throws leaves the next
// to run, as separate scripts would.
std::string join(const std::vector<std::string>& scripts);

}  // namespace quorva::bridge::scripts
