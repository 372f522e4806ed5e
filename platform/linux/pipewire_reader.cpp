/*
 * Connects to a PipeWire remote, negotiates raw 32-bit video with one node and hands the mapped
 * frames to a sink on the thread loop's own thread. start() builds loop, context, core, registry
 * and stream in that order, and from then on the work is done by callbacks: on_param settles size
 * and format, on_process picks a buffer, and deliver checks its bounds before the sink sees it.
 * Errors, a vanished node and a disconnected stream all lead to end(), which reports once. The
 * state the callbacks share has no lock of its own: it is touched on the loop's thread or with the
 * loop's lock held.
 */
#include "platform/linux/pipewire_reader.hpp"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <spa/utils/result.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <utility>

namespace quorva::platform::linux_backend {
namespace {

// The formats asked for, and what each is to the sink.
constexpr std::array<std::pair<spa_video_format, PixelFormat>, 4> kFormats{{
    {SPA_VIDEO_FORMAT_BGRx, PixelFormat::BGRx},
    {SPA_VIDEO_FORMAT_RGBx, PixelFormat::RGBx},
    {SPA_VIDEO_FORMAT_BGRA, PixelFormat::BGRA},
    {SPA_VIDEO_FORMAT_RGBA, PixelFormat::RGBA},
}};
// Holds for all four formats above, so one row size serves whichever is negotiated.
constexpr int kBytesPerPixel = 4;
// Keeps the byte size of a frame within the 32-bit int that on_param puts in the buffer request:
// 16384 * 4 * 16384 is 1,073,741,824, about half of what the int can hold.
constexpr int kMaxSide = 16384;

// The library is initialised once per process; call_once makes a second caller wait until the
// first has finished.
void init_pipewire() {
  static std::once_flag once;
  std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// The release function is a template argument, so the deleter has no state. unique_ptr does not
// call it for null, which lets a half-built Reader be torn down by the same code.
template <auto Destroy>
struct Deleter {
  template <class T>
  void operator()(T* p) const {
    Destroy(p);
  }
};
using ThreadLoopPtr = std::unique_ptr<pw_thread_loop, Deleter<pw_thread_loop_destroy>>;
using ContextPtr = std::unique_ptr<pw_context, Deleter<pw_context_destroy>>;
using CorePtr = std::unique_ptr<pw_core, Deleter<pw_core_disconnect>>;
using StreamPtr = std::unique_ptr<pw_stream, Deleter<pw_stream_destroy>>;
// A registry is released as the proxy it is. The wrapper does the cast, giving Deleter a function
// that takes a pw_registry pointer.
void destroy_registry(pw_registry* registry) { pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry)); }
using RegistryPtr = std::unique_ptr<pw_registry, Deleter<destroy_registry>>;

// Holds the thread loop's lock for a scope.
class LoopLock {
 public:
  // Once the loop's thread runs, its objects may be used from other threads only while this lock
  // is held. The loop holds the lock while it dispatches, so no callback runs meanwhile.
  explicit LoopLock(pw_thread_loop* loop) : loop_(loop) { pw_thread_loop_lock(loop_); }
  ~LoopLock() { pw_thread_loop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pw_thread_loop* loop_;
};

// PipeWire keeps `this` and the addresses of the three hooks, so a Reader must stay at the address
// where it was started.
class Reader final : public PipeWireReader {
 public:
  explicit Reader(PipeWireSink sink) : sink_(std::move(sink)) {}

