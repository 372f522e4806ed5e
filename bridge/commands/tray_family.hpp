#pragma once
// The "tray" family: status icons that pages create, each a status notifier
// item of its own ("<pid>-<n>" ids from the tray counter), kept in the
// application's Resource Table. Every operation runs on the main thread.
//
// Tray events on this desktop: a host's Activate is a left "Click" (Down, then
// Up), SecondaryActivate a middle one and ContextMenu a right one, at the
// position the host gives; hosts do not tell the icon's rectangle, so "rect" is
// the point clicked with an empty size. Enter, Move, Leave and DoubleClick have
// no counterpart and never occur. The template flag and the folder for icon
// files are kept but change nothing: pixels travel over the bus, no file is written.
#include <string>

#include <nlohmann/json.hpp>

#include "bridge/commands/family_table.hpp"
#include "platform/tray.hpp"

namespace quorva::bridge::commands {

// "Can't find a tray associated with this id: <id>"
std::string tray_not_found_text(std::string_view id);

// The tray events (JSON texts, members in order) a host event stands for.
std::vector<std::string> tray_event_texts(std::string_view tray_id, const platform::TrayEvent& event);

Family tray_family();

}  // namespace quorva::bridge::commands
