#pragma once
// Decoding of Command arguments: the named camelCase members of the body's
// top-level JSON object, with the invalid-args texts pages receive.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "bridge/protocol/invocation.hpp"
#include "bridge/protocol/json.hpp"
#include "platform/result.hpp"

namespace quorva::bridge::protocol {

// "invalid args `<key>` for command `<op>`: <message>"
std::string invalid_args_text(std::string_view key, std::string_view op, std::string_view message);
// "command <op> expected a value for key <key> but the IPC call used a bytes payload"
std::string bytes_payload_text(std::string_view op, std::string_view key);
// "command <op> missing required key <key>"
std::string missing_key_text(std::string_view op, std::string_view key);

// Reads the arguments of one invocation of operation `op` ("show" for
// "plugin:window|show"). Every error is the complete invalid-args text. It
// refers to the body, which must outlive it.
class Arguments {
 public:
  Arguments(const Body& body, std::string op) : body_(body), op_(std::move(op)) {}
  Arguments(const Invocation& invocation, std::string op) : Arguments(invocation.body, std::move(op)) {}
  Arguments(Body&&, std::string) = delete;
  Arguments(Invocation&&, std::string) = delete;

  const std::string& op() const { return op_; }

  // The member `key` of the body's object: null when absent (or the body is not
  // an object); the bytes-payload error when the body is a byte string.
  Result<const nlohmann::json*> member(std::string_view key) const;

  // A required argument: absent gives the missing-key text; a value that does
  // not decode gives the decoder's message.
  template <class T>
  Result<T> required(std::string_view key) const {
    return required_with(key, [](const nlohmann::json& v) { return decode_json<T>(v); });
  }
  // An optional argument: absent or null gives nothing.
  template <class T>
  Result<std::optional<T>> optional(std::string_view key) const {
    return optional_with(key, [](const nlohmann::json& v) { return decode_json<T>(v); });
  }

  // The same with a decoder of the caller's: Result<T>(const nlohmann::json&),
  // whose error is the decoder message.
  template <class Decode>
  auto required_with(std::string_view key, Decode&& decode) const
      -> decltype(decode(std::declval<const nlohmann::json&>())) {
    auto found = member(key);
    if (!found) return std::unexpected(found.error());
    if (*found == nullptr) return fail(invalid_args_text(key, op_, missing_key_text(op_, key)));
    auto value = decode(**found);
    if (!value) return fail(invalid_args_text(key, op_, value.error().message));
    return value;
  }
  template <class Decode>
  auto optional_with(std::string_view key, Decode&& decode) const
      -> Result<std::optional<typename decltype(decode(std::declval<const nlohmann::json&>()))::value_type>> {
    using T = typename decltype(decode(std::declval<const nlohmann::json&>()))::value_type;
    auto found = member(key);
    if (!found) return std::unexpected(found.error());
    if (*found == nullptr || (*found)->is_null()) return std::optional<T>();
    auto value = decode(**found);
    if (!value) return fail(invalid_args_text(key, op_, value.error().message));
    return std::optional<T>(std::move(*value));
  }

 private:
  const Body& body_;
  std::string op_;
};

}  // namespace quorva::bridge::protocol
