/*
 * Turns a scheme request or a posted message into an Invocation and lets it through only when its
 * invoke key is accepted. The two `admit_` functions are the entry points: each runs its
 * transport's parser, answers a parse failure in its own way (a response or a page script), and
 * compares the key only on a completely parsed Invocation. Both parsers stop at the first failing
 * check, so the order of checks decides which error text is reported. The token and whitespace
 * helpers consume a view from its front, and `media_type_essence` is built on them.
 */
#include "bridge/protocol/transport.hpp"

#include "bridge/protocol/invoke_key.hpp"
#include "bridge/protocol/json.hpp"
#include "bridge/protocol/names.hpp"
#include "bridge/protocol/reply.hpp"
#include "bridge/protocol/text.hpp"

namespace quorva::bridge::protocol {
namespace {

bool is_ows(char c) { return c == ' ' || c == '\t'; }

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Cuts the longest run of token characters off the front of `rest`. The result is empty when
// `rest` is empty or starts with another character, which `media_type_essence` treats as a syntax
// error.
std::string_view take_token(std::string_view& rest) {
  std::size_t n = 0;
  while (n < rest.size() && is_token_char(rest[n])) ++n;
  auto token = rest.substr(0, n);
  rest.remove_prefix(n);
  return token;
}

void skip_ows(std::string_view& rest) {
  while (!rest.empty() && is_ows(rest.front())) rest.remove_prefix(1);
}

// Changes ASCII letters only, independent of the locale; other bytes stay as they are.
std::string to_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// A header that must be present and written in visible ASCII.
Result<std::string_view> text_header(const platform::Headers& headers, std::string_view name) {
  const std::string* value = find_header(headers, name);
  if (value == nullptr) return fail("missing " + std::string(name) + " header");
  if (!is_visible_ascii(*value)) return fail(std::string(name) + " header value must be a string");
  // The view points into the string held by `headers`, so it is valid only while that header stays
  // in place. `parse_post` therefore copies the key before it moves the headers away.
  return std::string_view(*value);
}

// Two failures have different texts: bytes outside visible ASCII give "must be a string", while
// visible text that is no number gives "must be a numeric string". So "+7" yields 7, and "7a" or
// "4294967296" (one past the 32-bit range) gives the numeric error.
Result<std::uint32_t> id_header(const platform::Headers& headers, std::string_view name) {
  auto text = text_header(headers, name);
  if (!text) return std::unexpected(text.error());
  auto id = parse_u32_decimal(*text);
  if (!id) return fail(std::string(name) + " header value must be a numeric string");
  return *id;
}

// Moves the body, its failure text and the headers out of `request`, so the caller must not use
// those afterwards.
Result<Invocation> parse_post(platform::SchemeRequest& request, std::string_view webview_label,
                              RequestSource source) {
  Invocation invocation;
  invocation.webview_label = std::string(webview_label);
  invocation.command = command_from_uri(request.uri);

  // A header that is absent or not visible ASCII leaves both defaults, so the body counts as raw
  // bytes. The two strings serve different ends: for " Text/HTML; a=b " `content_type` becomes
  // "text/html" for comparing, and `content_type_text` becomes "Text/HTML; a=b" for the error
  // message.
  std::string content_type(kBytesMediaType);
  std::string content_type_text(kBytesMediaType);
  if (const std::string* value = find_header(request.headers, kContentTypeHeader);
      value != nullptr && is_visible_ascii(*value)) {
    auto essence = media_type_essence(*value);
    if (!essence) return fail(std::string(kUnknownContentTypeText));
    content_type = *essence;
    std::string_view shown(*value);
    skip_ows(shown);
    while (!shown.empty() && is_ows(shown.back())) shown.remove_suffix(1);
    content_type_text = std::string(shown);
  }

  auto key = text_header(request.headers, kInvokeKeyHeader);
  if (!key) return std::unexpected(key.error());
  invocation.invoke_key = std::string(*key);

  const std::string* origin = find_header(request.headers, kOriginHeader);
  if (origin == nullptr) return fail(std::string(kMissingOriginText));
  if (!is_visible_ascii(*origin)) return fail(std::string(kOriginNotStringText));
  // The cache hands out a pointer to a const address, so that address is copied; the one parsed
  // here belongs to this call and can be moved.
  if (source.origins != nullptr) {
    const platform::Url* address = source.origins->parse(*origin, source.document);
    if (address == nullptr) return fail(std::string(kOriginNotUrlText));
    invocation.page_address = *address;
  } else {
    auto address = platform::parse_url(*origin);
    if (!address) return fail(std::string(kOriginNotUrlText));
    invocation.page_address = std::move(*address);
  }

  auto callback = id_header(request.headers, kCallbackHeader);
  if (!callback) return std::unexpected(callback.error());
  invocation.callback = *callback;
  auto error = id_header(request.headers, kErrorHeader);
  if (!error) return std::unexpected(error.error());
  invocation.error = *error;

  // The web view could not hand the body over: its reason is the answer.
  if (!request.body_failure.empty()) return fail(std::move(request.body_failure));
  // Only the essence is compared, so letter case and parameters such as a charset do not affect
  // how the body is read.
  if (content_type == kBytesMediaType) {
    invocation.body = std::move(request.body);
  } else if (content_type == kJsonMediaType) {
    std::string_view text(reinterpret_cast<const char*>(request.body.data()), request.body.size());
    // An empty body, and the "{}" of a call without arguments, need no parser.
    if (text.empty() || is_empty_object_text(text)) {
      invocation.body = nlohmann::json::object();
    } else {
      auto parsed = parse_json(text, invocation.duplicate_members);
      if (!parsed) return std::unexpected(parsed.error());
      invocation.body = std::move(*parsed);
    }
  } else {
    return fail("content type " + content_type_text + " is not implemented");
  }

  // Must stay last: the lookups above return pointers and views into these headers.
  invocation.headers = std::move(request.headers);
  return invocation;
}

std::string field_error(std::string_view field, const std::string& message) {
  return "field `" + std::string(field) + "`: " + message;
}

// The pointer refers into `object` and lives no longer than it does. A member that is present with
// the value null counts as found, so a null payload is accepted.
Result<const nlohmann::json*> required_member(const nlohmann::json& object, std::string_view name) {
  auto it = object.find(name);
  if (it == object.end()) return fail("missing field `" + std::string(name) + "`");
  return &*it;
}

// A missing member keeps its own message; only a value that fails to decode gets the field name
// put in front.
template <class T>
Result<T> required_field(const nlohmann::json& object, std::string_view name) {
  auto member = required_member(object, name);
  if (!member) return std::unexpected(member.error());
  auto value = decode_json<T>(**member);
  if (!value) return fail(field_error(name, value.error().message));
  return value;
}

// Absent or null `options` or `headers` mean no headers at all. One bad entry fails the whole
// message instead of being skipped.
Result<platform::Headers> message_headers(const nlohmann::json& message) {
  platform::Headers headers;
  auto options = message.find("options");
  if (options == message.end() || options->is_null()) return headers;
  if (!options->is_object()) return fail(field_error("options", invalid_type(*options, "an object")));
  // Only the type is checked here. Unlike `options` and `headers`, a null is refused when the
  // member is present.
  if (auto blocked = options->find("customProtocolIpcBlocked"); blocked != options->end() && !blocked->is_boolean())
    return fail(field_error("options.customProtocolIpcBlocked", invalid_type(*blocked, "a boolean")));
  auto members = options->find("headers");
  if (members == options->end() || members->is_null()) return headers;
  if (!members->is_object()) return fail(field_error("options.headers", invalid_type(*members, "an object")));
  for (const auto& [name, value] : members->items()) {
    if (!value.is_string())
      return fail(field_error("options.headers." + name, invalid_type(value, "a string")));
    const auto& text = value.get_ref<const std::string&>();
    // A JSON member name can be any string, so it has to be held to HTTP header rules here: "a b"
    // fails because a space is no token character.
    if (!is_header_name(name) || !is_header_value(text)) return fail("invalid header `" + name + "` `" + text + "`");
    headers.emplace_back(name, text);
  }
  return headers;
}

}  // namespace

// Cuts the address first and decodes last, so an escaped delimiter stays part of the name:
// "/a%3Fb?c" loses "?c", then the leading "/", and decodes to "a?b". A colon ends a scheme only
// when no slash comes before it, so "/a:b" gives "a:b".
std::string command_from_uri(std::string_view uri) {
  std::string_view rest = uri;
  if (auto colon = rest.find(':'); colon != std::string_view::npos && rest.substr(0, colon).find('/') == std::string_view::npos) {
    rest.remove_prefix(colon + 1);
    if (rest.starts_with("//")) {
      rest.remove_prefix(2);
      // Without a path, query or fragment the search returns `npos`; the minimum limits the cut to
      // what is left, as removing more than the size is undefined.
      rest.remove_prefix(std::min(rest.size(), rest.find_first_of("/?#")));
    }
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  if (!rest.empty()) rest.remove_prefix(1);
  return utf8_lossy(percent_decode(rest));
}

std::optional<std::string> media_type_essence(std::string_view value) {
  std::string_view rest = value;
  skip_ows(rest);
  auto type = take_token(rest);
  if (type.empty() || rest.empty() || rest.front() != '/') return std::nullopt;
  rest.remove_prefix(1);
  auto subtype = take_token(rest);
  if (subtype.empty()) return std::nullopt;
  // Each round starts just after the subtype or a complete parameter. Parameters are checked for
  // syntax but not returned; a malformed one rejects the whole value.
  for (;;) {
    skip_ows(rest);
    if (rest.empty()) break;
    if (rest.front() != ';') return std::nullopt;
    rest.remove_prefix(1);
    skip_ows(rest);
    // Empty parameters are allowed, so "a/b;;" still gives "a/b".
    if (rest.empty() || rest.front() == ';') continue;
    // No space may stand before "=": in "a/b; c =d" the token "c" is followed by a space, and the
    // value is refused.
    if (take_token(rest).empty() || rest.empty() || rest.front() != '=') return std::nullopt;
    rest.remove_prefix(1);
    if (!rest.empty() && rest.front() == '"') {
      rest.remove_prefix(1);
      bool closed = false;
      while (!rest.empty()) {
        char c = rest.front();
        rest.remove_prefix(1);
        // A backslash takes the next character with it, so an escaped quote does not end the
        // string; a backslash at the very end is an error.
        if (c == '\\') {
          if (rest.empty()) return std::nullopt;
          rest.remove_prefix(1);
        } else if (c == '"') {
          closed = true;
          break;
        }
      }
      if (!closed) return std::nullopt;
    } else if (take_token(rest).empty()) {
      return std::nullopt;
    }
  }
  return to_lower(type) + "/" + to_lower(subtype);
}

// Built once, on the first call, and kept until the program ends, so the reference stays valid for
// callers.
const std::vector<std::string>& scheme_request_headers() {
  static const std::vector<std::string> names{std::string(kContentTypeHeader), std::string(kInvokeKeyHeader),
                                              std::string(kOriginHeader),      std::string(kCallbackHeader),
                                              std::string(kErrorHeader),       std::string(kChannelIdHeader)};
  return names;
}

platform::SchemeOptions ipc_scheme_options() {
  return {.secure = true, .cors_enabled = true, .request_headers = scheme_request_headers(), .page_calls = true};
}

SchemeParse parse_scheme_request(platform::SchemeRequest request, std::string_view webview_label,
                                 bool webview_exists, RequestSource source) {
  // The method is settled before the web view is considered, so a preflight is answered even when
  // the web view is gone.
  if (request.method == "OPTIONS") return preflight_response();
  if (request.method != "POST") return method_not_allowed_response();
  if (!webview_exists) return failure_response(kWebviewGoneText);
  auto invocation = parse_post(request, webview_label, source);
  if (!invocation) return failure_response(invocation.error().message);
  return std::move(*invocation);
}

Result<Invocation> parse_message(std::string_view text, std::string_view frame_uri, std::string_view webview_label) {
  std::vector<std::string> duplicates;
  auto parsed = parse_json(text, duplicates);
  if (!parsed) return std::unexpected(parsed.error());
  const nlohmann::json& message = *parsed;
  if (!message.is_object()) return fail(invalid_type(message, "a message object"));

  Invocation invocation;
  invocation.webview_label = std::string(webview_label);
  auto cmd = required_field<std::string>(message, "cmd");
  if (!cmd) return std::unexpected(cmd.error());
  invocation.command = std::move(*cmd);
  auto callback = required_field<std::uint32_t>(message, "callback");
  if (!callback) return std::unexpected(callback.error());
  invocation.callback = *callback;
  auto error = required_field<std::uint32_t>(message, "error");
  if (!error) return std::unexpected(error.error());
  invocation.error = *error;
  auto payload = required_member(message, "payload");
  if (!payload) return std::unexpected(payload.error());
  // Copied, not moved, because `message` is a const view of the parsed document and is read again
  // below.
  invocation.body = **payload;
  // Repeated members inside the payload, relative to it.
  constexpr std::string_view kPayload = "/payload/";
  // Keeps the slash that ends the prefix: "/payload/a/b" is cut at index 8 and becomes "/a/b". The
  // prefix's final slash also leaves out a repeated "payload" itself and members such as
  // "/payloads/x".
  for (auto& pointer : duplicates)
    if (std::string_view(pointer).starts_with(kPayload)) invocation.duplicate_members.push_back(pointer.substr(kPayload.size() - 1));
  auto headers = message_headers(message);
  if (!headers) return std::unexpected(headers.error());
  invocation.headers = std::move(*headers);
  auto key = required_field<std::string>(message, kInvokeKeyField);
  if (!key) return std::unexpected(key.error());
  invocation.invoke_key = std::move(*key);

  // The page address comes from the caller's `frame_uri`; nothing in the posted text can set it.
  auto address = platform::parse_url(frame_uri);
  if (!address) return fail("frame address is not a valid URL");
  invocation.page_address = std::move(*address);
  return invocation;
}

SchemeAdmission admit_scheme_request(platform::SchemeRequest request, std::string_view webview_label,
                                     bool webview_exists, std::string_view invoke_key, RequestSource source) {
  auto parsed = parse_scheme_request(std::move(request), webview_label, webview_exists, source);
  // A response ends the request here, so the `std::get` below finds an Invocation. The diagnostic
  // for a wrong key is made from the label alone.
  if (auto* response = std::get_if<platform::SchemeResponse>(&parsed)) return std::move(*response);
  auto& invocation = std::get<Invocation>(parsed);
  if (check_invoke_key(invocation.invoke_key, invoke_key) != KeyCheck::accepted)
    return Discard{wrong_invoke_key_line(webview_label)};
  return std::move(invocation);
}

MessageAdmission admit_message(std::string_view text, std::string_view frame_uri, std::string_view webview_label,
                               std::string_view invoke_key) {
  auto invocation = parse_message(text, frame_uri, webview_label);
  // The decoder's message goes back as a script to run in the page, where the scheme transport
  // would send a response.
  if (!invocation) return PageScript{decoder_error_script(invocation.error().message)};
  if (check_invoke_key(invocation->invoke_key, invoke_key) != KeyCheck::accepted)
    return Discard{wrong_invoke_key_line(webview_label)};
  return std::move(*invocation);
}

}  // namespace quorva::bridge::protocol
