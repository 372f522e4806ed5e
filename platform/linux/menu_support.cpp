/*
 * Turns toolkit-independent menu data into the forms a Linux menu renderer needs. An accelerator
 * takes two steps: accelerator_keysym() computes letters, digits and function keys from the code
 * and looks the rest up in a table, then keysym_name() spells the result, with 0 passing through
 * as an empty name. The only mutable state is the shared context, built on first use.
 */
#include "platform/linux/menu_support.hpp"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <map>

namespace quorva::platform::linux_backend {
namespace {

const std::map<std::string, std::uint32_t, std::less<>> kNamedKeys = {
    {"Escape", XK_Escape},          {"Enter", XK_Return},          {"Space", XK_space},
    {"Tab", XK_Tab},                {"Backspace", XK_BackSpace},   {"Delete", XK_Delete},
    {"Insert", XK_Insert},          {"Home", XK_Home},             {"End", XK_End},
    {"PageUp", XK_Page_Up},         {"PageDown", XK_Page_Down},    {"ArrowUp", XK_Up},
    {"ArrowDown", XK_Down},         {"ArrowLeft", XK_Left},        {"ArrowRight", XK_Right},
    {"Minus", XK_minus},            {"Equal", XK_equal},           {"Comma", XK_comma},
    {"Period", XK_period},          {"Slash", XK_slash},           {"Semicolon", XK_semicolon},
    {"Quote", XK_apostrophe},       {"BracketLeft", XK_bracketleft},
    {"BracketRight", XK_bracketright}, {"Backslash", XK_backslash}, {"Backquote", XK_grave},
};

}  // namespace

MenuContext& menu_context() {
  static MenuContext context;
  return context;
}

// An item without a predefined action counts as Separator here, so it falls to the default and is
// drawn.
bool is_drawn(const MenuItem& item) {
  switch (item.action().value_or(PredefinedAction::Separator)) {
    case PredefinedAction::Services: case PredefinedAction::HideOthers: case PredefinedAction::ShowAll:
    case PredefinedAction::BringAllToFront:
      return false;
    default:
      return true;
  }
}

std::string underscore_mnemonic_text(const std::string& stored) {
  std::string out;
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] == '_') {
      out += "__";
    } else if (stored[i] == '&') {
      // A doubled ampersand is a literal one and is consumed as a pair: "A&&B_&C" gives "A&B___C".
      // A lone one at the very end still becomes an underscore.
      if (i + 1 < stored.size() && stored[i + 1] == '&') {
        out += '&';
        ++i;
      } else {
        out += '_';
      }
    } else {
      out += stored[i];
    }
  }
  return out;
}

std::uint32_t accelerator_keysym(const MenuAccelerator& accelerator) {
  const std::string& code = accelerator.code;
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z')
    return XK_a + static_cast<std::uint32_t>(code[3] - 'A');
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
    return XK_0 + static_cast<std::uint32_t>(code[5] - '0');
  // At least one and at most two digits get past this test, so stoi can neither throw nor
  // overflow. "F12" gives XK_F1 + 11; "F0" and "F36" give 0.
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F' &&
      code.find_first_not_of("0123456789", 1) == std::string::npos) {
    int n = std::stoi(code.substr(1));
    if (n >= 1 && n <= 35) return XK_F1 + static_cast<std::uint32_t>(n - 1);
    return 0;
  }
  if (auto it = kNamedKeys.find(code); it != kNamedKeys.end()) return it->second;
  return 0;
}

std::string keysym_name(std::uint32_t keysym) {
  if (!keysym) return {};
  // Xlib owns the returned name, so it is copied and not freed.
  const char* name = XKeysymToString(keysym);
  return name ? name : "";
}

}  // namespace quorva::platform::linux_backend
