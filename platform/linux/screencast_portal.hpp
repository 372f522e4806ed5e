#pragma once
// A screen share through the desktop portal's ScreenCast interface
// (org.freedesktop.portal.ScreenCast on the session bus), the way a Wayland
// client gets one: the desktop shows its own picker, and hands back a PipeWire
// remote and the node of what the user picked. One ScreenCastSession is one
// portal session; ending it closes the portal session.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/linux/screencast_results.hpp"
#include "platform/linux/unique_fd.hpp"

namespace quorva::platform::linux_backend {

enum class ScreenCastFailure {
  NoPortal,   // no portal on the bus, or one without ScreenCast
  Cancelled,  // the user cancelled the picker
  Timeout,    // the portal did not answer in time
  BadAnswer,  // the portal answered with something unexpected
  Failed,     // the portal or the bus reported an error
};

struct ScreenCastError {
  ScreenCastFailure kind = ScreenCastFailure::Failed;
  std::string message;  // the text the system shows
};

struct ScreenCastOptions {
  // The window the picker belongs to ("x11:<hex id>", "wayland:<handle>"), or
  // empty when no handle can be had.
  std::string parent_window;
  // A token an earlier session returned; offered to portals of version 4 and
  // later, which then may share the same source without asking.
  std::optional<std::string> restore_token;
  // How long a method call, and a Request other than Start, may take.
  std::chrono::milliseconds call_timeout{10000};
  // How long Start may take: the user picks meanwhile.
  std::chrono::milliseconds pick_timeout{300000};
};

struct ScreenCastGrant {
  ScreenCastStart start;     // the picked streams and the token to keep (version 4 and later)
  UniqueFd pipewire;         // the PipeWire remote to read the streams on
  std::uint32_t version = 0;  // the portal's ScreenCast version
};

using ScreenCastResult = std::expected<ScreenCastGrant, ScreenCastError>;

class ScreenCastSession {
 public:
  virtual ~ScreenCastSession() = default;
  // Closes the portal session (or drops the request under way): the portal
  // then stops the streams. `done` and `closed` are not called after this.
  virtual void close() = 0;
  // Whether the session is open: granted and neither closed here nor by the desktop.
  virtual bool live() const = 0;
};

// Asks the portal for a share. Main thread; every callback runs there, never
// within this call. `done` runs once, with the grant or why there is none; when
// it fails, the portal session is already closed. `closed` runs when the
// desktop ends a granted session (its own "stop sharing", the window shared
// has closed). Dropping the session closes it; it may be dropped from within
// its own callbacks.
std::unique_ptr<ScreenCastSession> open_screencast(ScreenCastOptions options,
                                                   std::function<void(ScreenCastResult)> done,
                                                   std::function<void()> closed);

}  // namespace quorva::platform::linux_backend
