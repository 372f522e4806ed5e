/*
 * Turns a link handed to the shell into an address under the start address's origin, or refuses it
 * with a reason. Checks on the raw text come first, then the link is cut down to what follows the
 * origin, whether it uses the shell's own scheme or is a web address. That rest is split into
 * path, query and fragment, percent-encoded by the rules of each part, and joined to the origin.
 * The result is parsed once more and compared with the start address, so that the joined text is
 * judged and not just its parts. Nothing is kept between calls.
 */
#include "app/join_link.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace quorva::app {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Expects a character that is_hex accepts. Setting bit 0x20 folds capitals to small letters: 'F'
// becomes 'f', which gives 5 + 10 = 15.
int hex_value(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c | 0x20) : c; }

// Only `text` is folded to lower case, so `prefix` must be given in lower case; a capital in it
// would never match.
bool iequals_prefix(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (lower(text[i]) != prefix[i]) return false;
  return true;
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
// C1 control characters (U+0080 to U+009F) count as controls.
struct Utf8Check {
  bool valid = true;
  bool c1_control = false;
};
// Decodes each sequence to its code point and compares that with the least value that needs so
// many bytes. C0 80 decodes to 0, below the two-byte minimum of 0x80, so it is refused as
// overlong. Empty text is valid.
Utf8Check check_utf8(std::string_view text) {
  Utf8Check out;
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t code = 0, minimum = 0;
    if ((b & 0xE0) == 0xC0) length = 2, code = b & 0x1F, minimum = 0x80;
    else if ((b & 0xF0) == 0xE0) length = 3, code = b & 0x0F, minimum = 0x800;
    else if ((b & 0xF8) == 0xF0) length = 4, code = b & 0x07, minimum = 0x10000;
    else return {false, false};
    // A sequence cut off by the end of the text is refused here, before the loop below would read
    // past it.
    if (i + length > text.size()) return {false, false};
    for (std::size_t k = 1; k < length; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return {false, false};
      code = (code << 6) | (c & 0x3F);
    }
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {false, false};
    if (code >= 0x80 && code <= 0x9F) out.c1_control = true;
    i += length;
  }
  return out;
}

// ASCII an address holds as it is in a path segment (RFC 3986 pchar less "@",
// which is refused there); the query and the fragment also hold "/", "?" and "@".
constexpr std::string_view kSegmentMarks = "-._~!$&'()*+,;=:";
bool plain_in_segment(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         kSegmentMarks.find(c) != std::string_view::npos;
}
bool plain_in_query(char c) { return plain_in_segment(c) || c == '/' || c == '?' || c == '@'; }

void append_encoded(std::string& out, char c) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  const auto b = static_cast<unsigned char>(c);
  out.push_back('%');
  out.push_back(kDigits[b >> 4]);
  out.push_back(kDigits[b & 0x0F]);
}

// Copies `part`, percent-encoding what `plain` does not allow and keeping
// valid escapes as they are. Nothing when an escape is malformed.
template <class Plain>
std::optional<std::string> encode(std::string_view part, Plain plain) {
  std::string out;
  for (std::size_t i = 0; i < part.size(); ++i) {
    const char c = part[i];
    if (c == '%') {
      // Both digits must lie inside this part: "%4" at its end is refused.
      if (i + 2 >= part.size() || !is_hex(part[i + 1]) || !is_hex(part[i + 2])) return std::nullopt;
      out.append(part.substr(i, 3));
      i += 2;
    } else if (plain(c)) {
      out.push_back(c);
    } else {
      append_encoded(out, c);
    }
  }
  return out;
}

// Leaves a malformed escape as it stands, but join_path calls it only once encode has accepted the
// same segment, so there each escape is decoded.
std::string percent_decode(std::string_view encoded) {
  std::string out;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%' && i + 2 < encoded.size() && is_hex(encoded[i + 1]) && is_hex(encoded[i + 2])) {
      out.push_back(static_cast<char>(hex_value(encoded[i + 1]) * 16 + hex_value(encoded[i + 2])));
      i += 2;
    } else {
      out.push_back(encoded[i]);
    }
  }
  return out;
}

bool is_control(unsigned char b) { return b < 0x20 || b == 0x7F; }

