#pragma once
// The "webview" family: the web views of the application and their geometry.
// "internal_toggle_devtools" has no handler (this build has no web inspector).
#include <string_view>

#include "bridge/commands/family_table.hpp"

namespace quorva::bridge::commands {

inline constexpr std::string_view kWebviewFamily = "webview";

Family webview_family();

}  // namespace quorva::bridge::commands
