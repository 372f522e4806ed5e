#include "bridge/protocol/reply.hpp"

#include "bridge/protocol/json.hpp"
#include "bridge/protocol/names.hpp"
#include "bridge/protocol/text.hpp"

namespace quorva::bridge::protocol {
namespace {

platform::Bytes to_bytes(std::string_view text) { return platform::Bytes(text.begin(), text.end()); }

platform::SchemeResponse base_response(int status) {
  platform::SchemeResponse response;
  response.status = status;
  response.headers = {{"access-control-allow-origin", "*"},
                      {"access-control-expose-headers", std::string(kOutcomeHeader)}};
  return response;
}

}  // namespace

std::string bytes_to_json_array(const platform::Bytes& bytes) {
  std::string out;
  out.reserve(bytes.size() * 4 + 2);
  out.push_back('[');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += std::to_string(bytes[i]);
  }
  out.push_back(']');
  return out;
}

namespace {

// JSON.parse('<text>'): backslashes and single quotes get a backslash, and line
// terminators (JSON whitespace may hold LF and CR) are written as escapes.
std::string json_parse_call(std::string_view json_text) {
  std::string out = "JSON.parse('";
  out.reserve(json_text.size() + json_text.size() / 8 + 16);
  for (std::size_t i = 0; i < json_text.size(); ++i) {
    char c = json_text[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\'':
        out += "\\'";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c == '\xE2' && i + 2 < json_text.size() && json_text[i + 1] == '\x80' &&
            (json_text[i + 2] == '\xA8' || json_text[i + 2] == '\xA9')) {
          out += json_text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
          i += 2;
        } else {
          out.push_back(c);
        }
    }
  }
  out += "')";
  return out;
}

}  // namespace

Reply Reply::ok(const nlohmann::json& value) { return Reply{Outcome::success, JsonText{to_json_text(value)}}; }
Reply Reply::ok_text(std::string json_text) { return Reply{Outcome::success, JsonText{std::move(json_text)}}; }
Reply Reply::ok_bytes(platform::Bytes bytes) { return Reply{Outcome::success, std::move(bytes)}; }
Reply Reply::error(std::string_view message) {
  return Reply{Outcome::error, JsonText{to_json_text(nlohmann::json(std::string(message)))}};
}
Reply Reply::error_value(const nlohmann::json& value) { return Reply{Outcome::error, JsonText{to_json_text(value)}}; }

platform::SchemeResponse preflight_response() {
  auto response = base_response(200);
  response.headers.emplace_back("access-control-allow-headers", "*");
  return response;
}

platform::SchemeResponse method_not_allowed_response() {
  auto response = base_response(405);
  response.headers.emplace_back("content-type", std::string(kTextMediaType));
  response.body = to_bytes(kMethodNotAllowedText);
  return response;
}

platform::SchemeResponse failure_response(std::string_view text) {
  auto response = base_response(500);
  response.headers.emplace_back("content-type", std::string(kTextMediaType));
  response.body = to_bytes(text);
  return response;
}

platform::SchemeResponse reply_response(const Reply& reply) {
  auto response = base_response(200);
  if (const auto* text = std::get_if<JsonText>(&reply.body)) {
    response.headers.emplace_back("content-type", std::string(kJsonMediaType));
    response.body = to_bytes(text->text);
  } else {
    response.headers.emplace_back("content-type", std::string(kBytesMediaType));
    response.body = std::get<platform::Bytes>(reply.body);
  }
  response.headers.emplace_back(std::string(kOutcomeHeader),
                                std::string(reply.is_error() ? kOutcomeError : kOutcomeOk));
  return response;
}

std::string run_callback_script(std::uint32_t id, std::string_view value_js) {
  std::string out = "window[\"";
  out += kBridgeGlobal;
  out += "\"].runCallback(";
  out += std::to_string(id);
  out += ", ";
  out += value_js;
  out += ");";
  return out;
}

std::string reply_value_js(std::string_view json_text) {
  if (json_text.size() > kJsonParseThreshold && (json_text.front() == '{' || json_text.front() == '[')) {
    std::string wrapped = json_parse_call(json_text);
    if (wrapped.size() < kMaxScriptStringLiteral) return wrapped;
  }
  return escape_js_line_separators(json_text);
}

std::string reply_script(const Reply& reply, std::uint32_t callback, std::uint32_t error) {
  std::uint32_t id = reply.is_error() ? error : callback;
  if (const auto* bytes = std::get_if<platform::Bytes>(&reply.body))
    return run_callback_script(id, reply_value_js(bytes_to_json_array(*bytes)));
  const auto& text = std::get<JsonText>(reply.body).text;
  if (!is_json_text(text)) {
    auto parsed = parse_json(text);
    std::string message = parsed ? std::string("invalid JSON text") : parsed.error().message;
    return run_callback_script(error, js_string_literal(message));
  }
  if (reply.is_error()) return run_callback_script(id, escape_js_line_separators(text));
  return run_callback_script(id, reply_value_js(text));
}

std::string decoder_error_script(std::string_view message) {
  return "console.error(" + js_string_literal(message) + ");";
}

}  // namespace quorva::bridge::protocol