// The path of a join link, without its leading slashes: each segment checked,
// then encoded.
Result<std::string> join_path(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const auto end = path.find('/', start);
    const std::string_view segment = path.substr(start, end == std::string_view::npos ? path.npos : end - start);
    if (segment.find('@') != std::string_view::npos) return fail("an @ in the path");
    auto encoded = encode(segment, plain_in_segment);
    if (!encoded) return fail("malformed percent-encoding");
    // The decoded form serves the checks only; the output keeps its escapes. "%2e%2E" decodes to
    // ".." and is refused just like the plain dots.
    const std::string decoded = percent_decode(segment);
    for (char c : decoded)
      if (c == '/' || c == '\\' || is_control(static_cast<unsigned char>(c)))
        return fail("an encoded slash, backslash or control character in the path");
    if (decoded == "." || decoded == "..") return fail("a dot segment in the path");
    out += *encoded;
    // The last segment gets no slash after it. An empty path runs the loop once with an empty
    // segment and gives an empty result.
    if (end == std::string_view::npos) break;
    out.push_back('/');
    start = end + 1;
  }
  return out;
}

// "<path>[?query][#fragment]" of a link, as the address writes it after the origin's "/".
Result<std::string> join_rest(std::string_view rest) {
  std::optional<std::string_view> query, fragment;
  // The fragment is cut off first because a "?" after the "#" belongs to it: "a#b?c" has the
  // fragment "b?c" and no query.
  if (auto hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = rest.substr(hash + 1);
    rest = rest.substr(0, hash);
  }
  if (auto mark = rest.find('?'); mark != std::string_view::npos) {
    query = rest.substr(mark + 1);
    rest = rest.substr(0, mark);
  }
  auto out = join_path(rest);
  if (!out) return out;
  for (auto [part, separator] : {std::pair{query, '?'}, std::pair{fragment, '#'}}) {
    // An absent part is skipped, but an empty one still writes its separator, so "room?" stays
    // "room?".
    if (!part) continue;
    auto encoded = encode(*part, plain_in_query);
    if (!encoded) return fail("malformed percent-encoding");
    out->push_back(separator);
    *out += *encoded;
  }
  return out;
}

bool is_web_origin(const platform::Url& url) {
  return (url.scheme == "https" || url.scheme == "http") && url.has_authority && !url.host.empty();
}

}  // namespace

// The size test guards the index that follows it. The colon must come right after the name, so a
// longer scheme that merely begins with it does not match.
bool has_join_link_scheme(std::string_view text) {
  return iequals_prefix(text, kJoinLinkScheme) && text.size() > kJoinLinkScheme.size() &&
         text[kJoinLinkScheme.size()] == ':';
}

Result<std::string> map_join_link(std::string_view link, const platform::Url& start) {
  if (!is_web_origin(start)) return fail("join links need a start address on http or https");
  if (link.size() > kJoinLinkMaxBytes) return fail("longer than 2048 bytes");
  const auto utf8 = check_utf8(link);
  if (!utf8.valid) return fail("not valid UTF-8");
  for (char c : link)
    if (is_control(static_cast<unsigned char>(c)) || c == ' ') return fail("holds a control character or a space");
  // The byte loop above cannot see these: U+0085 is C2 85 in UTF-8, and neither byte is below 0x20
  // or equal to 0x7F.
  if (utf8.c1_control) return fail("holds a control character or a space");
  if (link.find('\\') != std::string_view::npos) return fail("holds a backslash");

  const std::string origin = start.origin();
  std::string_view rest;
  // Storage for the web-address case: `rest` becomes a view into it, so it must live until
  // join_rest has run.
  std::string own_rest;
  if (has_join_link_scheme(link)) {
    rest = link.substr(kJoinLinkScheme.size() + 1);
  } else {
    auto url = platform::parse_url(link);
    if (!url || !is_web_origin(*url)) return fail("not a quorva-meet link");
    if (url->origin() != origin) return fail("an address of another origin");
    if (!url->username.empty() || !url->password.empty()) return fail("holds a user name");
    own_rest = url->path;
    if (url->query) own_rest += "?" + *url->query;
    if (url->fragment) own_rest += "#" + *url->fragment;
    rest = own_rest;
  }
  auto joined = join_rest(rest);
  if (!joined) return std::unexpected(joined.error());
  // The slash ends the host or port; without it the joined text would run on into them.
  std::string address = origin + "/" + *joined;
  // Encoding may lengthen it: what it opens is held to the same bound as a link.
  if (address.size() > kJoinLinkMaxBytes) return fail("opens an address longer than 2048 bytes");

  // The joined address, parsed again, must name the start origin and nothing more.
  auto parsed = platform::parse_url(address);
  if (!parsed || parsed->origin() != origin || parsed->scheme != start.scheme || !parsed->username.empty() ||
      !parsed->password.empty())
    return fail("leaves the start origin");
  return address;
}

}  // namespace quorva::app
