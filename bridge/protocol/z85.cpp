/*
 * Converts between bytes and Z85 text, one group of four bytes or five characters at a time.
 * Neither direction pads, so an input of the wrong length is refused before any work, and empty
 * input gives empty output.
 */
#include "bridge/protocol/z85.hpp"

#include <array>
#include <cstdint>

namespace quorva::bridge::protocol {
namespace {

constexpr std::array<int, 256> make_decoder() {
  std::array<int, 256> table{};
  for (auto& v : table) v = -1;
  // The index goes through `unsigned char` because a plain `char` may be negative. Characters
  // outside the alphabet keep -1.
  for (std::size_t i = 0; i < kZ85Alphabet.size(); ++i) table[static_cast<unsigned char>(kZ85Alphabet[i])] = static_cast<int>(i);
  return table;
}
constexpr auto kDecoder = make_decoder();

}  // namespace

Result<std::string> z85_encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) return fail("Z85 input length must be a multiple of 4");
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    std::array<char, 5> group{};
    // Remainders come out lowest digit first, so the group is filled from its end: 00 00 01 00 is
    // 256 = 3 * 85 + 1 and gives "00031".
    for (int k = 4; k >= 0; --k) {
      group[static_cast<std::size_t>(k)] = kZ85Alphabet[value % 85];
      value /= 85;
    }
    out.append(group.data(), group.size());
  }
  return out;
}

Result<platform::Bytes> z85_decode(std::string_view text) {
  if (text.size() % 5 != 0) return fail("Z85 text length must be a multiple of 5");
  platform::Bytes out;
  out.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < 5; ++k) {
      int digit = kDecoder[static_cast<unsigned char>(text[i + k])];
      if (digit < 0) return fail("invalid Z85 character");
      value = value * 85 + static_cast<std::uint64_t>(digit);
    }
    // Five digits reach 85^5 - 1 = 4437053124 for "#####", more than 32 bits hold, hence the
    // 64-bit sum and this check.
    if (value > 0xFFFFFFFFu) return fail("Z85 group out of range");
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
  return out;
}

}  // namespace quorva::bridge::protocol
