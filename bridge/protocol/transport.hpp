#pragma once
// Turning what either transport delivers into an Invocation, and the Invoke Key
// check that comes before any dispatch.
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bridge/protocol/invocation.hpp"
#include "bridge/protocol/origin_cache.hpp"
#include "platform/result.hpp"
#include "platform/web.hpp"

namespace quorva::bridge::protocol {

// --- Scheme transport ("ipc" URL scheme).

// An Invocation, or the response that ends the request at once (the preflight,
// 405, or 500 with the text of the first check that failed). Checks, in order:
// method; web view gone ("failed to acquire webview reference"); command from the
// path; content type ("unknown content type"); invoke-key header ("missing
// quorva-invoke-key header", "quorva-invoke-key header value must be a string");
// Origin ("missing Origin header", "Origin header value must be a string",
// "Origin header is not a valid URL"); callback id and error id ("missing
// quorva-callback header", "quorva-callback header value must be a string",
// "quorva-callback header value must be a numeric string", the same for
// quorva-error); body (the JSON parser's message, or "content type <media type>
// is not implemented").
using SchemeParse = std::variant<Invocation, platform::SchemeResponse>;

// Where a request comes from: the web view's Origin cache and the document it
// shows. Without a cache the Origin is parsed on every request.
struct RequestSource {
  OriginCache* origins = nullptr;
  std::uint64_t document = 0;
};

// The request is taken over: its headers and body move into the Invocation.
SchemeParse parse_scheme_request(platform::SchemeRequest request, std::string_view webview_label,
                                 bool webview_exists = true, RequestSource source = {});

// The request headers the scheme transport reads (the Invocation's headers are
// these, as far as the request has them): content type, invoke key, Origin,
// callback id, error id and the channel-fetch command's channel id.
const std::vector<std::string>& scheme_request_headers();

// How the "ipc" scheme is declared and served: a secure context, open to
// pages of every origin, called with fetch() (bodies in, headers out), with
// the headers above handed over.
platform::SchemeOptions ipc_scheme_options();

// The command named by a request address: its path without the first
// character, percent-decoded, ill-formed UTF-8 replaced by U+FFFD.
std::string command_from_uri(std::string_view uri);

// The lower-case "type/subtype" of a media type, or nothing when it does not parse.
std::optional<std::string> media_type_essence(std::string_view value);

// --- Message transport (script-message handler "ipc").

// Decodes a posted text into an Invocation; the page address is the posting
// frame's address. Error messages: the JSON parser's message; "invalid type:
// <found>, expected a message object"; "missing field `cmd`" (and `callback`,
// `error`, `payload`, `__QUORVA_INVOKE_KEY__`); "field `callback`: invalid
// value: integer `-1`, expected an unsigned 32-bit integer" and other field
// type messages; "invalid header `<name>` `<value>`"; "frame address is not a
// valid URL".
Result<Invocation> parse_message(std::string_view text, std::string_view frame_uri, std::string_view webview_label);

// --- Both transports: what to do with what arrived.

// No handler runs and no reply is sent; write `diagnostic` as one line to
// standard error. It shows neither key.
struct Discard {
  std::string diagnostic;
};
// A script to evaluate in the page that posted an undecodable message (console.error).
struct PageScript {
  std::string script;
};

// Parses, then checks the Invoke Key: an Invocation to dispatch, a response to
// send now, or a discard.
using SchemeAdmission = std::variant<Invocation, platform::SchemeResponse, Discard>;
SchemeAdmission admit_scheme_request(platform::SchemeRequest request, std::string_view webview_label,
                                     bool webview_exists, std::string_view invoke_key, RequestSource source = {});

using MessageAdmission = std::variant<Invocation, PageScript, Discard>;
MessageAdmission admit_message(std::string_view text, std::string_view frame_uri, std::string_view webview_label,
                               std::string_view invoke_key);

}  // namespace quorva::bridge::protocol
