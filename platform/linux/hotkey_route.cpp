/*
 * Tries the routes in a fixed order and returns the first grabber that can be made. On an X11
 * session a failure goes back to the caller; on Wayland each failed attempt just leads to the
 * next.
 */
#include "platform/linux/hotkey_route.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include "platform/linux/hotkeys_portal.hpp"
#include "platform/linux/hotkeys_x11.hpp"

namespace quorva::platform::linux_backend {
namespace {

constexpr const char* kX11FallbackNotice =
    "QUORVA: this Wayland desktop offers no global shortcuts (no desktop portal with GlobalShortcuts), so "
    "Control+Shift+R and the page's shortcuts work only while an X11 window has focus; to bring the QUORVA "
    "window back from elsewhere, choose \"Open QUORVA\" in its tray menu or launch QUORVA again.\n";

// A Wayland session with neither the portal nor an X display: nothing can grab.
class NoHotKeys final : public HotKeyGrabber {
 public:
  Result<void> grab(const HotKey& key) override {
    return fail("Unable to register hotkey: this Wayland desktop offers no global shortcuts (no desktop portal "
                "with GlobalShortcuts and no X display) for " +
                key.code);
  }
  // Nothing is ever grabbed here, so there is nothing to undo.
  Result<void> ungrab(const HotKey&) override { return {}; }
};


}  // namespace

Result<std::unique_ptr<HotKeyGrabber>> make_session_hotkey_grabber(EventLoop& loop, HotKeySink sink, bool wayland) {
  if (!wayland) return make_x11_hotkey_grabber(loop, std::move(sink));
  // The sink is copied here because the X11 attempt may still need it; that one, the last use, can
  // move it.
  if (auto portal = make_portal_hotkey_grabber(loop, sink)) return portal;
  if (auto x11 = make_x11_hotkey_grabber(loop, std::move(sink))) {
    std::fputs(kX11FallbackNotice, stderr);
    return x11;
  }
  return std::unique_ptr<HotKeyGrabber>(std::make_unique<NoHotKeys>());
}

}  // namespace quorva::platform::linux_backend
