// Fuzzes the menu accelerator parser with raw text. Beyond "no crash": a
// success names a key and only the four modifier bits, a failure is a
// "menu error: " text, and the result does not depend on letter case.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/menus/menu_accelerator.hpp"
#include "fuzz/fuzz_checks.hpp"
#include "platform/hotkeys.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  auto parsed = quorva::bridge::menus::parse_menu_accelerator(text);
  if (!parsed) {
    if (!parsed.error().message.starts_with("menu error: ")) quorva::fuzz::violated("a failure without its prefix");
    return 0;
  }
  constexpr std::uint32_t kAll = quorva::platform::kHotKeyShift | quorva::platform::kHotKeyControl |
                                 quorva::platform::kHotKeyAlt | quorva::platform::kHotKeySuper;
  if (parsed->code.empty()) quorva::fuzz::violated("an accelerator without a key");
  if (parsed->modifiers & ~kAll) quorva::fuzz::violated("an unknown modifier bit");
  std::string upper = text;
  std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  auto again = quorva::bridge::menus::parse_menu_accelerator(upper);
  if (!again || *again != *parsed) quorva::fuzz::violated("letter case changed the result");
  return 0;
}
