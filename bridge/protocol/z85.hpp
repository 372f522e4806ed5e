#pragma once
// Z85: each 4-byte group, read as a big-endian 32-bit number, becomes five
// characters of an 85-character alphabet, most significant first.
#include <span>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/web.hpp"

namespace quorva::bridge::protocol {

inline constexpr std::string_view kZ85Alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

// Error: "Z85 input length must be a multiple of 4".
Result<std::string> z85_encode(std::span<const std::uint8_t> bytes);
// Errors: "Z85 text length must be a multiple of 5", "invalid Z85 character",
// "Z85 group out of range".
Result<platform::Bytes> z85_decode(std::string_view text);

}  // namespace quorva::bridge::protocol
