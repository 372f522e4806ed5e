#pragma once
// The keyboard-equivalent texts of menu items ("CmdOrCtrl+Shift+S"): modifier
// names and one key joined by "+", case-insensitive, spaces around names allowed.
//   modifiers: Ctrl, Control, CmdOrCtrl, CommandOrControl (Control); Shift;
//              Alt, Option (Alt); Super, Meta, Cmd, Command (Super)
//   keys:      A-Z, 0-9, F1-F24, Escape/Esc, Enter/Return, Tab, Space, Backspace,
//              Delete/Del, Insert, Home, End, PageUp, PageDown, Up/Down/Left/Right
//              (also ArrowUp...), and the punctuation keys by name or as their
//              character: Minus "-", Equal "=", Plus (Shift and "="), Comma ",",
//              Period ".", Slash "/", Semicolon ";", Quote "'", BracketLeft "[",
//              BracketRight "]", Backslash "\", Backquote "`"
// This grammar is the menu system's own; global shortcuts have theirs.
#include <string>
#include <string_view>

#include "platform/menu.hpp"
#include "platform/result.hpp"

namespace quorva::bridge::menus {

// The accelerator of `text`, or "menu error: ..." saying what is wrong.
Result<platform::MenuAccelerator> parse_menu_accelerator(std::string_view text);

}  // namespace quorva::bridge::menus
