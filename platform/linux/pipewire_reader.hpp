#pragma once
// Reads one video stream of a PipeWire remote (the one a ScreenCast portal
// hands over) on a thread of its own: frames never pass through the main
// thread. Raw video in memory buffers, 32 bits a pixel; the size may change
// while the stream runs.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/linux/unique_fd.hpp"
#include "platform/result.hpp"

namespace quorva::platform::linux_backend {

// Byte order of a pixel in memory; "x" bytes are to be ignored.
enum class PixelFormat { BGRx, RGBx, BGRA, RGBA };

// One frame, valid only while the callback that is given it runs.
struct VideoFrameView {
  int width = 0;
  int height = 0;
  int stride = 0;  // bytes from one row to the next
  PixelFormat format = PixelFormat::BGRx;
  const std::uint8_t* pixels = nullptr;  // height rows of stride bytes (the last may be shorter)
  std::uint64_t sequence = 0;            // counts the frames given, from 1
};

struct PipeWireSink {
  // A frame arrived (the reader's thread).
  std::function<void(const VideoFrameView&)> frame;
  // The stream can give no more frames, and why (the reader's thread; once).
  // A stream that merely stalls is not ended.
  std::function<void(const std::string& why)> ended;
};

class PipeWireReader {
 public:
  virtual ~PipeWireReader() = default;  // stops the thread; the sink is not called after
};

// Connects to the remote on `remote` (or, when it holds no descriptor, to the
// session's own PipeWire daemon) and reads the node `node`. Fails when the
// remote cannot be reached.
Result<std::unique_ptr<PipeWireReader>> read_pipewire_stream(UniqueFd remote, std::uint32_t node, PipeWireSink sink);

}  // namespace quorva::platform::linux_backend
