#pragma once
// System-wide hot keys through the desktop portal's GlobalShortcuts interface
// (org.freedesktop.portal.GlobalShortcuts on the session bus), the way a Wayland
// client gets them. Each hot key is bound in a portal session of its own, so
// that taking one back closes exactly its session.
#include <memory>
#include <string>

#include "platform/event_loop.hpp"
#include "platform/hotkeys.hpp"

namespace quorva::platform::linux_backend {

// Fails when the session bus has no portal with the GlobalShortcuts interface.
// Everything it does, and every event it reports to `sink`, happens on the main
// thread. A grab waits for the portal's answer, which may take as long as the
// user needs to confirm the binding (up to a minute); nothing else runs on the
// main thread meanwhile. A press that carries an activation token holds it (see
// activation_token.hpp) while `sink` runs.
Result<std::unique_ptr<HotKeyGrabber>> make_portal_hotkey_grabber(EventLoop& loop, HotKeySink sink);

// The hot key in the portal's trigger form: modifiers CTRL, ALT, SHIFT, LOGO
// and an X keysym name, joined by "+" ("CTRL+SHIFT+r"); empty when the key has
// no keysym.
std::string portal_trigger(const HotKey& key);

}  // namespace quorva::platform::linux_backend
