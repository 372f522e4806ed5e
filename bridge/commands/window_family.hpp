#pragma once
// The "window" family: the window that hosts a page, queried and steered.
// "activity_name" and "scene_identifier" have no handler on this platform.
#include <string_view>

#include "bridge/commands/family_table.hpp"

namespace quorva::bridge::commands {

inline constexpr std::string_view kWindowFamily = "window";

Family window_family();

}  // namespace quorva::bridge::commands
