#pragma once
// The Main Window's two pieces of behaviour: Summon, and hiding on close.
#include "app/app.hpp"

namespace quorva::app {

inline constexpr std::string_view kMainWindowLabel = "main";

// Show, Unminimize, then Set Focus on the window "main", each a separate request.
// Any thread; from another thread the three are queued to the event loop in order.
// When the window shows the shell's offline page, its address is tried again at once.
void summon(App& app);

// The three requests of Summon, without trying a failed address again.
void bring_forward(App& app);

// Turns every close request into Hide and refuses the close.
void handle_window_event(App& app, platform::Window& window, platform::WindowEvent& event);

}  // namespace quorva::app
