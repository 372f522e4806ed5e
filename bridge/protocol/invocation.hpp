#pragma once
// One call of a Command by a page, as the shell receives it from either transport.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/url.hpp"
#include "platform/web.hpp"

namespace quorva::bridge::protocol {

// A request body: a JSON value, or the raw bytes of an application/octet-stream request.
using Body = std::variant<nlohmann::json, platform::Bytes>;

struct Invocation {
  std::string command;        // "plugin:window|show"
  std::uint32_t callback = 0;  // page callback that receives a success
  std::uint32_t error = 0;     // page callback that receives an error
  platform::Url page_address;  // what the access gate classifies
  Body body = nlohmann::json::object();
  // JSON pointers into the body of members that repeated within their object
  // (the body keeps the last); most Commands ignore them.
  std::vector<std::string> duplicate_members;
  platform::Headers headers;  // every request header, or the message's options.headers
  std::string invoke_key;     // as carried; compared with the process's key before dispatch
  std::string webview_label;  // the web view that made the call
};

// The body as JSON, or null when it is bytes.
inline const nlohmann::json* json_body(const Invocation& invocation) {
  return std::get_if<nlohmann::json>(&invocation.body);
}

}  // namespace quorva::bridge::protocol
