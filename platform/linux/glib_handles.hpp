#pragma once
// Owning handles for GLib registrations: a signal handler connected to an
// object, and a source attached to the default main context. Each undoes its
// registration when it ends, so nothing calls back into an object that is gone.
#include <glib-object.h>

#include <utility>

namespace quorva::platform::linux_backend {

// A handler of `signal` on `instance`, disconnected when this ends. It holds a
// reference on the instance, so the disconnection always finds it.
class SignalConnection {
 public:
  SignalConnection() = default;
  SignalConnection(gpointer instance, const char* signal, GCallback callback, gpointer data, bool after = false)
      : instance_(g_object_ref(instance)),
        id_(g_signal_connect_data(instance, signal, callback, data, nullptr,
                                  after ? G_CONNECT_AFTER : static_cast<GConnectFlags>(0))) {}
  SignalConnection(const SignalConnection&) = delete;
  SignalConnection& operator=(const SignalConnection&) = delete;
  SignalConnection(SignalConnection&& o) noexcept
      : instance_(std::exchange(o.instance_, nullptr)), id_(std::exchange(o.id_, 0)) {}
  SignalConnection& operator=(SignalConnection&& o) noexcept {
    if (this != &o) {
      disconnect();
      instance_ = std::exchange(o.instance_, nullptr);
      id_ = std::exchange(o.id_, 0);
    }
    return *this;
  }
  ~SignalConnection() { disconnect(); }

  void disconnect() {
    if (!instance_) return;
    if (id_ && g_signal_handler_is_connected(instance_, id_)) g_signal_handler_disconnect(instance_, id_);
    g_object_unref(std::exchange(instance_, nullptr));
    id_ = 0;
  }

 private:
  gpointer instance_ = nullptr;
  gulong id_ = 0;
};

// A source attached to the default main context, removed when this ends unless
// it has run out first (the callback then calls done()).
class SourceId {
 public:
  SourceId() = default;
  explicit SourceId(guint id) : id_(id) {}
  SourceId(const SourceId&) = delete;
  SourceId& operator=(const SourceId&) = delete;
  SourceId(SourceId&& o) noexcept : id_(std::exchange(o.id_, 0)) {}
  SourceId& operator=(SourceId&& o) noexcept {
    if (this != &o) {
      remove();
      id_ = std::exchange(o.id_, 0);
    }
    return *this;
  }
  ~SourceId() { remove(); }

  explicit operator bool() const { return id_ != 0; }
  void remove() {
    if (id_) g_source_remove(std::exchange(id_, 0));
  }
  // The source ran out by itself (its callback returned G_SOURCE_REMOVE).
  void done() { id_ = 0; }

 private:
  guint id_ = 0;
};

}  // namespace quorva::platform::linux_backend
