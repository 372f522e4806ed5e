#pragma once
// One screen share joined to the page that asked for it: the desktop's picker
// through a platform::ScreenSharer, then a frame socket (frame_socket.hpp) only
// that page's origin can connect to, fed from the share's thread. Either end
// ending ends the other: the page closing the socket stops the share, and the
// share ending closes the socket (the page's track ends).
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "platform/event_loop.hpp"
#include "platform/screen_share.hpp"

namespace quorva::platform::linux_backend {

struct ScreenShareOffer {
  std::string address;  // the frame socket's address, for the page's script
  ScreenShareSource source;
};

class ScreenShareLink {
 public:
  // Stops the share and closes the socket; nothing is reported after.
  virtual ~ScreenShareLink() = default;
};

struct ScreenShareLinkEvents {
  // The picker's outcome (main thread; once).
  std::function<void(std::expected<ScreenShareOffer, ScreenShareError>)> ready;
  // A share that was offered has ended, and why (main thread; once).
  std::function<void(const std::string& why)> ended;
};

// Asks `sharer` for a share on behalf of a page of `origin` (exactly as its
// browser writes it in an Origin header). Main thread; `sharer` outlives the link.
std::unique_ptr<ScreenShareLink> link_screen_share(EventLoop& loop, ScreenSharer& sharer, std::string origin,
                                                   std::string parent_window, ScreenShareLinkEvents events);

}  // namespace quorva::platform::linux_backend
