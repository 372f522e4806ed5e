/*
 * Runs a screen share through the desktop portal: PortalSharer admits one picker at a time and
 * looks up the origin's restore token, and PortalShare opens the portal session, then reads the
 * granted PipeWire stream. Frames go to the caller directly on the reader's thread, while the
 * reader's end is posted to the main loop. Each share holds references into its sharer, which must
 * outlive it.
 */
#include "platform/linux/screen_share_portal.hpp"

#include <utility>

#include "platform/linux/pipewire_reader.hpp"

namespace quorva::platform::linux_backend {
namespace {

constexpr std::pair<ScreenCastFailure, ScreenShareFailure> kFailures[] = {
    {ScreenCastFailure::Cancelled, ScreenShareFailure::Cancelled},
    {ScreenCastFailure::NoPortal, ScreenShareFailure::Unavailable},
    {ScreenCastFailure::Timeout, ScreenShareFailure::Timeout},
    {ScreenCastFailure::BadAnswer, ScreenShareFailure::Failed},
    {ScreenCastFailure::Failed, ScreenShareFailure::Failed},
};

// A kind absent from the table becomes Failed, with the portal's message kept.
ScreenShareError share_error(const ScreenCastError& e) {
  for (const auto& [cast, share] : kFailures)
    if (cast == e.kind) return {share, e.message};
  return {ScreenShareFailure::Failed, e.message};
}

// Whatever is not a window counts as a monitor.
std::string surface_of(const ScreenCastStream& stream) {
  return stream.source_type == kSourceWindow ? "window" : "monitor";
}

// The two classes refer to each other, so the PortalShare methods that need the sharer's
// definition come after it.
class PortalSharer;

class PortalShare final : public ScreenShare {
 public:
  PortalShare(PortalSharer& owner, EventLoop& loop, RestoreTokenStore& tokens, std::string origin,
              ScreenShareEvents events)
      : owner_(owner), loop_(loop), tokens_(tokens), origin_(std::move(origin)), events_(std::move(events)) {}
  ~PortalShare() override { stop(); }

  void open(ScreenCastOptions options);
  void refuse(ScreenShareError why);
  void stop() override;

 private:
  void on_granted(ScreenCastResult result);
  void keep_token(const ScreenCastGrant& grant);
  void end(const std::string& why);
  void release_picker();

  PortalSharer& owner_;
  EventLoop& loop_;
  RestoreTokenStore& tokens_;
  std::string origin_;
  ScreenShareEvents events_;
  // The token sent with the request, kept so that keep_token can tell a refused token from none
  // offered.
  std::optional<std::string> offered_;
  // Whether this share holds the sharer's picker. A share refused as busy never does, so
  // destroying it leaves the other share's picker claimed.
  bool picking_ = false;
  std::unique_ptr<ScreenCastSession> session_;
  std::unique_ptr<PipeWireReader> reader_;
  // Events posted from the reader's thread find the share through this; it
  // is dropped when the share stops.
  std::shared_ptr<PortalShare*> alive_ = std::make_shared<PortalShare*>(this);
};

class PortalSharer final : public ScreenSharer {
 public:
  PortalSharer(EventLoop& loop, RestoreTokenStore tokens, ScreenCastOptions timeouts)
      : loop_(loop), tokens_(std::move(tokens)), timeouts_(std::move(timeouts)) {}

  std::unique_ptr<ScreenShare> share(const std::string& origin, const std::string& parent_window,
                                     ScreenShareEvents events) override {
    auto share = std::make_unique<PortalShare>(*this, loop_, tokens_, origin, std::move(events));
    if (picking_) {
      // The refused share is still returned as an object; its failure arrives later through the
      // loop.
      share->refuse({ScreenShareFailure::Busy, "a screen share is being chosen already"});
      return share;
    }
    picking_ = true;
    ScreenCastOptions options = timeouts_;
    options.parent_window = parent_window;
    options.restore_token = tokens_.get(origin);
    share->open(std::move(options));
    return share;
  }

