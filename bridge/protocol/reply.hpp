#pragma once
// Replies: exactly one per Invocation. How a reply becomes a scheme response or
// a script evaluated in the page, and the other scripts the shell sends.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/web.hpp"

namespace quorva::bridge::protocol {

// A JSON text, as opposed to a byte string.
struct JsonText {
  std::string text;
  friend bool operator==(const JsonText&, const JsonText&) = default;
};
// A reply body or a Channel message: a JSON text or a byte string.
using Payload = std::variant<JsonText, platform::Bytes>;

struct Reply {
  enum class Outcome { success, error };
  Outcome outcome = Outcome::success;
  // Success: the result as a JSON text, or a byte string (only the channel-fetch
  // command answers with one). Error: always the JSON text of the error value.
  Payload body = JsonText{"null"};

  // Success with a value (null for a command without a result).
  static Reply ok(const nlohmann::json& value = nullptr);
  // Success with a JSON text as the handler wrote it (checked on the message transport).
  static Reply ok_text(std::string json_text);
  static Reply ok_bytes(platform::Bytes bytes);
  // Error whose value is the JSON string `message`.
  static Reply error(std::string_view message);
  static Reply error_value(const nlohmann::json& value);

  bool is_error() const { return outcome == Outcome::error; }
  friend bool operator==(const Reply&, const Reply&) = default;
};

// "[1,2,3]": the JSON array of the byte values.
std::string bytes_to_json_array(const platform::Bytes& bytes);

// --- Scheme transport responses. Each carries "access-control-allow-origin: *"
// and "access-control-expose-headers: <outcome header>".

// 200, "access-control-allow-headers: *", empty body.
platform::SchemeResponse preflight_response();
// 405, text/plain "only POST and OPTIONS are allowed".
platform::SchemeResponse method_not_allowed_response();
// 500, text/plain `text`.
platform::SchemeResponse failure_response(std::string_view text);
// 200 with content-type and the outcome header "ok" or "error".
platform::SchemeResponse reply_response(Reply reply);

// --- Scripts evaluated in the page. Every text they embed is escaped so that the
// script stays valid whatever the value holds.

// window.__QUORVA_INTERNALS__.runCallback(id, value_js)
std::string run_callback_script(std::uint32_t id, std::string_view value_js);

// The message-transport reply: runCallback with the callback id and the encoded
// success value, or with the error id and the error value. A success JSON text
// that is not valid JSON sends its parse message to the error id instead.
// JSON object and array texts longer than kJsonParseThreshold bytes (and byte
// strings whose array text is) are passed as JSON.parse('...').
std::string reply_script(const Reply& reply, std::uint32_t callback, std::uint32_t error);

// The message-transport reply as the answer handed back with the message itself:
// the JSON text [id, value] of what reply_script() would pass to runCallback
// (a success JSON text that is not valid JSON becomes its parse message for the
// error id). Only replies of at most kJsonParseThreshold bytes go this way;
// for a larger one it returns nothing and the reply goes as a script.
std::optional<std::string> reply_answer(const Reply& reply, std::uint32_t callback, std::uint32_t error);

// The value expression of a success reply (plain text or the JSON.parse form).
std::string reply_value_js(std::string_view json_text);

// console.error("<message>") for a message-transport message that cannot be decoded.
std::string decoder_error_script(std::string_view message);

}  // namespace quorva::bridge::protocol
