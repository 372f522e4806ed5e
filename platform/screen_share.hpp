#pragma once
// Sharing the screen where the desktop does the picking (a Wayland session):
// the desktop asks the user for a monitor or a window, and the shell reads
// what was picked as a stream of frames. Frames arrive on the share's own
// thread, never on the main thread; everything else happens on the main thread.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace quorva::platform {

// Byte order of a pixel in memory; "x" bytes are to be ignored.
enum class PixelFormat { BGRx, RGBx, BGRA, RGBA };

// One frame, valid only while the callback that is given it runs.
struct ScreenFrame {
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes from one row to the next
  PixelFormat format = PixelFormat::BGRx;
  const std::uint8_t* pixels = nullptr;  // height rows of stride bytes (the last may be shorter)
  std::uint64_t sequence = 0;            // counts the frames given, from 1
};

enum class ScreenShareFailure {
  Cancelled,    // the user cancelled the picker
  Unavailable,  // the desktop offers no screen sharing
  Busy,         // a picker is open already
  Timeout,      // the desktop did not answer in time
  Failed,       // anything else
};

struct ScreenShareError {
  ScreenShareFailure kind = ScreenShareFailure::Failed;
  std::string message;  // the text the system shows
};

// What the user picked.
struct ScreenShareSource {
  int width = 0, height = 0;  // as the desktop tells before the first frame; 0 when it does not
  std::string surface;        // "monitor" or "window"
};

struct ScreenShareEvents {
  // The picker's outcome (main thread; once).
  std::function<void(std::expected<ScreenShareSource, ScreenShareError>)> started;
  // A frame (the share's thread).
  std::function<void(const ScreenFrame&)> frame;
  // The desktop or the stream ended a started share, and why (main thread;
  // once; not after stop()).
  std::function<void(const std::string& why)> ended;
};

class ScreenShare {
 public:
  // Ends the share as stop() does.
  virtual ~ScreenShare() = default;
  // Ends the share at once: the desktop's session is closed and the stream
  // released before this returns; no event comes after it.
  virtual void stop() = 0;
};

class ScreenSharer {
 public:
  virtual ~ScreenSharer() = default;
  // Asks the desktop for a share on behalf of a page of `origin`, whose
  // earlier grant the desktop may reuse. Main thread. While one share waits for
  // the user, another is answered at once with Busy.
  virtual std::unique_ptr<ScreenShare> share(const std::string& origin, const std::string& parent_window,
                                             ScreenShareEvents events) = 0;
};

}  // namespace quorva::platform
