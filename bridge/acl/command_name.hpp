#pragma once
// Command names as the access gate reads them, the framework's own Command
// names, and the texts with which the gate and the routing refuse an invocation.
#include <string>
#include <string_view>

namespace quorva::bridge::acl {

// A name that starts with this prefix is a family Command: "plugin:" family "|" operation.
inline constexpr std::string_view kFamilyPrefix = "plugin:";

// The channel-fetch command: the Page collects a parked Channel message with it.
// It passes the access gate from every origin and every window. The same name as
// protocol::kChannelFetchCommand (bridge/protocol/names.hpp); a test keeps them equal.
inline constexpr std::string_view kChannelFamily = "__quorva_channel__";
inline constexpr std::string_view kChannelFetchOperation = "fetch";
inline constexpr std::string_view kChannelFetchCommand = "plugin:__quorva_channel__|fetch";

// The framework-version command of the "app" family: the window shell's own version.
inline constexpr std::string_view kShellVersionOperation = "shell_version";
inline constexpr std::string_view kShellVersionCommand = "plugin:app|shell_version";

struct CommandName {
  bool family_command = false;
  std::string_view family;     // family Commands only
  std::string_view operation;  // family Commands only; empty when the name has no "|"
};

// Splits a name: after the prefix, the first "|" piece is the family and the
// second the operation; further pieces are ignored. Views point into `name`.
CommandName parse_command_name(std::string_view name);

// "plugin:" + family + "|" + operation.
std::string family_command(std::string_view family, std::string_view operation);

// "Command " + full name + " not allowed by ACL"
std::string not_allowed_text(std::string_view command);
// "plugin " + family + " not found"
std::string plugin_not_found_text(std::string_view family);
// "Command " + name + " not found": the operation name when a family handler
// declines it, the full name for an application Command.
std::string command_not_found_text(std::string_view name);

}  // namespace quorva::bridge::acl
