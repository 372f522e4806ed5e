#pragma once
// System-wide hot keys on X11: passive key grabs on the root window over a
// connection of their own, read by a source on the default main context.
#include <memory>
#include <string_view>

#include "platform/event_loop.hpp"
#include "platform/hotkeys.hpp"

namespace quorva::platform::linux_backend {

// Opens the grabber's X connection (from DISPLAY). Everything it does, and every
// event it reports to `sink`, happens on the main thread.
Result<std::unique_ptr<HotKeyGrabber>> make_x11_hotkey_grabber(EventLoop& loop, HotKeySink sink);

// The X keysym of a W3C key code name, or 0 when the key has none on Linux.
unsigned long x11_keysym_for_code(std::string_view code);

}  // namespace quorva::platform::linux_backend
