#pragma once
// Event names: Unicode letters and numbers and the characters "-", "/", ":"
// and "_". The empty name is valid; names compare byte for byte.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/protocol/json.hpp"
#include "platform/result.hpp"

namespace quorva::bridge::events {

inline constexpr std::string_view kEventNameMessage =
    "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.";

// True when `code_point` is alphabetic or numeric in the Unicode sense.
bool is_unicode_alphanumeric(char32_t code_point);

// True when `name` is well-formed UTF-8 and every character follows the rule.
bool is_valid_event_name(std::string_view name);

// A checked event name, decodable as a Command argument.
struct EventName {
  std::string value;
  friend bool operator==(const EventName&, const EventName&) = default;
};

}  // namespace quorva::bridge::events

namespace quorva::bridge::protocol {

template <>
struct JsonDecoder<events::EventName> {
  static Result<events::EventName> decode(const nlohmann::json& value) {
    if (!value.is_string()) return fail(invalid_type(value, "a string"));
    auto text = value.get<std::string>();
    if (!events::is_valid_event_name(text)) return fail(std::string(events::kEventNameMessage));
    return events::EventName{std::move(text)};
  }
};

}  // namespace quorva::bridge::protocol
