#pragma once
// Owning handles for GLib and GObject types. Each constructor says whether it
// takes over a reference the caller already holds (adopt) or adds one (retain).
#include <glib-object.h>

#include <utility>

namespace quorva::platform::linux_backend {

template <class T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  static GObjectPtr adopt(T* p) { return GObjectPtr(p); }
  static GObjectPtr retain(T* p) { return GObjectPtr(p ? static_cast<T*>(g_object_ref(p)) : nullptr); }
  // Floating references (new widgets, user scripts) are sunk, then owned.
  static GObjectPtr sink(T* p) { return GObjectPtr(p ? static_cast<T*>(g_object_ref_sink(p)) : nullptr); }
  GObjectPtr(const GObjectPtr& o) : p_(o.p_ ? static_cast<T*>(g_object_ref(o.p_)) : nullptr) {}
  GObjectPtr(GObjectPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~GObjectPtr() {
    if (p_) g_object_unref(p_);
  }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  explicit GObjectPtr(T* p) : p_(p) {}
  T* p_ = nullptr;
};

// Any GLib value with a free function: GlibPtr<gchar, g_free>, GlibPtr<GError, g_error_free>.
template <class T, auto Free>
class GlibPtr {
 public:
  GlibPtr() = default;
  explicit GlibPtr(T* p) : p_(p) {}
  GlibPtr(const GlibPtr&) = delete;
  GlibPtr& operator=(const GlibPtr&) = delete;
  GlibPtr(GlibPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  ~GlibPtr() {
    if (p_) Free(p_);
  }
  T* get() const { return p_; }
  T** out() { return &p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

using GErrorPtr = GlibPtr<GError, g_error_free>;
using GCharPtr = GlibPtr<gchar, g_free>;

}  // namespace quorva::platform::linux_backend
