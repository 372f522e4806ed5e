/*
 * Ties a screen share to a frame socket so that neither outlives the other. open() creates the
 * socket first, then asks for the share, whose frames go straight to the socket while start and
 * end pass through on_started and end(). Handlers are moved out before they are called, so each
 * runs at most once and may destroy the link.
 */
#include "platform/linux/screen_share_link.hpp"

#include <time.h>

#include <utility>

#include "platform/linux/frame_socket.hpp"

namespace quorva::platform::linux_backend {
namespace {

std::uint64_t monotonic_us() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000000u + static_cast<std::uint64_t>(t.tv_nsec) / 1000u;
}

class Link final : public ScreenShareLink {
 public:
  Link(EventLoop& loop, ScreenShareLinkEvents events) : loop_(loop), events_(std::move(events)) {}

  ~Link() override { finish(); }

  void open(ScreenSharer& sharer, const std::string& origin, const std::string& parent_window) {
    // The page leaving (its track stopped, its document gone) comes on the
    // socket's thread; the share is ended on the main thread.
    auto socket = open_frame_socket(origin, {{}, [this, weak = std::weak_ptr(alive_)] {
                                               // The weak pointer is locked only on the main
                                               // thread, where finish() drops it, so a stop still
                                               // queued when the link ends does nothing.
                                               loop_.post([weak] {
                                                 if (auto self = weak.lock()) (*self)->end("the page stopped the share");
                                               });
                                             }});
    if (!socket) {
      // Posted rather than called, so the caller already holds the link when it hears of the
      // failure.
      loop_.post([weak = std::weak_ptr(alive_), why = socket.error().message] {
        if (auto self = weak.lock()) (*self)->refuse({ScreenShareFailure::Failed, why});
      });
      return;
    }
    socket_ = std::move(*socket);
    // A plain pointer suffices for the share's thread, because finish() stops the share before it
    // frees the socket.
    FrameSocket* frames = socket_.get();
    share_ = sharer.share(
        origin, parent_window,
        {[this](std::expected<ScreenShareSource, ScreenShareError> started) { on_started(std::move(started)); },
         [frames](const ScreenFrame& frame) { frames->send(frame, monotonic_us()); },
         [this](const std::string& why) { end(why); }});
  }

 private:
  void on_started(std::expected<ScreenShareSource, ScreenShareError> started) {
    auto ready = std::move(events_.ready);
    if (!started) {
      // A share that never started must not be reported as ended.
      events_.ended = nullptr;
      finish();
      if (ready) ready(std::unexpected(std::move(started.error())));
      return;
    }
    if (ready) ready(ScreenShareOffer{socket_->address(), std::move(*started)});
  }

  void refuse(ScreenShareError why) {
    auto ready = std::move(events_.ready);
    events_ = {};
    if (ready) ready(std::unexpected(std::move(why)));
  }

  void end(const std::string& why) {
    auto ended = std::move(events_.ended);
    // Both handlers are gone before the teardown, so nothing it sets off is reported.
    events_ = {};
    finish();
    if (ended) ended(why);
  }

  // The share first (its thread feeds the socket), then the socket.
  void finish() {
    // Dropped first to disarm posted calls. The null checks make a second run harmless, as when
    // the destructor follows end().
    alive_.reset();
    if (share_) share_->stop();
    share_.reset();
    socket_.reset();
  }

  EventLoop& loop_;
  ScreenShareLinkEvents events_;
  std::unique_ptr<FrameSocket> socket_;
  std::unique_ptr<ScreenShare> share_;
  std::shared_ptr<Link*> alive_ = std::make_shared<Link*>(this);
};

}  // namespace

std::unique_ptr<ScreenShareLink> link_screen_share(EventLoop& loop, ScreenSharer& sharer, std::string origin,
                                                   std::string parent_window, ScreenShareLinkEvents events) {
  auto link = std::make_unique<Link>(loop, std::move(events));
  link->open(sharer, origin, parent_window);
  return link;
}

}  // namespace quorva::platform::linux_backend
