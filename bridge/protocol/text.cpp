/*
 * Checks and converts the small pieces of text that the protocol passes around, byte by byte, with
 * no locale and no shared state. Lookups and checks report bad input as null, false or nullopt,
 * while the decoders yield text in any case, keeping or replacing what they cannot read. A
 * JavaScript literal is built in two steps: a JSON dump, then a rewrite of the two line separators
 * that the dump leaves raw.
 */
#include "bridge/protocol/text.hpp"

#include <nlohmann/json.hpp>

namespace quorva::bridge::protocol {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_tchar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

// The pointer leads into `headers`, so it holds only while that container is neither changed nor
// destroyed.
const std::string* find_header(const platform::Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (iequals(key, name)) return &value;
  return nullptr;
}

bool is_visible_ascii(std::string_view value) {
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if (u != '\t' && (u < 0x20 || u > 0x7E)) return false;
  }
  return true;
}

std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps `value` within 32 bits before the next multiplication, so
    // the 64-bit sum cannot wrap however long the text is. "4294967296" fails at its last digit,
    // as 429496729 * 10 + 6.
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        // Skipping both digits makes this a single pass: the output is not decoded again, so
        // "%2541" gives "%41" and not "A".
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < n) {
    unsigned char b = at(i);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    // Length of the sequence and the allowed range of its second byte.
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      // The narrowed ranges shut out overlong forms (after E0 and F0), surrogates (after ED) and
      // values above U+10FFFF (after F4). Lead bytes 80-C1 and F5-FF match no branch and keep
      // `len` at 0.
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    if (len == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    // Consume the longest well-formed prefix; a broken one becomes one U+FFFD.
    std::size_t k = 1;
    while (k < len && i + k < n) {
      unsigned char c = at(i + k);
      unsigned char min = k == 1 ? lo : 0x80, max = k == 1 ? hi : 0xBF;
      if (c < min || c > max) break;
      ++k;
    }
    if (k == len) {
      out.append(bytes.substr(i, len));
    } else {
      out += kReplacement;
    }
    // `k` is at least 1, so the loop moves on, and the byte that broke a sequence is read again as
    // a new start. E2 82 41 gives one U+FFFD for the first two bytes, then "A".
    i += k;
  }
  return out;
}

bool is_header_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!is_tchar(c)) return false;
  return true;
}

bool is_header_value(std::string_view value) {
  for (char c : value) {
    auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && u != '\t') || u == 0x7F) return false;
  }
  return true;
}

std::string js_string_literal(std::string_view text) {
  nlohmann::json value = std::string(text);
  // The dump keeps non-ASCII characters raw, hence the second step for U+2028 and U+2029. The
  // `replace` handler matters because the default one throws on ill-formed UTF-8.
  return escape_js_line_separators(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string escape_js_line_separators(std::string_view json_text) {
  // Both characters are E2 80 A8 / E2 80 A9 in UTF-8: copy the runs between them whole.
  std::string out;
  out.reserve(json_text.size());
  std::size_t copied = 0;
  for (std::size_t i = json_text.find('\xE2'); i != std::string_view::npos; i = json_text.find('\xE2', i + 1)) {
    if (i + 2 < json_text.size() && json_text[i + 1] == '\x80' &&
        (json_text[i + 2] == '\xA8' || json_text[i + 2] == '\xA9')) {
      out.append(json_text.substr(copied, i - copied));
      out += json_text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // `copied` marks the end of what is already in `out`; an E2 that starts another character
      // leaves it alone and goes out with the next run.
      copied = i + 3;
      i += 2;
    }
  }
  out.append(json_text.substr(copied));
  return out;
}

}  // namespace quorva::bridge::protocol