  // A failed step returns with the earlier objects still in their members; the destructor checks
  // which exist and releases those.
  Result<void> start(UniqueFd remote, std::uint32_t node) {
    loop_.reset(pw_thread_loop_new("quorva-screen", nullptr));
    if (!loop_) return fail("could not start the screen share's reader");
    context_.reset(pw_context_new(pw_thread_loop_get_loop(loop_.get()), nullptr, 0));
    if (!context_) return fail("could not start the screen share's reader");
    if (pw_thread_loop_start(loop_.get()) < 0) return fail("could not start the screen share's reader");

    // The thread is already running, but its callbacks wait for this lock, so none sees the Reader
    // before start() returns.
    LoopLock lock(loop_.get());
    // The context closes the descriptor from here on, also when it fails.
    core_.reset(remote ? pw_context_connect_fd(context_.get(), remote.release(), nullptr, 0)
                       : pw_context_connect(context_.get(), nullptr, 0));
    if (!core_) return fail("could not reach PipeWire for the screen share");
    pw_core_add_listener(core_.get(), &core_listener_, &kCoreEvents, this);
    // The source's node going away (the shared window closed, the producer
    // ended) ends the share; the stream alone would wait for it to return.
    node_ = node;
    // A missing registry is tolerated: the stream still works, and only the notice that the node
    // was removed is lost.
    registry_.reset(pw_core_get_registry(core_.get(), PW_VERSION_REGISTRY, 0));
    if (registry_) pw_registry_add_listener(registry_.get(), &registry_listener_, &kRegistryEvents, this);

    stream_.reset(pw_stream_new(core_.get(), "quorva-screen",
                                pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                  PW_KEY_MEDIA_ROLE, "Screen", nullptr)));
    if (!stream_) return fail("could not open the screen share's stream");
    pw_stream_add_listener(stream_.get(), &stream_listener_, &kStreamEvents, this);

    // Stack memory is enough, as the stream copies the parameters during the connect call.
    std::array<std::uint8_t, 1024> buffer{};
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    const spa_pod* params[] = {enum_format(&builder)};
    // MAP_BUFFERS is what fills in the data pointer that deliver() reads. Without the RT_PROCESS
    // flag, on_process runs on the loop's thread like the other callbacks, which is why the fields
    // need no atomics. Success here only means the request was made; format and frames come later.
    if (pw_stream_connect(stream_.get(), PW_DIRECTION_INPUT, node,
                          static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS), params,
                          1) < 0)
      return fail("could not connect to the shared screen's stream");
    return {};
  }

  // Must not run on the loop's own thread, because stopping the loop joins it. Each hook is
  // removed before its object goes, so the teardown itself reports nothing, and stream and
  // registry go before the core they belong to. The lock is released before the stop, since the
  // thread needs it to finish; the context goes once no thread can use it.
  ~Reader() override {
    if (!loop_) return;
    {
      LoopLock lock(loop_.get());
      stopping_ = true;
      if (stream_) spa_hook_remove(&stream_listener_);
      stream_.reset();
      if (registry_) spa_hook_remove(&registry_listener_);
      registry_.reset();
      if (core_) spa_hook_remove(&core_listener_);
      core_.reset();
    }
    pw_thread_loop_stop(loop_.get());
    context_.reset();
  }

