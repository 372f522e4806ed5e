/*
 * Passes GIO's connectivity signal on to a sink for as long as the monitor object lives. The
 * constructor connects, the static callback finds the object again through the signal's user data,
 * and the destructor disconnects. The state is not cached: available() asks GIO on every call.
 */
#include "platform/linux/network_monitor_gio.hpp"

#include <gio/gio.h>

#include "platform/linux/gobject_ptr.hpp"

namespace quorva::platform::linux_backend {
namespace {

class GioNetworkMonitor final : public NetworkMonitor {
 public:
  GioNetworkMonitor(GNetworkMonitor* monitor, NetworkSink sink)
      : monitor_(GObjectPtr<GNetworkMonitor>::retain(monitor)), sink_(std::move(sink)) {
    handler_ = g_signal_connect(monitor_.get(), "network-changed", G_CALLBACK(&GioNetworkMonitor::changed), this);
  }
  // GIO's monitor outlives this object, so a handler left connected would run changed() on a
  // dangling pointer.
  ~GioNetworkMonitor() override { g_signal_handler_disconnect(monitor_.get(), handler_); }
  GioNetworkMonitor(const GioNetworkMonitor&) = delete;
  GioNetworkMonitor& operator=(const GioNetworkMonitor&) = delete;

  bool available() const override { return g_network_monitor_get_network_available(monitor_.get()) != FALSE; }

 private:
  static void changed(GNetworkMonitor*, gboolean available, gpointer data) {
    auto* self = static_cast<GioNetworkMonitor*>(data);
    if (self->sink_) self->sink_(available != FALSE);
  }

  GObjectPtr<GNetworkMonitor> monitor_;
  NetworkSink sink_;
  gulong handler_ = 0;
};

}  // namespace

// Connecting emits nothing, so a caller reads the starting state from available().
Result<std::unique_ptr<NetworkMonitor>> make_gio_network_monitor(NetworkSink sink) {
  // The default monitor is GIO's own, shared by the process and never freed.
  GNetworkMonitor* monitor = g_network_monitor_get_default();
  if (!monitor) return fail("no network monitor");
  return std::unique_ptr<NetworkMonitor>(std::make_unique<GioNetworkMonitor>(monitor, std::move(sink)));
}

}  // namespace quorva::platform::linux_backend
