#pragma once
// Reads one video stream of a PipeWire remote (the one a ScreenCast portal
// hands over) on a thread of its own: frames never pass through the main
// thread. Raw video in memory buffers, 32 bits a pixel; the size may change
// while the stream runs.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/linux/unique_fd.hpp"
#include "platform/screen_share.hpp"
#include "platform/result.hpp"

namespace quorva::platform::linux_backend {

using platform::PixelFormat;
using platform::ScreenFrame;

struct PipeWireSink {
  // A frame arrived (the reader's thread).
  std::function<void(const ScreenFrame&)> frame;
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
