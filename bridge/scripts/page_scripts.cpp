/*
 * Produces the JavaScript text that is put into pages, mostly by filling `@NAME@` placeholders in
 * scripts embedded in the program. `render_common` adds the shared names to a script's own values
 * and passes both to `render`, which replaces them in a single pass. The metadata script is
 * instead assembled directly from literals. `run_at_once` and `join` wrap finished scripts, giving
 * them a function scope or a `try` block.
 */
#include "bridge/scripts/page_scripts.hpp"

#include "bridge/events/event_scripts.hpp"
#include "bridge/protocol/names.hpp"
#include "bridge/protocol/text.hpp"

// The .js files of this folder, embedded at build time.
#define QUORVA_SCRIPT(name)                    \
  extern "C" const unsigned char name[];       \
  extern "C" const unsigned char name##_end[]; \
  static std::string_view name##_text() {      \
    return {reinterpret_cast<const char*>(name), static_cast<std::size_t>(name##_end - name)}; \
  }

// Each use defines a `_text()` function for one script, such as `quorva_js_core_text()`. Its
// length is the distance between the start and `_end` symbols, so the data needs no terminating
// zero.
QUORVA_SCRIPT(quorva_js_ipc_global)
QUORVA_SCRIPT(quorva_js_presence)
QUORVA_SCRIPT(quorva_js_transport)
QUORVA_SCRIPT(quorva_js_payload_encoder)
QUORVA_SCRIPT(quorva_js_core)
QUORVA_SCRIPT(quorva_js_path)
QUORVA_SCRIPT(quorva_js_event)
QUORVA_SCRIPT(quorva_js_drag_region)
QUORVA_SCRIPT(quorva_js_print)

#undef QUORVA_SCRIPT

namespace quorva::bridge::scripts {
namespace {

using Values = std::vector<std::pair<std::string_view, std::string>>;

std::string s(std::string_view v) { return std::string(v); }

// Names that several scripts share.
Values common_names() {
  // These values go in as bare text without quotes or escaping, so they must be valid wherever a
  // script places them.
  return {
      {"BRIDGE", s(protocol::kBridgeGlobal)},
      {"PRESENCE_FLAG", s(kPresenceFlag)},
      {"PATTERN_MEMBER", s(kPatternMember)},
      {"EVENT_UTILITY", s(kEventUtility)},
      {"DRAG_ATTRIBUTE", s(kDragRegionAttribute)},
      {"DISPATCHER", s(events::kDispatcherGlobal)},
      {"LISTENERS", s(events::kListenerTableGlobal)},
      {"TO_IPC", s(protocol::kToIpcHook)},
  };
}

// The extra values come after the common ones, and `render` uses the last match, so an extra value
// replaces a common one of the same name.
std::string render_common(std::string_view source, Values extra = {}) {
  Values values = common_names();
  for (auto& v : extra) values.push_back(std::move(v));
  return render(source, values);
}

}  // namespace

// Inserted values are not scanned again, so an "@" inside one stays as it is. With X set to "1",
// "a@b@X@c" becomes "a@b1c": "b" is unknown, so "a@b" is copied and the second "@" is tried as an
// opening one, which finds X.
std::string render(std::string_view source, const Values& values) {
  std::string out;
  out.reserve(source.size() + 256);
  std::size_t pos = 0;
  while (pos < source.size()) {
    const std::size_t open = source.find('@', pos);
    if (open == std::string_view::npos) break;
    const std::size_t close = source.find('@', open + 1);
    if (close == std::string_view::npos) break;
    const std::string_view name = source.substr(open + 1, close - open - 1);
    const std::pair<std::string_view, std::string>* found = nullptr;
    for (const auto& v : values)
      if (v.first == name) found = &v;
    if (!found) {
      // Not a placeholder: keep the first "@" and look again from the second.
      out.append(source.substr(pos, close - pos));
      pos = close;
      continue;
    }
    out.append(source.substr(pos, open - pos));
    out.append(found->second);
    pos = close + 1;
  }
  // Copies what follows the last replacement, including a single "@" that has no partner.
  out.append(source.substr(pos));
  return out;
}

std::string ipc_global_script() { return render_common(quorva_js_ipc_global_text()); }

std::string presence_script() { return render_common(quorva_js_presence_text()); }

std::string payload_encoder_source() { return render_common(quorva_js_payload_encoder_text()); }

namespace {
// Both directions of the conversion read this table, so a name and its value cannot drift apart.
constexpr std::pair<platform::SchemeCalls, std::string_view> kSchemeCallNames[] = {
    {platform::SchemeCalls::AllCalls, "all"},
    {platform::SchemeCalls::ByteCalls, "bytes"},
    {platform::SchemeCalls::NoCalls, "none"},
};
}  // namespace

// A value that is not in the table falls back to "none".
std::string_view scheme_calls_name(platform::SchemeCalls scheme_calls) {
  for (const auto& [calls, name] : kSchemeCallNames)
    if (calls == scheme_calls) return name;
  return "none";
}

// The match is exact, including case; an unknown name gives no value, not a default.
std::optional<platform::SchemeCalls> scheme_calls_named(std::string_view name) {
  for (const auto& [calls, known] : kSchemeCallNames)
    if (known == name) return calls;
  return std::nullopt;
}

// Values made with `js_string_literal` arrive quoted and escaped, while field and header names go
// in as bare text. The payload encoder is rendered beforehand because `render` would leave
// placeholders inside an inserted value untouched. The result contains the invoke key in plain
// text.
std::string transport_script(std::string_view invoke_key, platform::SchemeCalls scheme_calls) {
  return render_common(quorva_js_transport_text(),
                       {
                           {"SCHEME_CALLS", protocol::js_string_literal(scheme_calls_name(scheme_calls))},
                           {"CHANNEL_FETCH", protocol::js_string_literal(protocol::kChannelFetchCommand)},
                           {"INVOKE_KEY", protocol::js_string_literal(invoke_key)},
                           {"PLATFORM", protocol::js_string_literal(kPlatformName)},
                           {"PAYLOAD_ENCODER", payload_encoder_source()},
                           {"INVOKE_KEY_FIELD", s(protocol::kInvokeKeyField)},
                           {"CALLBACK_HEADER", s(protocol::kCallbackHeader)},
                           {"ERROR_HEADER", s(protocol::kErrorHeader)},
                           {"INVOKE_KEY_HEADER", s(protocol::kInvokeKeyHeader)},
                           {"OUTCOME_HEADER", s(protocol::kOutcomeHeader)},
                       });
}

// The bridge object must already exist on `window` when this runs, or `defineProperty` throws. The
// property can be neither rewritten nor reconfigured, so running the script twice on the same
// object throws as well. Labels are escaped as literals, so a quote in one cannot end the string
// early.
std::string metadata_script(std::string_view window_label, std::string_view webview_label) {
  const std::string bridge = protocol::js_string_literal(protocol::kBridgeGlobal);
  return "Object.defineProperty(window[" + bridge + "],\"metadata\",{value:{currentWindow:{label:" +
         protocol::js_string_literal(window_label) + "},currentWebview:{label:" +
         protocol::js_string_literal(webview_label) +
         "}},writable:false,configurable:false,enumerable:false});";
}

std::string core_script() { return render_common(quorva_js_core_text()); }

std::string path_script() {
  return render_common(quorva_js_path_text(), {{"SEP", protocol::js_string_literal("/")},
                                               {"DELIMITER", protocol::js_string_literal(":")}});
}
std::string event_script() { return render_common(quorva_js_event_text()); }
std::string drag_region_script() { return render_common(quorva_js_drag_region_text()); }
std::string print_script() { return render_common(quorva_js_print_text()); }

// The line break before the closing brace keeps a `//` comment on the last line of `source` from
// swallowing it. The function scope keeps `var` and function declarations out of the global
// object.
std::string run_at_once(std::string_view source) { return "(function(){" + std::string(source) + "\n})();"; }

// Each script gets its own `try` block, so an exception in one is logged and the next still runs.
// A syntax error is not contained this way, as it stops the whole joined text from parsing.
std::string join(const std::vector<std::string>& scripts) {
  constexpr std::string_view kOpen = "try {\n";
  constexpr std::string_view kClose = "\n} catch (e) { console.error(e); }\n";
  // The first pass adds up the exact final length, so the appends below need no reallocation.
  std::size_t size = 0;
  for (const auto& script : scripts) size += kOpen.size() + script.size() + kClose.size();
  std::string out;
  out.reserve(size);
  for (const auto& script : scripts) {
    out += kOpen;
    out += script;
    out += kClose;
  }
  return out;
}

}  // namespace quorva::bridge::scripts
