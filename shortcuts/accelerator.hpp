#pragma once
// Accelerators: the text form of a shortcut, such as Control+Shift+R.
#include <string_view>

#include "platform/result.hpp"
#include "shortcuts/key_combination.hpp"

namespace quorva::shortcuts {

// Where the unrecognised-key message asks people to report a key name that
// should have worked.
inline constexpr std::string_view kIssueAddress = "https://issues.quorva.ai/desktop";

// Parses an Accelerator: modifiers first, then exactly one key, joined by "+",
// letter case ignored, white space around each part ignored (a lone key name is
// taken as it stands). The command-or-control aliases mean Super.
Result<KeyCombination> parse_accelerator(std::string_view text);

// The Key Code of one key name (any letter case), such as "A", "KeyA", "Esc".
std::optional<KeyCode> parse_key_name(std::string_view name);

}  // namespace quorva::shortcuts
