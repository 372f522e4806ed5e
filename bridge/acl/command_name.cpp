/*
 * Splits Command names into family and operation, joins them again, and builds the refusal texts.
 * The access list is keyed by the output of family_command, so its format must stay byte for byte
 * what pages send.
 */
#include "bridge/acl/command_name.hpp"

namespace quorva::bridge::acl {

CommandName parse_command_name(std::string_view name) {
  if (!name.starts_with(kFamilyPrefix)) return CommandName{};
  std::string_view rest = name.substr(kFamilyPrefix.size());
  CommandName out{.family_command = true, .family = rest, .operation = {}};
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return out;
  out.family = rest.substr(0, bar);
  std::string_view operation = rest.substr(bar + 1);
  // Without a second "|", find gives npos and the whole remainder is taken. "plugin:a|b|c" yields
  // family "a" and operation "b", but the gate searches by the full name, so it gains nothing from
  // a grant of "plugin:a|b".
  out.operation = operation.substr(0, operation.find('|'));
  return out;
}

std::string family_command(std::string_view family, std::string_view operation) {
  std::string out(kFamilyPrefix);
  out.append(family).append("|").append(operation);
  return out;
}

std::string not_allowed_text(std::string_view command) {
  std::string out = "Command ";
  out.append(command).append(" not allowed by ACL");
  return out;
}

std::string plugin_not_found_text(std::string_view family) {
  std::string out = "plugin ";
  out.append(family).append(" not found");
  return out;
}

std::string command_not_found_text(std::string_view name) {
  std::string out = "Command ";
  out.append(name).append(" not found");
  return out;
}

}  // namespace quorva::bridge::acl
