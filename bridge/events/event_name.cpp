/*
 * Checks event names by decoding them as UTF-8 and looking up code points in a table of ranges.
 * The name check walks the text from its start, and the decoder moves the position forward only on
 * success, so the first ill-formed sequence or refused character ends the walk. No state is kept
 * between calls.
 */
#include "bridge/events/event_name.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

namespace quorva::bridge::events {
namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// Must be sorted by `first` and free of overlaps, since the lookup is a binary search that tests a
// single range.
constexpr Range kAlphanumeric[] = {
#include "bridge/events/alnum_ranges.inc"
};

// Reads one UTF-8 sequence at `pos`; null when it is ill-formed (overlong,
// surrogate, beyond U+10FFFF or truncated).
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t minimum = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (pos + length > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    unsigned char c = byte(pos + i);
    if ((c & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (c & 0x3F);
  }
  // `minimum` catches overlong forms: the bytes C0 80 decode to 0, below 0x80, and are refused.
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  pos += length;
  return cp;
}

}  // namespace

bool is_unicode_alphanumeric(char32_t code_point) {
  // Finds the first range that starts after the code point, so only the range before it can
  // contain it; at the beginning there is none.
  auto it = std::upper_bound(std::begin(kAlphanumeric), std::end(kAlphanumeric), code_point,
                             [](char32_t cp, const Range& range) { return cp < range.first; });
  return it != std::begin(kAlphanumeric) && code_point <= std::prev(it)->last;
}

bool is_valid_event_name(std::string_view name) {
  std::size_t pos = 0;
  while (pos < name.size()) {
    auto cp = next_code_point(name, pos);
    if (!cp) return false;
    if (*cp == '-' || *cp == '/' || *cp == ':' || *cp == '_') continue;
    if (!is_unicode_alphanumeric(*cp)) return false;
  }
  return true;
}

}  // namespace quorva::bridge::events
