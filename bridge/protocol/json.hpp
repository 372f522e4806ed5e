#pragma once
// JSON as the protocol reads and writes it: parsing with a clear message and a
// nesting limit, writing that never fails, and decoding of values to C++ types
// with the decoder messages that argument errors carry.
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"

namespace quorva::bridge::protocol {

// Parses a JSON text. The error is the parser's message with its position, for
// example "parse error at line 1, column 2: syntax error while parsing value -
// invalid literal; last read: 'tr'"; arrays and objects nested deeper than
// kMaxJsonDepth give "parse error at line L, column C: nesting deeper than 128 levels".
Result<nlohmann::json> parse_json(std::string_view text);
// The same, and adds to `duplicates` the JSON pointer (RFC 6901, relative to the
// text's value) of every object member whose name repeats within its object; the
// parsed value keeps the last of them. A repeat inside a member that repeats
// itself is named by its place in the text, which the value (holding the last
// member) may lack; the outer repeat is named too. Decoders that refuse
// repeated members read it, outermost first.
Result<nlohmann::json> parse_json(std::string_view text, std::vector<std::string>& duplicates);

// True when `text` is an empty JSON object, "{}" with nothing but JSON
// whitespace around and between the braces: what parse_json gives an empty
// object for, told without running the parser.
bool is_empty_object_text(std::string_view text);

// True when `text` is one valid JSON text.
bool is_json_text(std::string_view text);

// The compact JSON text of a value; ill-formed UTF-8 in strings becomes U+FFFD.
std::string to_json_text(const nlohmann::json& value);

// How decoder messages name a value: "null", "boolean `true`", "integer `-3`",
// "floating point `1.5`", "string \"abc\"", "array", "object".
std::string describe_json(const nlohmann::json& value);
// "invalid type: " + describe_json(found) + ", expected " + expected
std::string invalid_type(const nlohmann::json& found, std::string_view expected);
// "invalid value: " + describe_json(found) + ", expected " + expected
std::string invalid_value(const nlohmann::json& found, std::string_view expected);

// Decodes a JSON value to T; the error is the decoder message (not yet wrapped
// as an argument error). Families add their own types by specialising it.
template <class T, class Enable = void>
struct JsonDecoder;

template <class T>
Result<T> decode_json(const nlohmann::json& value) {
  return JsonDecoder<T>::decode(value);
}

template <>
struct JsonDecoder<nlohmann::json> {
  static Result<nlohmann::json> decode(const nlohmann::json& value) { return value; }
};

template <>
struct JsonDecoder<bool> {
  static Result<bool> decode(const nlohmann::json& value) {
    if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
    return value.get<bool>();
  }
};

template <>
struct JsonDecoder<std::string> {
  static Result<std::string> decode(const nlohmann::json& value) {
    if (!value.is_string()) return fail(invalid_type(value, "a string"));
    return value.get<std::string>();
  }
};

template <class T>
struct JsonDecoder<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static std::string expected() {
    return std::string(std::is_signed_v<T> ? "a signed " : "an unsigned ") +
           std::to_string(std::numeric_limits<T>::digits + (std::is_signed_v<T> ? 1 : 0)) + "-bit integer";
  }
  static Result<T> decode(const nlohmann::json& value) {
    if (value.is_number_unsigned()) {
      auto v = value.get<std::uint64_t>();
      if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return fail(invalid_value(value, expected()));
      return static_cast<T>(v);
    }
    if (value.is_number_integer()) {
      auto v = value.get<std::int64_t>();
      if constexpr (std::is_unsigned_v<T>) {
        if (v < 0) return fail(invalid_value(value, expected()));
        if (static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
          return fail(invalid_value(value, expected()));
      } else {
        if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
            v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
          return fail(invalid_value(value, expected()));
      }
      return static_cast<T>(v);
    }
    return fail(invalid_type(value, expected()));
  }
};

template <class T>
struct JsonDecoder<T, std::enable_if_t<std::is_floating_point_v<T>>> {
  static Result<T> decode(const nlohmann::json& value) {
    if (!value.is_number()) return fail(invalid_type(value, "a number"));
    return value.get<T>();
  }
};

template <class T>
struct JsonDecoder<std::optional<T>> {
  static Result<std::optional<T>> decode(const nlohmann::json& value) {
    if (value.is_null()) return std::optional<T>();
    auto inner = JsonDecoder<T>::decode(value);
    if (!inner) return std::unexpected(inner.error());
    return std::optional<T>(std::move(*inner));
  }
};

template <class T>
struct JsonDecoder<std::vector<T>> {
  static Result<std::vector<T>> decode(const nlohmann::json& value) {
    if (!value.is_array()) return fail(invalid_type(value, "an array"));
    std::vector<T> out;
    out.reserve(value.size());
    for (const auto& item : value) {
      auto decoded = JsonDecoder<T>::decode(item);
      if (!decoded) return std::unexpected(decoded.error());
      out.push_back(std::move(*decoded));
    }
    return out;
  }
};

}  // namespace quorva::bridge::protocol
