#pragma once
// Carries a screen share's frames to the page over a loopback WebSocket:
// binary messages, each one frame, written on the thread that has the frame
// (the share's), never the main thread. The socket listens on 127.0.0.1 on a
// port of the system's choice, takes one connection whose path is a one-time
// secret and whose Origin is the page's, and then listens no more.
//
// A message is a header of eight little-endian 32-bit numbers, then the
// frame as I420 (i420.hpp: the planes at the frame's size rounded up to even):
//   0 magic "QSF1"   1 width   2 height   3 pixel format (4: I420)
//   4-5 sequence (64 bits)   6-7 capture time in microseconds of CLOCK_MONOTONIC (64 bits)
// The page says it has taken each frame by sending a message of its own (any
// text or binary message); while two frames are on their way, later frames
// are dropped, so that a page that falls behind sees the newest frame rather
// than a queue of old ones.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/result.hpp"
#include "platform/screen_share.hpp"

namespace quorva::platform::linux_backend {

inline constexpr std::size_t kFrameHeaderBytes = 32;
inline constexpr std::uint32_t kFrameMagic = 0x31465351;  // "QSF1"
inline constexpr std::uint32_t kFrameFormatI420 = 4;

class FrameSocket {
 public:
  // Both run on the socket's own thread.
  struct Events {
    std::function<void()> connected;  // the page is connected
    std::function<void()> closed;     // the page closed the connection (or it broke)
  };

  virtual ~FrameSocket() = default;  // closes everything and waits for the socket's thread
  // "ws://127.0.0.1:<port>/<secret>": the one address that connects.
  virtual std::string address() const = 0;
  // Sends one frame, or drops it while the page has not taken the frames on
  // their way; false when no page is connected (or it has gone). Any thread,
  // one at a time.
  virtual bool send(const ScreenFrame& frame, std::uint64_t captured_us) = 0;
};

// `origin` is the page's origin exactly as its browser sends it in the Origin header.
Result<std::unique_ptr<FrameSocket>> open_frame_socket(std::string origin, FrameSocket::Events events);

}  // namespace quorva::platform::linux_backend
