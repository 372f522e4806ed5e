// Fuzzes Command argument decoding on its own: every kind of value a Command
// reads (integers of each width, numbers, booleans, strings, byte lists,
// optional and nested lists) from every member of the body. The input is the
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

template <class T>
void check_error(const Result<T>& r, std::string_view key, const Body& body) {
  if (r) return;
  const std::string& text = r.error().message;
  if (std::holds_alternative<platform::Bytes>(body)) {
    if (text != invalid_args_text(key, kOp, bytes_payload_text(kOp, key)))
      fuzz::violated("a bytes body without the bytes-payload text");
    return;
  }
  if (!text.starts_with(invalid_args_text(key, kOp, "")))
    fuzz::violated("an argument error without the invalid-args text");
}

// An integer decodes only when the JSON number holds it exactly.
template <class T>
void check_integer(const Arguments& args, std::string_view key, const Body& body) {
  auto value = args.optional<T>(key);
  check_error(value, key, body);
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
void check_any(const Arguments& args, std::string_view key, const Body& body) {
  check_error(args.required<T>(key), key, body);
  check_error(args.optional<T>(key), key, body);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Body body = platform::Bytes(data, data + size);
  if (auto parsed = parse_json(text)) body = std::move(*parsed);
  Arguments args(body, std::string(kOp));

  std::vector<std::string> keys = {"label", "value", "list", "id", ""};
  if (const auto* json = std::get_if<nlohmann::json>(&body); json && json->is_object()) {
    for (const auto& [key, _] : json->items()) {
      if (keys.size() >= 12) break;
      keys.push_back(key);
    }
  }
  for (const auto& key : keys) {
    check_integer<std::int8_t>(args, key, body);
    check_integer<std::uint8_t>(args, key, body);
    check_integer<std::int32_t>(args, key, body);
    check_integer<std::uint32_t>(args, key, body);
    check_integer<std::int64_t>(args, key, body);
    check_integer<std::uint64_t>(args, key, body);
    check_any<double>(args, key, body);
    check_any<bool>(args, key, body);
    check_any<std::string>(args, key, body);
    check_any<std::vector<std::uint8_t>>(args, key, body);
    check_any<std::vector<std::optional<std::string>>>(args, key, body);
    check_any<std::vector<std::vector<std::int32_t>>>(args, key, body);
    check_any<nlohmann::json>(args, key, body);
  }
  return 0;
}
