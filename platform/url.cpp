/*
 * Splits an absolute URL into parts, joins them back into text and compares origins. The parser
 * takes the scheme off the front, fragment and query off the end, then the authority; what remains
 * is the path. A port equal to the scheme's default is dropped on the way, so effective_port looks
 * it up again from the same table. Percent escapes stay as written.
 */
#include "platform/url.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace quorva::platform {
namespace {

struct SpecialScheme {
  std::string_view name;
  std::uint16_t port;
};
constexpr std::array<SpecialScheme, 6> kSpecialSchemes{{
    {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}, {"ftp", 21}, {"file", 0},
}};

// Matches exactly, so the scheme must already be lower case, as parse_url leaves it. Null means a
// scheme outside the table, which has no default port and may lack a host.
const SpecialScheme* special(std::string_view scheme) {
  for (const auto& s : kSpecialSchemes)
    if (s.name == scheme) return &s;
  return nullptr;
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
// Control characters, space and DEL never appear unencoded in an address.
bool is_forbidden(char c) {
  // Where char is signed, bytes from 0x80 up would be negative and count as control characters
  // without this cast.
  auto u = static_cast<unsigned char>(c);
  return u <= 0x20 || u == 0x7f;
}
bool is_forbidden_host(char c) {
  constexpr std::string_view bad = "#%/:<>?@[\\]^|\"'`{}";
  return is_forbidden(c) || bad.find(c) != std::string_view::npos;
}

}  // namespace

std::uint16_t Url::effective_port() const {
  if (port) return *port;
  const auto* s = special(scheme);
  return s ? s->port : 0;
}

std::string Url::origin() const {
  std::string out = scheme;
  out.append("://").append(host);
  if (port) out += ":" + std::to_string(*port);
  return out;
}

std::string Url::to_string() const {
  std::string out = scheme;
  out.push_back(':');
  if (has_authority) {
    out += "//";
    if (!username.empty() || !password.empty()) {
      out += username;
      if (!password.empty()) out += ":" + password;
      out += "@";
    }
    out += host;
    if (port) out += ":" + std::to_string(*port);
  }
  out += path;
  // A query that is present but empty keeps its "?", unlike an absent one.
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

Result<Url> parse_url(std::string_view text) {
  Url url;
  if (text.empty() || !is_alpha(text.front())) return fail("relative URL without a base");
  std::size_t colon = 0;
  // A slash before the first colon, as in "a/b:c", marks the text as relative.
  while (colon < text.size() && text[colon] != ':') {
    char c = text[colon];
    if (!(is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.')) return fail("relative URL without a base");
    ++colon;
  }
  if (colon == text.size()) return fail("relative URL without a base");
  for (char c : text.substr(0, colon)) url.scheme += lower(c);
  std::string_view rest = text.substr(colon + 1);
  if (std::any_of(rest.begin(), rest.end(), is_forbidden)) return fail("invalid character in URL");

  // The fragment goes first because a "?" after "#" belongs to it: "x:p?a#b?c" has query "a" and
  // fragment "b?c".
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  if (auto q = rest.find('?'); q != std::string_view::npos) {
    url.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  const auto* sp = special(url.scheme);
  if (rest.starts_with("//")) {
    url.has_authority = true;
    rest.remove_prefix(2);
    auto end = rest.find('/');
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    // The last "@" ends the user info and its first colon ends the name, so "u:p:q@h" gives
    // password "p:q" and host "h".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view userinfo = authority.substr(0, at);
      authority = authority.substr(at + 1);
      auto c = userinfo.find(':');
      url.username = std::string(userinfo.substr(0, c));
      if (c != std::string_view::npos) url.password = std::string(userinfo.substr(c + 1));
    }
    std::string_view host = authority, port;
    // Colons inside brackets are part of the address, so the port is sought only after "]":
    // "[::1]:8080" gives host "[::1]" and port 8080.
    if (authority.starts_with('[')) {
      auto close = authority.find(']');
      if (close == std::string_view::npos) return fail("invalid domain character");
      host = authority.substr(0, close + 1);
      std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after.front() != ':') return fail("invalid domain character");
        port = after.substr(1);
      }
      for (char c : host.substr(1, host.size() - 2))
        if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')) return fail("invalid domain character");
    } else if (auto c = authority.rfind(':'); c != std::string_view::npos) {
      host = authority.substr(0, c);
      port = authority.substr(c + 1);
    }
    // The split took the last colon, so an earlier one is still in the host and fails here, as in
    // "a:b:80".
    if (!host.starts_with('[') && std::any_of(host.begin(), host.end(), is_forbidden_host))
      return fail("invalid domain character");
    if (host.empty() && sp && url.scheme != "file") return fail("empty host");
    for (char c : host) url.host += lower(c);
    if (!port.empty()) {
      // Five digits at most keep std::stoul from overflowing or throwing; 65536 then fails the
      // range test.
      if (port.size() > 5 || !std::all_of(port.begin(), port.end(), is_digit)) return fail("invalid port number");
      unsigned long value = std::stoul(std::string(port));
      if (value > 65535) return fail("invalid port number");
      if (!sp || value != sp->port) url.port = static_cast<std::uint16_t>(value);
    }
    if (!rest.empty() && rest.front() != '/') return fail("invalid character in URL");
  } else if (sp && url.scheme != "file") {
    return fail("empty host");
  }
  url.path = std::string(rest);
  if (url.path.empty() && url.has_authority && sp) url.path = "/";
  return url;
}

bool same_document_origin(std::string_view sender, std::string_view shown) {
  auto from = parse_url(sender);
  auto now = parse_url(shown);
  if (!from || !now || from->scheme != now->scheme) return false;
  // Without hosts there is no origin to compare, so the whole addresses must match:
  // "about:blank#a" matches "about:blank", but two different file paths do not. A host on one side
  // only never matches.
  if (from->host.empty() || now->host.empty()) {
    if (!from->host.empty() || !now->host.empty()) return false;
    from->fragment.reset();
    now->fragment.reset();
    return *from == *now;
  }
  return from->host == now->host && from->effective_port() == now->effective_port();
}

}  // namespace quorva::platform
