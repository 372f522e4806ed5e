// Fuzzes the message-transport decoder: the input is the text a page posts to
// the "ipc" script-message handler.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/protocol/transport.hpp"
#include "fuzz/fuzz_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorva::bridge::protocol;
  // An input must carry exactly this text as its key to count as an invocation. The discard branch
  // searches the diagnostic for the same text, so a key echoed into a log line is caught.
  constexpr std::string_view kKey = "0123456789abcdefghij";
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto admitted = admit_message(text, "https://app.quorva.ai/", "main", kKey);
  if (auto* script = std::get_if<PageScript>(&admitted)) {
    quorva::fuzz::check_single_line_script(script->script);
  } else if (auto* invocation = std::get_if<Invocation>(&admitted)) {
    // Compared again here, so the check does not rely on the decoder's own verdict.
    if (invocation->invoke_key != kKey) quorva::fuzz::violated("a wrong key was admitted");
    quorva::fuzz::exercise_invocation(*invocation);
  } else if (std::get<Discard>(admitted).diagnostic.find(kKey) != std::string::npos) {
    quorva::fuzz::violated("the discard line shows the key");
  }
  return 0;
}
