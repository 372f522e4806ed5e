#pragma once
// The fixed names and texts of the invocation protocol, shared by the shell's
// parsers and the scripts that run in every page.
#include <cstddef>
#include <string_view>

namespace quorva::bridge::protocol {

// The global of the page-side bridge object (window.__QUORVA_INTERNALS__).
inline constexpr std::string_view kBridgeGlobal = "__QUORVA_INTERNALS__";

// Request and response headers of the scheme transport (names in lower case;
// lookups ignore case).
inline constexpr std::string_view kCallbackHeader = "quorva-callback";
inline constexpr std::string_view kErrorHeader = "quorva-error";
inline constexpr std::string_view kInvokeKeyHeader = "quorva-invoke-key";
inline constexpr std::string_view kOutcomeHeader = "quorva-outcome";
inline constexpr std::string_view kChannelIdHeader = "quorva-channel-id";
inline constexpr std::string_view kOriginHeader = "Origin";
inline constexpr std::string_view kContentTypeHeader = "Content-Type";

// Values of the outcome header.
inline constexpr std::string_view kOutcomeOk = "ok";
inline constexpr std::string_view kOutcomeError = "error";

// The member of a message-transport message that carries the Invoke Key.
inline constexpr std::string_view kInvokeKeyField = "__QUORVA_INVOKE_KEY__";
// The member a page object defines to give its own wire form to the payload encoder.
inline constexpr std::string_view kToIpcHook = "__QUORVA_TO_IPC__";

// The command a page uses to collect a large Channel message.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__quorva_channel__|fetch";
// A Channel passed as a command argument: this prefix and the page callback id.
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

// The custom URL scheme and the script-message handler of the bridge.
inline constexpr std::string_view kIpcScheme = "ipc";
inline constexpr std::string_view kIpcMessageHandler = "ipc";

// Media types.
inline constexpr std::string_view kJsonMediaType = "application/json";
inline constexpr std::string_view kBytesMediaType = "application/octet-stream";
inline constexpr std::string_view kTextMediaType = "text/plain";

// Size rules of replies and Channel messages.
inline constexpr std::size_t kChannelInlineJsonLimit = 8192;   // JSON texts below this go inline
inline constexpr std::size_t kChannelInlineBytesLimit = 1024;  // byte strings below this go inline
inline constexpr std::size_t kJsonParseThreshold = 10240;      // longer object/array replies use JSON.parse
inline constexpr std::size_t kMaxScriptStringLiteral = 1073741822;  // 2^30 - 2

// Deepest nesting of arrays and objects accepted in a request body or message.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Texts the page sees.
inline constexpr std::string_view kWebviewGoneText = "failed to acquire webview reference";
inline constexpr std::string_view kMethodNotAllowedText = "only POST and OPTIONS are allowed";
inline constexpr std::string_view kUnknownContentTypeText = "unknown content type";
inline constexpr std::string_view kMissingOriginText = "missing Origin header";
inline constexpr std::string_view kOriginNotStringText = "Origin header value must be a string";
inline constexpr std::string_view kOriginNotUrlText = "Origin header is not a valid URL";
inline constexpr std::string_view kMissingChannelIdText = "missing channel id header";
inline constexpr std::string_view kDataNotFoundText = "data not found";

}  // namespace quorva::bridge::protocol
