/*
 * Runs a task once after a delay by attaching a GLib timeout source to the default main context;
 * the returned handle owns the source, and destroying it cancels a pending task.
 */
#include "platform/linux/glib_timer.hpp"

#include <glib.h>

#include <utility>

namespace quorva::platform::linux_backend {
namespace {

class GlibTimer final : public Timer {
 public:
  GlibTimer(std::chrono::milliseconds delay, Task task) {
    // Clamped to what a guint holds: -5 ms becomes 0, and longer delays stop at G_MAXUINT.
    const auto ms = delay.count() < 0 ? 0 : delay.count();
    source_ = g_timeout_source_new(ms > G_MAXUINT ? G_MAXUINT : static_cast<guint>(ms));
    g_source_set_callback(source_, &GlibTimer::fire, new Task(std::move(task)),
                          [](gpointer data) { delete static_cast<Task*>(data); });
    g_source_attach(source_, nullptr);
  }
  ~GlibTimer() override {
    // The context holds its own reference, so unref alone would leave the source attached and able
    // to fire.
    g_source_destroy(source_);
    g_source_unref(source_);
  }
  GlibTimer(const GlibTimer&) = delete;
  GlibTimer& operator=(const GlibTimer&) = delete;

 private:
  // The task is moved out first: it may drop this timer, which frees the
  // callback's data.
  static gboolean fire(gpointer data) {
    Task task = std::move(*static_cast<Task*>(data));
    if (task) task();
    return G_SOURCE_REMOVE;
  }

  GSource* source_ = nullptr;
};

}  // namespace

std::unique_ptr<Timer> start_glib_timer(std::chrono::milliseconds delay, Task task) {
  return std::make_unique<GlibTimer>(delay, std::move(task));
}

}  // namespace quorva::platform::linux_backend
