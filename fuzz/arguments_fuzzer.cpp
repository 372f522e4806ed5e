// Fuzzes Command argument decoding on its own: every kind of value a Command
// reads (integers of each width, numbers, booleans, strings, byte lists,
// optional and nested lists) from the first members of the body. The input is the
// body: a JSON text, or a byte-string body when it is not one.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/protocol/args.hpp"
#include "bridge/protocol/json.hpp"
#include "fuzz/fuzz_checks.hpp"

namespace {

using namespace quorva;
using namespace quorva::bridge::protocol;

constexpr std::string_view kOp = "fuzz";

// The texts an error for one key must hold, built once per key.
struct Expected {
  std::string prefix;      // "invalid args `key` for command `fuzz`: "
  std::string bytes_text;  // the whole text when the body is a byte string
};

Expected expected_for(std::string_view key) {
  return {invalid_args_text(key, kOp, ""), invalid_args_text(key, kOp, bytes_payload_text(kOp, key))};
}

template <class T>
void check_error(const Result<T>& r, const Expected& expected, const Body& body) {
  if (r) return;
  const std::string& text = r.error().message;
  if (std::holds_alternative<platform::Bytes>(body)) {
    if (text != expected.bytes_text) fuzz::violated("a bytes body without the bytes-payload text");
    return;
  }
  if (!text.starts_with(expected.prefix)) fuzz::violated("an argument error without the invalid-args text");
}

// An integer decodes only when the JSON number holds it exactly.
template <class T>
void check_integer(const Arguments& args, std::string_view key, const Expected& expected, const Body& body) {
  auto value = args.optional<T>(key);
  check_error(value, expected, body);
  if (!value || !*value) return;
  const auto* member = *args.member(key);
  if (member == nullptr || !member->is_number_integer()) fuzz::violated("an integer decoded from a non-integer");
  if (member->is_number_unsigned()) {
    if (static_cast<std::uint64_t>(**value) != member->get<std::uint64_t>())
      fuzz::violated("an unsigned integer changed by decoding");
  } else if (static_cast<std::int64_t>(**value) != member->get<std::int64_t>()) {
    fuzz::violated("a signed integer changed by decoding");
  }
}

template <class T>
void check_any(const Arguments& args, std::string_view key, const Expected& expected, const Body& body) {
  check_error(args.required<T>(key), expected, body);
  check_error(args.optional<T>(key), expected, body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Body body = platform::Bytes(data, data + size);
  if (auto parsed = parse_json(text)) body = std::move(*parsed);
  Arguments args(body, std::string(kOp));

  // One of the names a Command commonly reads (which one follows from the
  // input, so every one is tried over a run) and the first names the body holds.
  static constexpr std::string_view kNames[] = {"label", "value", "list", "id", ""};
  std::vector<std::string> keys = {std::string(kNames[size % std::size(kNames)])};
  if (const auto* json = std::get_if<nlohmann::json>(&body); json && json->is_object()) {
    for (const auto& [key, _] : json->items()) {
      if (keys.size() >= 5) break;
      keys.push_back(key);
    }
  }
  for (const auto& key : keys) {
    const Expected expected = expected_for(key);
    check_integer<std::int8_t>(args, key, expected, body);
    check_integer<std::uint8_t>(args, key, expected, body);
    check_integer<std::int32_t>(args, key, expected, body);
    check_integer<std::uint32_t>(args, key, expected, body);
    check_integer<std::int64_t>(args, key, expected, body);
    check_integer<std::uint64_t>(args, key, expected, body);
    check_any<double>(args, key, expected, body);
    check_any<bool>(args, key, expected, body);
    check_any<std::string>(args, key, expected, body);
    check_any<std::vector<std::uint8_t>>(args, key, expected, body);
    check_any<std::vector<std::optional<std::string>>>(args, key, expected, body);
    check_any<std::vector<std::vector<std::int32_t>>>(args, key, expected, body);
    check_any<nlohmann::json>(args, key, expected, body);
  }
  return 0;
}