  void picked() { picking_ = false; }

 private:
  EventLoop& loop_;
  RestoreTokenStore tokens_;
  ScreenCastOptions timeouts_;
  bool picking_ = false;
};

void PortalShare::open(ScreenCastOptions options) {
  picking_ = true;
  // Copied before the options are moved into the session below.
  offered_ = options.restore_token;
  session_ = open_screencast(
      std::move(options), [this](ScreenCastResult result) { on_granted(std::move(result)); },
      [this] { end("the desktop ended the screen share"); });
}

// Posted so that share() has returned before `started` runs. If the caller drops the share first,
// the weak pointer is empty and nothing is reported.
void PortalShare::refuse(ScreenShareError why) {
  loop_.post([weak = std::weak_ptr(alive_), why = std::move(why)] {
    auto self = weak.lock();
    if (!self) return;
    auto started = std::move((*self)->events_.started);
    if (started) started(std::unexpected(why));
  });
}

void PortalShare::release_picker() {
  // The exchange gives the picker back only once. Otherwise stopping a running share could release
  // a picker that another share has opened since.
  if (std::exchange(picking_, false)) owner_.picked();
}

void PortalShare::on_granted(ScreenCastResult result) {
  // Released before `started` is called, so a handler that asks for another share at once is not
  // turned away as busy.
  release_picker();
  auto started = std::move(events_.started);
  if (!result) {
    session_.reset();
    if (started) started(std::unexpected(share_error(result.error())));
    return;
  }
  keep_token(*result);
  // Only the first stream is read, and the grant must hold at least one. It is copied because its
  // fields are still needed after the reader is open.
  const ScreenCastStream stream = result->start.streams.front();
  // The reader gets its own copy of the frame handler, so clearing events_ on the main thread does
  // not race with it. The end is posted because it leads to stop(), which joins the reader's
  // thread and so cannot run on it.
  PipeWireSink sink{events_.frame, [this, weak = std::weak_ptr(alive_)](const std::string& why) {
                      loop_.post([weak, why] {
                        if (auto self = weak.lock()) (*self)->end(why);
                      });
                    }};
  auto reader = read_pipewire_stream(std::move(result->pipewire), stream.node_id, std::move(sink));
  if (!reader) {
    session_.reset();
    if (started) started(std::unexpected(ScreenShareError{ScreenShareFailure::Failed, reader.error().message}));
    return;
  }
  reader_ = std::move(*reader);
  // A size of 0 means that the portal gave none.
  if (started) started(ScreenShareSource{stream.width.value_or(0), stream.height.value_or(0), surface_of(stream)});
}

// The desktop's token replaces the one stored; a portal that was offered a
// token and gave none back has refused it.
void PortalShare::keep_token(const ScreenCastGrant& grant) {
  // Interface versions below 4 have no restore tokens, so there a missing one says nothing about
  // the token stored.
  if (grant.start.restore_token)
    (void)tokens_.put(origin_, *grant.start.restore_token);
  else if (offered_ && grant.version >= 4)
    (void)tokens_.forget(origin_);
}

void PortalShare::end(const std::string& why) {
  // Taken out first because stop() clears the handlers, and called last because the handler may
  // destroy this share.
  auto ended = std::move(events_.ended);
  stop();
  if (ended) ended(why);
}

// May run more than once, as the destructor calls it again after an explicit stop. Dropping alive_
// disarms ends already posted by the reader, and the reader goes before the session that supplies
// its stream.
void PortalShare::stop() {
  release_picker();
  alive_.reset();
  reader_.reset();  // joins the reader's thread: no frame comes after this
  if (session_) session_->close();
  session_.reset();
  events_ = {};
}

}  // namespace

std::unique_ptr<ScreenSharer> make_portal_screen_sharer(EventLoop& loop, RestoreTokenStore tokens,
                                                        ScreenCastOptions timeouts) {
  return std::make_unique<PortalSharer>(loop, std::move(tokens), std::move(timeouts));
}

}  // namespace quorva::platform::linux_backend
