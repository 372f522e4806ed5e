/*
 * Creates the invoke key from an entropy source and compares the key an invocation carries with
 * it.
 */
#include "bridge/protocol/invoke_key.hpp"

#include "bridge/protocol/z85.hpp"
#include "platform/entropy.hpp"

namespace quorva::bridge::protocol {

Result<std::string> make_invoke_key(const EntropySource& source) {
  auto bytes = source(kInvokeKeyBytes);
  if (!bytes) return fail("failed to create the invoke key: " + bytes.error().message);
  // Z85 turns each 4 bytes into 5 characters, so exactly 16 bytes give the 20-character key.
  if (bytes->size() != kInvokeKeyBytes) return fail("failed to create the invoke key: short read from the entropy source");
  return z85_encode(*bytes);
}

Result<std::string> make_invoke_key() {
  return make_invoke_key([](std::size_t count) { return platform::random_bytes(count); });
}

KeyCheck check_invoke_key(std::string_view carried, std::string_view invoke_key) {
  // A length difference is recorded up front, because the loop pads a short key with zeros and
  // ignores what a long one has past the end; a correct key plus one character is still discarded.
  unsigned diff = carried.size() == invoke_key.size() ? 0u : 1u;
  for (std::size_t i = 0; i < invoke_key.size(); ++i) {
    unsigned char a = i < carried.size() ? static_cast<unsigned char>(carried[i]) : 0;
    diff |= static_cast<unsigned>(a ^ static_cast<unsigned char>(invoke_key[i]));
  }
  return diff == 0 ? KeyCheck::accepted : KeyCheck::discarded;
}

std::string wrong_invoke_key_line(std::string_view webview_label) {
  return "quorva: discarded an invocation from web view \"" + std::string(webview_label) +
         "\" that carried a wrong invoke key";
}

}  // namespace quorva::bridge::protocol
