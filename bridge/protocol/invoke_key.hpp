#pragma once
// The Invoke Key: a per-process secret that every invocation must carry. It is
// made once at start-up and only ever placed in the transport script.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "platform/web.hpp"

namespace quorva::bridge::protocol {

inline constexpr std::size_t kInvokeKeyBytes = 16;
inline constexpr std::size_t kInvokeKeyLength = 20;  // Z85 characters

using EntropySource = std::function<Result<platform::Bytes>(std::size_t count)>;

// 16 bytes from the OS entropy source, Z85-encoded. On failure the error reads
// "failed to create the invoke key: " + the entropy source's message; start-up
// treats it as fatal.
Result<std::string> make_invoke_key();
Result<std::string> make_invoke_key(const EntropySource& source);

enum class KeyCheck { accepted, discarded };

// Compares the key an invocation carried with the process's key, byte for byte
// (in time that does not depend on where they differ).
KeyCheck check_invoke_key(std::string_view carried, std::string_view invoke_key);

// The one standard-error line for a discarded invocation. It names the web view
// and shows neither key.
std::string wrong_invoke_key_line(std::string_view webview_label);

}  // namespace quorva::bridge::protocol
