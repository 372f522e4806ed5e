#pragma once
// Small text helpers of the protocol: header lookup and checks, decimal ids,
// percent-decoding and lossy UTF-8, and safe JavaScript literals.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/web.hpp"

namespace quorva::bridge::protocol {

// The value of the first header named `name`, ignoring ASCII case; null when absent.
const std::string* find_header(const platform::Headers& headers, std::string_view name);

// True when every byte is a tab or in 0x20-0x7E.
bool is_visible_ascii(std::string_view value);

// An unsigned 32-bit decimal number with an optional leading "+" and nothing else.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text);

// Replaces each "%XY" (two hex digits) with its byte; other "%" stay as they are.
std::string percent_decode(std::string_view text);

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// An HTTP header name (a non-empty token) and value (no control character but tab).
bool is_header_name(std::string_view name);
bool is_header_value(std::string_view value);

// A double-quoted JavaScript string literal of `text` that is valid in any
// script: quotes, backslashes and every control character and line terminator
// (LF, CR, U+2028, U+2029) are escaped; ill-formed UTF-8 becomes U+FFFD.
std::string js_string_literal(std::string_view text);

// Rewrites the characters U+2028 and U+2029 of a valid JSON text as \u escapes,
// so that the text can stand as an expression in any script. Outside strings a
// JSON text has no such characters, so its value does not change.
std::string escape_js_line_separators(std::string_view json_text);

}  // namespace quorva::bridge::protocol
