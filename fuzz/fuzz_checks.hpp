#pragma once
// What every fuzz target checks on top of "no crash, no sanitizer report":
// texts the shell builds stay well-formed whatever the input held.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "bridge/protocol/args.hpp"
#include "bridge/protocol/channel.hpp"
#include "bridge/protocol/invocation.hpp"
#include "bridge/protocol/json.hpp"
#include "bridge/protocol/reply.hpp"

namespace quorva::fuzz {

[[noreturn]] inline void violated(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// A script the shell builds from its own JSON never holds a raw line terminator:
// every one sits inside a string literal as an escape.
inline void check_single_line_script(std::string_view script) {
  for (std::size_t i = 0; i < script.size(); ++i) {
    char c = script[i];
    if (c == '\n' || c == '\r') violated("raw line terminator in a page script");
    if (c == '\xE2' && i + 2 < script.size() && script[i + 1] == '\x80' &&
        (script[i + 2] == '\xA8' || script[i + 2] == '\xA9'))
      violated("raw U+2028 or U+2029 in a page script");
  }
}

// Decodes a few arguments of every kind, encodes replies from the body and
// runs the Channel paths, as a Command handler and the dispatcher would.
inline void exercise_invocation(const bridge::protocol::Invocation& invocation) {
  using namespace bridge::protocol;
  Arguments args(invocation, "fuzz");
  for (const char* key : {"label", "value", "handler", "list", "id"}) {
    (void)args.required<std::string>(key);
    (void)args.optional<std::uint32_t>(key);
    (void)args.optional<std::int64_t>(key);
    (void)args.optional<double>(key);
    (void)args.optional<bool>(key);
    (void)args.optional<std::vector<std::uint8_t>>(key);
    (void)args.required<nlohmann::json>(key);
  }

  std::vector<std::string> scripts;
  auto queue = std::make_shared<ChannelDataQueue>();
  ChannelContext context{[&](const std::string&, std::string s) { scripts.push_back(std::move(s)); }, queue};
  if (auto channel = channel_argument(args, "handler", invocation.webview_label, context)) {
    if (const auto* json = json_body(invocation)) channel->send(*json);
    if (const auto* bytes = std::get_if<platform::Bytes>(&invocation.body)) channel->send(*bytes);
  }
  (void)fetch_channel_data(invocation, *queue);

  if (const auto* json = json_body(invocation)) {
    scripts.push_back(reply_script(Reply::ok(*json), invocation.callback, invocation.error));
    auto text = to_json_text(*json);
    auto again = parse_json(text);
    if (!again || *again != *json) violated("a JSON body does not survive writing and reading back");
  } else {
    scripts.push_back(reply_script(Reply::ok_bytes(std::get<platform::Bytes>(invocation.body)), invocation.callback,
                                   invocation.error));
  }
  scripts.push_back(reply_script(Reply::error("Command " + invocation.command + " not allowed by ACL"),
                                 invocation.callback, invocation.error));
  for (const auto& s : scripts) check_single_line_script(s);
  (void)reply_response(Reply::error(invocation.command));
}

}  // namespace quorva::fuzz
