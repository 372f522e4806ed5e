#pragma once
// The "app" family: the application's identity, answered at once. Operations
// that live elsewhere join through `extra` (for example "default_window_icon",
// which needs the Resource Tables); until one is added its name is answered
// "Command <operation> not found", as are "register_listener" and
// "remove_listener", which have no handler on this platform.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/commands/family_table.hpp"

namespace quorva::bridge::commands {

inline constexpr std::string_view kAppFamily = "app";

// The window shell's own version (the framework-version Command's answer).
std::string_view shell_version();

// The installer-kind marker: a fixed text compiled into the program that an
// installer may overwrite in place to record how it installed the program.
// kBundleTypePrefix is followed by the kind, padded with NUL bytes.
inline constexpr std::string_view kBundleTypePrefix = "__QUORVA_BUNDLE_TYPE__=";
inline constexpr std::string_view kBundleTypeUnset = "unset";
// The marker as this program carries it (read so that it is never folded away).
std::string bundle_type_marker();
// The kind recorded in a marker: "deb", "rpm" or "appimage"; nothing for the
// unset value and for anything that is not a marker of a known kind.
std::optional<std::string> bundle_type_from_marker(std::string_view marker);

Family app_family(std::vector<std::pair<std::string, Operation>> extra = {});

}  // namespace quorva::bridge::commands
