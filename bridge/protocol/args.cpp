/*
 * Looks up one named member of a command's JSON arguments and builds the error texts around it.
 * The header's required_with and optional_with call member first, then decide what its null
 * pointer means.
 */
#include "bridge/protocol/args.hpp"

namespace quorva::bridge::protocol {

std::string invalid_args_text(std::string_view key, std::string_view op, std::string_view message) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(op) + "`: " + std::string(message);
}

std::string bytes_payload_text(std::string_view op, std::string_view key) {
  return "command " + std::string(op) + " expected a value for key " + std::string(key) +
         " but the IPC call used a bytes payload";
}

std::string missing_key_text(std::string_view op, std::string_view key) {
  return "command " + std::string(op) + " missing required key " + std::string(key);
}

Result<const nlohmann::json*> Arguments::member(std::string_view key) const {
  const auto* json = std::get_if<nlohmann::json>(&body_);
  if (json == nullptr) return fail(invalid_args_text(key, op_, bytes_payload_text(op_, key)));
  // An array or a number as the body has no named members, so a required argument reports a
  // missing key and an optional one comes back empty.
  if (!json->is_object()) return static_cast<const nlohmann::json*>(nullptr);
  auto it = json->find(key);
  if (it == json->end()) return static_cast<const nlohmann::json*>(nullptr);
  return &*it;
}

}  // namespace quorva::bridge::protocol
