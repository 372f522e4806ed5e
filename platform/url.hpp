#pragma once
// Absolute URL parsing (scheme, authority, path, query, fragment).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace quorva::platform {

struct Url {
  std::string scheme;  // lower case, without ':'
  std::string username;
  std::string password;
  std::string host;    // lower case; "[...]" for IPv6; empty when there is no authority
  std::optional<std::uint16_t> port;  // absent when not given or equal to the scheme's default
  bool has_authority = false;
  std::string path;    // "/" at least for http, https, ws, wss
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // The port that connections use: the explicit one, else the scheme's default (0 if none).
  std::uint16_t effective_port() const;
  // scheme "://" host [":" port]
  std::string origin() const;
  std::string to_string() const;
  friend bool operator==(const Url&, const Url&) = default;
};

// Parses an absolute URL. Errors: "relative URL without a base", "invalid scheme",
// "empty host", "invalid domain character", "invalid port number",
// "invalid character in URL".
Result<Url> parse_url(std::string_view text);

// Whether a message of the document at `sender` may speak for the page shown at
// `shown`: the same origin, or, for documents without a host (an opaque origin,
// such as the shell's error page), the same address but for its fragment.
bool same_document_origin(std::string_view sender, std::string_view shown);

}  // namespace quorva::platform