 private:
  // The pod returned lies in the builder's buffer and is valid only as long as that buffer.
  static const spa_pod* enum_format(spa_pod_builder* b) {
    spa_pod_frame frame;
    spa_pod_builder_push_object(b, &frame, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat);
    spa_pod_builder_add(b, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
                        SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), 0);
    spa_pod_builder_prop(b, SPA_FORMAT_VIDEO_format, 0);
    spa_pod_frame choice;
    // The first value of an Enum choice is its default and the alternatives follow, so the first
    // format is written twice: BGRx, then BGRx, RGBx, BGRA, RGBA.
    spa_pod_builder_push_choice(b, &choice, SPA_CHOICE_Enum, 0);
    spa_pod_builder_id(b, kFormats[0].first);  // the default
    for (const auto& [format, _] : kFormats) spa_pod_builder_id(b, format);
    spa_pod_builder_pop(b, &choice);
    // The size and rate values are preferences within a range, not demands. A minimum rate of 0/1
    // admits sources with a variable rate, such as a screen that sends frames only when it
    // changes.
    const spa_rectangle size_default{1920, 1080}, size_min{1, 1}, size_max{kMaxSide, kMaxSide};
    const spa_fraction rate_default{30, 1}, rate_min{0, 1}, rate_max{1000, 1};
    spa_pod_builder_add(b, SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&size_default, &size_min, &size_max),
                        SPA_FORMAT_VIDEO_framerate,
                        SPA_POD_CHOICE_RANGE_Fraction(&rate_default, &rate_min, &rate_max), 0);
    return static_cast<const spa_pod*>(spa_pod_builder_pop(b, &frame));
  }

  // The first reason wins: a stream error followed by a disconnect reports only the error. Runs on
  // the loop's thread, so a sink that wants to destroy the Reader has to do it from another
  // thread.
  void end(const std::string& why) {
    if (stopping_ || ended_) return;
    ended_ = true;
    if (sink_.ended) sink_.ended(why);
  }

  // Errors on other objects of the connection are ignored here; the stream reports its own through
  // on_state.
  static void on_core_error(void* self, std::uint32_t id, int, int res, const char* message) {
    if (id == PW_ID_CORE)
      static_cast<Reader*>(self)->end(std::string("PipeWire ended the screen share: ") +
                                      (message ? message : spa_strerror(res)));
  }

  // Called for each global that leaves the remote, so the id has to be compared with the node
  // being read.
  static void on_global_remove(void* self, std::uint32_t id) {
    auto* me = static_cast<Reader*>(self);
    if (id == me->node_) me->end("the shared source is gone");
  }

  // The remaining states, paused among them, are passed over, so a stream that pauses may resume.
  static void on_state(void* self, pw_stream_state, pw_stream_state state, const char* error) {
    auto* me = static_cast<Reader*>(self);
    if (state == PW_STREAM_STATE_ERROR)
      me->end(std::string("the shared screen's stream failed: ") + (error ? error : "no reason given"));
    else if (state == PW_STREAM_STATE_UNCONNECTED)
      me->end("the shared screen's stream ended");
  }

  static void on_param(void* self, std::uint32_t id, const spa_pod* param) {
    auto* me = static_cast<Reader*>(self);
    if (id != SPA_PARAM_Format) return;
    // Cleared before anything is checked, so deliver() drops frames until a new format is accepted
    // and never reads a buffer with the previous size.
    me->format_ready_ = false;
    if (!param) return;  // the format is being renegotiated
    std::uint32_t media_type = 0, media_subtype = 0;
    spa_video_info_raw info{};
    if (spa_format_parse(param, &media_type, &media_subtype) < 0 || media_type != SPA_MEDIA_TYPE_video ||
        media_subtype != SPA_MEDIA_SUBTYPE_raw || spa_format_video_raw_parse(param, &info) < 0)
      return me->end("the shared screen's stream offered no raw video");
    // The producer's choice is checked against the table, which also translates it to the sink's
    // PixelFormat.
    auto known = std::ranges::find_if(kFormats, [&](const auto& f) { return f.first == info.format; });
    if (known == kFormats.end()) return me->end("the shared screen's stream has a pixel format that is not handled");
    if (info.size.width == 0 || info.size.height == 0 || info.size.width > kMaxSide || info.size.height > kMaxSide)
      return me->end("the shared screen's stream has size zero");
    me->width_ = static_cast<int>(info.size.width);
    me->height_ = static_cast<int>(info.size.height);
    me->format_ = known->second;
    me->format_ready_ = true;

    // Frames in memory the reader can map: plain or shared.
    std::array<std::uint8_t, 256> buffer{};
    spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer.data(), static_cast<std::uint32_t>(buffer.size()));
    // The layout asked for is tightly packed: 1920 by 1080 gives a stride of 7680 and a size of
    // 8,294,400 bytes. Producers may still pad rows, so deliver() goes by the stride of each
    // chunk.
    const int stride = me->width_ * kBytesPerPixel;
    // Asks for 8 buffers but accepts 2 to 16, with one block each because these formats keep all
    // channels in a single plane.
    const spa_pod* params[] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(8, 2, 16),
        SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size, SPA_POD_Int(stride * me->height_),
        SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride), SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd))))};
    pw_stream_update_params(me->stream_.get(), params, 1);
  }

  // Takes the newest buffer queued and gives back the older ones: a reader
  // that falls behind skips frames instead of lagging.
  static void on_process(void* self) {
    auto* me = static_cast<Reader*>(self);
    pw_buffer* newest = nullptr;
    // With A, B and C queued, A goes back when B is taken and B when C is, leaving C to deliver.
    // Each buffer taken must be queued again, or the producer runs out of them.
    while (pw_buffer* b = pw_stream_dequeue_buffer(me->stream_.get())) {
      if (newest) pw_stream_queue_buffer(me->stream_.get(), newest);
      newest = b;
    }
    if (!newest) return;
    // The frame points into the mapped buffer, which the producer may overwrite once it is queued
    // again. The sink must be done with the pixels, or have copied them, when its call returns.
    me->deliver(newest->buffer);
    pw_stream_queue_buffer(me->stream_.get(), newest);
  }

  void deliver(const spa_buffer* buffer) {
    if (!format_ready_ || buffer->n_datas < 1) return;
    const spa_data& data = buffer->datas[0];
    if (!data.data || !data.chunk || (data.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED)) return;
    // 64-bit arithmetic, so that the bounds check below cannot overflow on large strides or
    // offsets.
    const std::int64_t row = static_cast<std::int64_t>(width_) * kBytesPerPixel;
    // A chunk that gives no positive stride is read as tightly packed.
    const std::int64_t stride = data.chunk->stride > 0 ? data.chunk->stride : row;
    const std::int64_t offset = data.chunk->offset;
    // Every row must lie within the buffer: a short or broken chunk is skipped.
    if (stride < row || offset + stride * (height_ - 1) + row > static_cast<std::int64_t>(data.maxsize)) return;
    // The sequence starts at 1 and counts only frames that passed the checks, so skipped buffers
    // leave no gap in it.
    ScreenFrame frame{width_, height_, static_cast<int>(stride), format_,
                         static_cast<const std::uint8_t*>(data.data) + offset, ++sequence_};
    if (sink_.frame) sink_.frame(frame);
  }

  // A listener keeps the pointer to its event table, so the tables are static. Callbacks left null
  // are events this reader does not want.
  static constexpr pw_core_events kCoreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.error = &Reader::on_core_error;
    return events;
  }();
  static constexpr pw_registry_events kRegistryEvents = [] {
    pw_registry_events events{};
    events.version = PW_VERSION_REGISTRY_EVENTS;
    events.global_remove = &Reader::on_global_remove;
    return events;
  }();
  static constexpr pw_stream_events kStreamEvents = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = &Reader::on_state;
    events.param_changed = &Reader::on_param;
    events.process = &Reader::on_process;
    return events;
  }();

  PipeWireSink sink_;
  // The destructor has emptied the other handles by the time members are destroyed, so the loop is
  // freed last, with its thread stopped.
  ThreadLoopPtr loop_;
  ContextPtr context_;
  CorePtr core_;
  StreamPtr stream_;
  RegistryPtr registry_;
  spa_hook core_listener_{};
  spa_hook registry_listener_{};
  spa_hook stream_listener_{};
  // The rest is used on the reader's thread, or under its lock.
  std::uint32_t node_ = 0;
  bool stopping_ = false;
  bool ended_ = false;
  bool format_ready_ = false;
  int width_ = 0;
  int height_ = 0;
  PixelFormat format_ = PixelFormat::BGRx;
  std::uint64_t sequence_ = 0;
};

}  // namespace

Result<std::unique_ptr<PipeWireReader>> read_pipewire_stream(UniqueFd remote, std::uint32_t node, PipeWireSink sink) {
  init_pipewire();
  auto reader = std::make_unique<Reader>(std::move(sink));
  // On failure the half-started reader is destroyed on return, which undoes whatever start() had
  // set up.
  if (auto started = reader->start(std::move(remote), node); !started) return std::unexpected(started.error());
  return std::unique_ptr<PipeWireReader>(std::move(reader));
}

}  // namespace quorva::platform::linux_backend
