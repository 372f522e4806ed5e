#pragma once
// platform::ScreenSharer over the desktop portal's ScreenCast interface and
// PipeWire: the desktop's picker, the stream read on a thread of its own, and
// the grant kept per origin so that a desktop which honours restore tokens
// shares the same source again without asking.
#include <memory>

#include "platform/event_loop.hpp"
#include "platform/linux/screencast_portal.hpp"
#include "platform/linux/screencast_tokens.hpp"
#include "platform/screen_share.hpp"

namespace quorva::platform::linux_backend {

// `timeouts` gives the portal's timeouts (its other fields are ignored). The
// sharer outlives its shares. Main thread.
std::unique_ptr<ScreenSharer> make_portal_screen_sharer(EventLoop& loop, RestoreTokenStore tokens,
                                                        ScreenCastOptions timeouts = {});

}  // namespace quorva::platform::linux_backend
