// Fuzzes the Accelerator parser a page reaches through the global-shortcut
// Commands: the input is one accelerator text, and also, when it is a JSON
// text, the body of a register Command whose "shortcuts" list is parsed entry
// by entry.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/protocol/args.hpp"
#include "bridge/protocol/json.hpp"
#include "fuzz/fuzz_checks.hpp"
#include "shortcuts/accelerator.hpp"

namespace {

using namespace quorva;

void check(std::string_view text) {
  auto parsed = shortcuts::parse_accelerator(text);
  if (!parsed) {
    const std::string& message = parsed.error().message;
    if (!message.starts_with("Couldn't recognize \"") && !message.starts_with("Found empty token while parsing hotkey: ") &&
        !message.starts_with("Invalid hotkey format: \""))
      fuzz::violated("an accelerator error outside the three texts");
    return;
  }
  const auto& combination = *parsed;
  if (combination.id != ((combination.modifiers << 16) | static_cast<std::uint32_t>(combination.key)))
    fuzz::violated("a Key Combination Id that is not its modifiers and key");
  if (combination.has(shortcuts::kMeta)) fuzz::violated("a Meta bit left in a parsed combination");
  // The canonical text names the same combination again.
  auto again = shortcuts::parse_accelerator(shortcuts::canonical_text(combination));
  if (!again || *again != combination) fuzz::violated("the canonical text does not parse back to the combination");
  (void)shortcuts::debug_text(combination);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check(text);
  (void)shortcuts::parse_key_name(text);

  auto parsed = bridge::protocol::parse_json(text);
  if (!parsed) return 0;
  bridge::protocol::Body body = std::move(*parsed);
  bridge::protocol::Arguments args(body, "register");
  auto list = args.required<std::vector<std::string>>("shortcuts");
  if (!list) {
    if (!list.error().message.starts_with("invalid args `shortcuts` for command `register`: "))
      fuzz::violated("a shortcuts argument error without the invalid-args text");
    return 0;
  }
  for (const auto& entry : *list) check(entry);
  return 0;
}
