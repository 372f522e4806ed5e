/*
 * Turns a Reply into the form its transport takes: a scheme response, a runCallback script, or the
 * JSON answer [id, value]. Byte strings stay raw in a response but become a JSON array in a script
 * or an answer. Script values pass through append_escaped(), and large success values are wrapped
 * in a JSON.parse call. On the script and answer paths, a success text that is not JSON is
 * replaced by its parse message under the error id. Apart from the reply headers, which are built
 * once, no state is kept between calls.
 */
#include "bridge/protocol/reply.hpp"

#include <array>

#include "bridge/protocol/json.hpp"
#include "bridge/protocol/names.hpp"
#include "bridge/protocol/swar.hpp"
#include "bridge/protocol/text.hpp"

namespace quorva::bridge::protocol {
namespace {

platform::Bytes to_bytes(std::string_view text) { return platform::Bytes(text.begin(), text.end()); }

// The outcome header must be exposed by name, since a cross-origin page can otherwise read only a
// few standard response headers.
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
  // A byte takes at most three digits and a comma, so this bound is never exceeded: two bytes 0
  // and 255 reserve 10 characters and use 7 for [0,255]. No bytes give [].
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

// Appends `text` with every U+2028 and U+2029 (E2 80 A8 / E2 80 A9 in UTF-8)
// written as an escape, copying the runs between them whole. When `quoted` it
// also escapes what a single-quoted script string literal needs: backslashes,
// single quotes, and line feeds and carriage returns (JSON whitespace may hold them).
void append_escaped(std::string& out, std::string_view text, bool quoted) {
  // Only the lead byte E2 is looked up; the two bytes after it are checked in the loop below.
  static constexpr auto kSpecial = [] {
    std::array<bool, 256> table{};
    table[0xE2] = true;
    return table;
  }();
  static constexpr auto kQuotedSpecial = [] {
    std::array<bool, 256> table{};
    for (char c : {'\\', '\'', '\n', '\r', '\xE2'}) table[static_cast<unsigned char>(c)] = true;
    return table;
  }();
  const auto& special = quoted ? kQuotedSpecial : kSpecial;
  // Eight bytes a step over runs that hold none of the special bytes.
  auto plain = [quoted](std::uint64_t v) {
    std::uint64_t hit = swar::any_equal(v, 0xE2);
    if (quoted) hit |= swar::any_equal(v, '\\') | swar::any_equal(v, '\'') | swar::any_equal(v, '\n') |
                       swar::any_equal(v, '\r');
    return hit == 0;
  };
  const char* data = text.data();
  // Bytes from `copied` up to `i` are scanned but not yet written; they are appended in one piece
  // when an escape or the end is reached.
  std::size_t size = text.size(), copied = 0, i = 0;
  while (i < size) {
    while (size - i >= 8 && plain(swar::load(data + i))) i += 8;
    if (i >= size) break;
    auto c = static_cast<unsigned char>(data[i]);
    if (!special[c]) {
      ++i;
      continue;
    }
    std::string_view escape;
    std::size_t skip = 1;
    if (c == 0xE2) {
      // E2 also starts other characters, such as the euro sign (E2 82 AC). Those, and a sequence
      // cut off by the end of the text, stay in the run unchanged. The size test comes first so
      // that nothing past the end is read.
      if (i + 2 >= size || data[i + 1] != '\x80' || (data[i + 2] != '\xA8' && data[i + 2] != '\xA9')) {
        ++i;
        continue;
      }
      escape = data[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      skip = 3;
    } else {
      escape = c == '\\' ? "\\\\" : c == '\'' ? "\\'" : c == '\n' ? "\\n" : "\\r";
    }
    out.append(data + copied, i - copied);
    out += escape;
    i += skip;
    copied = i;
  }
  out.append(data + copied, size - copied);
}

constexpr std::string_view kJsonParseOpen = "JSON.parse('";
constexpr std::string_view kJsonParseClose = "')";

bool wants_json_parse(std::string_view json_text) {
  // The size test also guarantees that front() has a character to read. A text of exactly 10240
  // bytes, a long string, or one that starts with whitespace stays plain.
  return json_text.size() > kJsonParseThreshold && (json_text.front() == '{' || json_text.front() == '[');
}

// Appends the value expression of a success reply: the JSON.parse form when it
// applies and stays below the literal limit, else the plain text.
void append_reply_value(std::string& out, std::string_view json_text) {
  if (wants_json_parse(json_text)) {
    std::size_t start = out.size();
    out += kJsonParseOpen;
    append_escaped(out, json_text, true);
    out += kJsonParseClose;
    // The measured length includes the 14 characters of the JSON.parse wrapper, so the literal
    // itself is shorter still.
    if (out.size() - start < kMaxScriptStringLiteral) return;
    // Cuts back to `start` only, because the caller's opening of the script is already in the
    // buffer.
    out.resize(start);
  }
  append_escaped(out, json_text, false);
}

// runCallback(id, <value>) built in one buffer reserved for the value's size.
template <typename AppendValue>
std::string callback_script(std::uint32_t id, std::size_t value_size, AppendValue append_value) {
  std::string out;
  // A sixteenth of the value is spare room for escapes, 1000 bytes for a value of 16000; more
  // escapes than that only make the string grow. The 64 covers the fixed text around the value and
  // an id of up to ten digits.
  out.reserve(value_size + value_size / 16 + kBridgeGlobal.size() + 64);
  out += "window[\"";
  out += kBridgeGlobal;
  out += "\"].runCallback(";
  out += std::to_string(id);
  out += ", ";
  append_value(out);
  out += ");";
  return out;
}

}  // namespace

Reply Reply::ok(const nlohmann::json& value) { return Reply{Outcome::success, JsonText{to_json_text(value)}}; }
// The text is not checked here: reply_script() and reply_answer() check it, while reply_response()
// sends it as it stands.
Reply Reply::ok_text(std::string json_text) { return Reply{Outcome::success, JsonText{std::move(json_text)}}; }
Reply Reply::ok_bytes(platform::Bytes bytes) { return Reply{Outcome::success, std::move(bytes)}; }
Reply Reply::error(std::string_view message) {
  return Reply{Outcome::error, JsonText{to_json_text(nlohmann::json(std::string(message)))}};
}
Reply Reply::error_value(const nlohmann::json& value) { return Reply{Outcome::error, JsonText{to_json_text(value)}}; }

platform::SchemeResponse preflight_response() {
  auto response = base_response(200);
  // The bridge's own request headers make the browser ask first. POST needs no allow-methods
  // header, being one of the methods CORS always permits.
  response.headers.emplace_back("access-control-allow-headers", "*");
  return response;
}

platform::SchemeResponse method_not_allowed_response() {
  auto response = base_response(405);
  response.headers.emplace_back("content-type", std::string(kTextMediaType));
  response.body = to_bytes(kMethodNotAllowedText);
  return response;
}

// Carries no outcome header, unlike the responses of reply_response().
platform::SchemeResponse failure_response(std::string_view text) {
  auto response = base_response(500);
  response.headers.emplace_back("content-type", std::string(kTextMediaType));
  response.body = to_bytes(text);
  return response;
}

namespace {

// The headers of a reply, by its body's form and outcome, built once.
const platform::Headers& reply_headers(bool json, bool error) {
  static const auto make = [](std::string_view type, std::string_view outcome) {
    platform::Headers headers = base_response(200).headers;
    headers.emplace_back("content-type", std::string(type));
    headers.emplace_back(std::string(kOutcomeHeader), std::string(outcome));
    return headers;
  };
  // Indexed by [json][error], so forms[1][0] holds the headers of a successful JSON reply.
  // Initialisation of a local static is thread-safe, so replies may be made on several threads.
  static const platform::Headers forms[2][2] = {
      {make(kBytesMediaType, kOutcomeOk), make(kBytesMediaType, kOutcomeError)},
      {make(kJsonMediaType, kOutcomeOk), make(kJsonMediaType, kOutcomeError)},
  };
  return forms[json ? 1 : 0][error ? 1 : 0];
}

}  // namespace

// An error reply also has status 200; only the outcome header tells it from a success. Taking the
// reply by value lets a byte body be moved out instead of copied.
platform::SchemeResponse reply_response(Reply reply) {
  platform::SchemeResponse response;
  response.status = 200;
  const bool json = std::holds_alternative<JsonText>(reply.body);
  response.headers = reply_headers(json, reply.is_error());
  if (json) {
    const std::string& text = std::get<JsonText>(reply.body).text;
    response.body.assign(text.begin(), text.end());
  } else {
    response.body = std::move(std::get<platform::Bytes>(reply.body));
  }
  return response;
}

// `value_js` goes in unchanged, so the caller must pass a complete, already escaped script
// expression.
std::string run_callback_script(std::uint32_t id, std::string_view value_js) {
  return callback_script(id, value_js.size(), [&](std::string& out) { out += value_js; });
}

std::string reply_value_js(std::string_view json_text) {
  std::string out;
  out.reserve(json_text.size() + json_text.size() / 16 + 16);
  append_reply_value(out, json_text);
  return out;
}

std::string reply_script(const Reply& reply, std::uint32_t callback, std::uint32_t error) {
  std::uint32_t id = reply.is_error() ? error : callback;
  if (const auto* bytes = std::get_if<platform::Bytes>(&reply.body)) {
    // The array text, not the byte count, decides on the JSON.parse form: 4000 bytes of three
    // digits each give 16001 characters and use it.
    std::string array = bytes_to_json_array(*bytes);
    return callback_script(id, array.size(), [&](std::string& out) { append_reply_value(out, array); });
  }
  const auto& text = std::get<JsonText>(reply.body).text;
  // The text becomes part of the script's source, where anything but JSON could break the whole
  // call and leave the page without a reply. parse_json() runs only after a failed check, to get
  // the message; the fixed text covers the case where it accepts what the check refused.
  if (!is_json_text(text)) {
    auto parsed = parse_json(text);
    std::string message = parsed ? std::string("invalid JSON text") : parsed.error().message;
    return run_callback_script(error, js_string_literal(message));
  }
  // Error texts are written plainly whatever their length.
  if (reply.is_error())
    return callback_script(id, text.size(), [&](std::string& out) { append_escaped(out, text, false); });
  return callback_script(id, text.size(), [&](std::string& out) { append_reply_value(out, text); });
}

std::optional<std::string> reply_answer(const Reply& reply, std::uint32_t callback, std::uint32_t error) {
  std::uint32_t id = reply.is_error() ? error : callback;
  std::string value;
  if (const auto* bytes = std::get_if<platform::Bytes>(&reply.body)) {
    // Each byte takes two to four characters of the array text.
    if (bytes->size() * 2 > kJsonParseThreshold) return std::nullopt;
    value = bytes_to_json_array(*bytes);
  } else {
    const auto& text = std::get<JsonText>(reply.body).text;
    if (text.size() > kJsonParseThreshold) return std::nullopt;
    if (!reply.is_error() && !is_json_text(text)) {
      auto parsed = parse_json(text);
      // The success has turned into a failure, so the id chosen above no longer fits.
      id = error;
      // The answer is JSON and not script, so the message is quoted as a JSON string.
      value = to_json_text(nlohmann::json(parsed ? std::string("invalid JSON text") : parsed.error().message));
    } else {
      value = text;
    }
  }
  // Catches what the early tests let through: 5120 zero bytes pass, as 5120 * 2 is not above
  // 10240, but their array text has 10241 characters.
  if (value.size() > kJsonParseThreshold) return std::nullopt;
  std::string out;
  // Brackets, comma and an id of up to ten digits need at most 13 more characters. Id 7 with the
  // value true gives [7,true].
  out.reserve(value.size() + 16);
  out += '[';
  out += std::to_string(id);
  out += ',';
  out += value;
  out += ']';
  return out;
}

std::string decoder_error_script(std::string_view message) {
  return "console.error(" + js_string_literal(message) + ");";
}

}  // namespace quorva::bridge::protocol
