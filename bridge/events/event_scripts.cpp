/*
 * Builds the JavaScript that carries listeners and events into a page. One script records a
 * listener under its event name and id, the other hands an event and a list of ids to the page's
 * dispatcher. Both are function expressions called at once, so their variables stay out of the
 * page's globals.
 */
#include "bridge/events/event_scripts.hpp"

#include "bridge/protocol/json.hpp"
#include "bridge/protocol/text.hpp"

namespace quorva::bridge::events {

// Every text placed in these scripts goes through js_string_literal or is a
// JSON text with its line separators escaped, so any name or payload yields a
// valid script.

std::string listen_script(std::string_view event, std::uint32_t id, const EventTarget& target,
                          std::uint32_t handler) {
  const std::string table = protocol::js_string_literal(kListenerTableGlobal);
  std::string s;
  s.reserve(512);
  s += "(function(){var d=function(o,k,v,c){Object.defineProperty(o,k,{value:v,writable:false,enumerable:false,"
       "configurable:c});};";
  s += "if(window[" + table + "]===undefined)d(window," + table + ",Object.create(null),false);";
  s += "var t=window[" + table + "];var n=" + protocol::js_string_literal(event) + ";";
  // The table has no prototype and so no hasOwnProperty of its own, hence the borrowed call.
  s += "if(!Object.prototype.hasOwnProperty.call(t,n))d(t,n,Object.create(null),false);";
  // Unlike the table and its event members, this one is configurable, so it can be deleted later.
  s += "d(t[n],\"" + std::to_string(id) + "\",{target:" +
       protocol::escape_js_line_separators(protocol::to_json_text(to_json(target))) +
       ",handlerId:" + std::to_string(handler) + "},true);})()";
  return s;
}

std::string dispatch_script(std::string_view event, std::string_view payload_json,
                            std::span<const std::uint32_t> ids) {
  std::string s;
  // An id takes at most ten digits and a comma, hence 11.
  s.reserve(128 + payload_json.size() + ids.size() * 11);
  s += "(function(){var f=window[" + protocol::js_string_literal(kDispatcherGlobal) + "];if(f)f({event:";
  s += protocol::js_string_literal(event);
  s += ",payload:";
  s += protocol::escape_js_line_separators(payload_json);
  s += "},[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) s += ',';
    s += std::to_string(ids[i]);
  }
  s += "]);})()";
  return s;
}

}  // namespace quorva::bridge::events
