#pragma once
// Which OS route system-wide hot keys take in this session: X11 grabs on an X11
// session; on a Wayland session the desktop portal's GlobalShortcuts, else X11
// grabs on XWayland (they see keys only while an X11 window has focus, and a
// line on standard error says so), else a grabber that refuses every key with a
// text saying why.
#include <memory>

#include "platform/event_loop.hpp"
#include "platform/hotkeys.hpp"

namespace quorva::platform::linux_backend {

// `wayland`: the engine's windows are Wayland windows (the engine knows which
// display it opened).
Result<std::unique_ptr<HotKeyGrabber>> make_session_hotkey_grabber(EventLoop& loop, HotKeySink sink, bool wayland);

}  // namespace quorva::platform::linux_backend
