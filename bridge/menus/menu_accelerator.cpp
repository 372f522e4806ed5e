/*
 * Turns an accelerator text into modifier bits and one key code. The text is cut at each "+", and
 * the parts are trimmed and lower-cased; every part but the last must be in kModifiers, and the
 * last goes through key_code, which may add modifiers of its own. The first problem ends the parse
 * with a menu_error that quotes the whole text.
 */
#include "bridge/menus/menu_accelerator.hpp"

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>
#include <cctype>
#include <utility>

#include "platform/hotkeys.hpp"

namespace quorva::bridge::menus {
namespace {

struct Name {
  std::string_view name;  // lower case
  std::uint32_t modifier;
};
// Several names share one bit and the bits are ORed together, so "Ctrl+Control+S" equals "Ctrl+S".
// Note that "cmdorctrl" is Control, while "cmd" alone is Super.
constexpr Name kModifiers[] = {
    {"ctrl", platform::kHotKeyControl},      {"control", platform::kHotKeyControl},
    {"cmdorctrl", platform::kHotKeyControl}, {"commandorcontrol", platform::kHotKeyControl},
    {"shift", platform::kHotKeyShift},       {"alt", platform::kHotKeyAlt},
    {"option", platform::kHotKeyAlt},        {"super", platform::kHotKeySuper},
    {"meta", platform::kHotKeySuper},        {"cmd", platform::kHotKeySuper},
    {"command", platform::kHotKeySuper},
};

// A named or punctuation key. The lookup compares against lower-cased input, so a name with a
// capital letter would never match.
struct Key {
  std::string_view name;  // lower case
  std::string_view code;
  std::uint32_t extra = 0;  // modifiers the key implies ("Plus" is Shift and "=")
};
// Letters, digits and function keys are missing on purpose here: key_code derives their codes by
// rule before it searches this table.
constexpr Key kKeys[] = {
    {"escape", "Escape"},       {"esc", "Escape"},           {"enter", "Enter"},
    {"return", "Enter"},        {"tab", "Tab"},              {"space", "Space"},
    {"backspace", "Backspace"}, {"delete", "Delete"},        {"del", "Delete"},
    {"insert", "Insert"},       {"home", "Home"},            {"end", "End"},
    {"pageup", "PageUp"},       {"pagedown", "PageDown"},    {"up", "ArrowUp"},
    {"down", "ArrowDown"},      {"left", "ArrowLeft"},       {"right", "ArrowRight"},
    {"arrowup", "ArrowUp"},     {"arrowdown", "ArrowDown"},  {"arrowleft", "ArrowLeft"},
    {"arrowright", "ArrowRight"}, {"minus", "Minus"},        {"-", "Minus"},
    {"equal", "Equal"},         {"=", "Equal"},              {"plus", "Equal", platform::kHotKeyShift},
    {"comma", "Comma"},         {",", "Comma"},              {"period", "Period"},
    {".", "Period"},            {"slash", "Slash"},          {"/", "Slash"},
    {"semicolon", "Semicolon"}, {";", "Semicolon"},          {"quote", "Quote"},
    {"'", "Quote"},             {"bracketleft", "BracketLeft"}, {"[", "BracketLeft"},
    {"bracketright", "BracketRight"}, {"]", "BracketRight"}, {"backslash", "Backslash"},
    {"\\", "Backslash"},        {"backquote", "Backquote"},  {"`", "Backquote"},
};

std::string lower(std::string_view text) {
  std::string out(text);
  // The parameter is unsigned char because std::tolower is undefined for negative values, which a
  // plain char can hold for bytes outside ASCII.
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Strips spaces only; a tab stays part of the name, which then matches nothing.
std::string_view trim(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

Error menu_error(std::string_view text, std::string_view what) {
  return Error{"menu error: invalid accelerator \"" + std::string(text) + "\": " + std::string(what)};
}

// The key code of a key name, and the modifiers it implies; nothing when unknown.
std::optional<std::pair<std::string, std::uint32_t>> key_code(std::string_view name) {
  const std::string key = lower(name);
  // "s" becomes "KeyS": 's' - 'a' + 'A' is 'S'. No modifier is implied, so "S" and "s" mean the
  // same key.
  if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z')
    return std::pair{std::string("Key") + static_cast<char>(key[0] - 'a' + 'A'), 0u};
  if (key.size() == 1 && key[0] >= '0' && key[0] <= '9') return std::pair{"Digit" + key, 0u};
  // At most two digits can follow the "f", so std::stoi can neither throw nor overflow. A leading
  // zero is refused ("f05"), and "f25" passes this test but fails the range check, then finds no
  // row in kKeys.
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f' && key.find_first_not_of("0123456789", 1) == std::string::npos &&
      key[1] != '0') {
    const int n = std::stoi(key.substr(1));
    if (n >= 1 && n <= 24) return std::pair{"F" + std::to_string(n), 0u};
  }
  for (const auto& k : kKeys)
    if (k.name == key) return std::pair{std::string(k.code), k.extra};
  return std::nullopt;
}

}  // namespace

Result<platform::MenuAccelerator> parse_menu_accelerator(std::string_view text) {
  // "+" separates the names, except that a last part that is empty stands for
  // the "+" key itself ("Ctrl++").
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto plus = text.find('+', start);
    if (plus == std::string_view::npos) {
      // The rest after the last "+" is always added, even when empty, so `parts` has at least one
      // element.
      parts.push_back(text.substr(start));
      break;
    }
    parts.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
  // "Ctrl++" splits into "Ctrl", "" and ""; the two empty ends merge into "plus", giving Control
  // and Shift with "Equal". "Ctrl+" has only one empty end, so it stays and is reported below as a
  // missing name. A lone "+" works as the key.
  if (parts.size() >= 2 && trim(parts.back()).empty() && trim(parts[parts.size() - 2]).empty()) {
    parts.pop_back();
    parts.back() = "plus";
  }
  // Tested before the loop, which would otherwise blame a missing name around a "+" that an empty
  // text does not have.
  if (trim(text).empty()) return std::unexpected(menu_error(text, "it is empty"));

  platform::MenuAccelerator accelerator;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto part = trim(parts[i]);
    if (part.empty()) return std::unexpected(menu_error(text, "a name is missing around \"+\""));
    const bool last = i + 1 == parts.size();
    const std::string name = lower(part);
    // Looked up for the last part too, where it only decides which error is given.
    const Name* modifier = std::ranges::find(kModifiers, std::string_view(name), &Name::name);
    if (!last) {
      // Order matters: "S+Ctrl" fails here because "S" stands where a modifier is expected.
      if (modifier == std::end(kModifiers))
        return std::unexpected(menu_error(text, "\"" + std::string(part) + "\" is not a modifier"));
      accelerator.modifiers |= modifier->modifier;
      continue;
    }
    auto key = key_code(part);
    if (!key) {
      // "Ctrl+Shift" ends in a modifier and is told it has no key; "Ctrl+Foo" is told that "Foo"
      // is not a key.
      if (modifier != std::end(kModifiers)) return std::unexpected(menu_error(text, "it has no key"));
      return std::unexpected(menu_error(text, "\"" + std::string(part) + "\" is not a key"));
    }
    accelerator.code = std::move(key->first);
    accelerator.modifiers |= key->second;
  }
  return accelerator;
}

}  // namespace quorva::bridge::menus
