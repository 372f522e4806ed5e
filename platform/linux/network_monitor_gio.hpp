#pragma once
// The system's network monitor through GIO (GNetworkMonitor), shared by every
// engine: it needs only GLib's default main context. Toolkit-free.
#include <memory>

#include "platform/network_monitor.hpp"
#include "platform/result.hpp"

namespace quorva::platform::linux_backend {

// Changes reach `sink` on the thread running the default main context. Call on that thread.
Result<std::unique_ptr<NetworkMonitor>> make_gio_network_monitor(NetworkSink sink);

}  // namespace quorva::platform::linux_backend
