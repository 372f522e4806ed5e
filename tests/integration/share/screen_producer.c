/* A PipeWire video source of known frames, standing in for a shared screen:
 * a stream that drives itself at 30 frames a second in one raw format, each
 * frame one colour, the colour changing every 5 frames (red, green, blue, white).
 *
 *     quorva_screen_producer FORMAT WIDTH HEIGHT      FORMAT: BGRx RGBx BGRA RGBA
 *
 * Standard output: "node <id>" once the node exists, "streaming" when frames
 * flow. Standard input, one command a line:
 *     size <w> <h>    offer another size (the format is negotiated again)
 *     stall           send no frames until "resume"
 *     resume
 * It ends when standard input closes. */
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* Feeds synthetic video frames to PipeWire from one main loop, so the state kept here needs no
   lock. The timer set up in main triggers a stream cycle, PipeWire answers by calling on_process,
   and that fills and queues one buffer. Lines from standard input go through on_input to
   on_command, which mutes the timer's effect or offers another size. An agreed format comes back
   through on_param, which sets the buffer layout. End of input quits the loop, and main then
   destroys the stream, taking the node away. */
struct producer {
  struct pw_main_loop *loop;
  struct pw_stream *stream;
  struct spa_hook listener;
  struct spa_source *timer;
  enum spa_video_format format;
  unsigned width, height;
  /* announced keeps the "node" line to one, since a stream can return to the paused state. stalled
     only mutes the timer and leaves the stream's own state alone. */
  int streaming, stalled, announced;
  unsigned long frames;
  char input[256];
  size_t input_len;
};

static const struct {
  const char *name;
  enum spa_video_format format;
  int r, g, b; /* byte offsets of each colour */
} formats[] = {
    {"BGRx", SPA_VIDEO_FORMAT_BGRx, 2, 1, 0},
    {"RGBx", SPA_VIDEO_FORMAT_RGBx, 0, 1, 2},
    {"BGRA", SPA_VIDEO_FORMAT_BGRA, 2, 1, 0},
    {"RGBA", SPA_VIDEO_FORMAT_RGBA, 0, 1, 2},
};
/* Indexed by the frame count. kSent in screencast_test.cpp repeats these values, so the two must
   change together. */
static const unsigned char colours[][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

/* Format and size are single values, not choices, so a consumer takes them as offered or not at
   all. A frame rate of 0/1 means variable, with 30/1 as its ceiling. The returned pod lies in the
   builder's buffer, which must outlive its use. */
static const struct spa_pod *format_param(struct producer *p, struct spa_pod_builder *b) {
  struct spa_rectangle size = SPA_RECTANGLE(p->width, p->height);
  struct spa_fraction none = SPA_FRACTION(0, 1), max = SPA_FRACTION(30, 1);
  return spa_pod_builder_add_object(b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
                                    SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype,
                                    SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format, SPA_POD_Id(p->format),
                                    SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size), SPA_FORMAT_VIDEO_framerate,
                                    SPA_POD_Fraction(&none), SPA_FORMAT_VIDEO_maxFramerate, SPA_POD_Fraction(&max));
}

static void on_state(void *data, enum pw_stream_state old, enum pw_stream_state state, const char *error) {
  struct producer *p = data;
  (void)old;
  (void)error;
  /* The node id is there to read once the stream has paused. Standard output is a pipe under the
     tests and would be held back in a full buffer without the flush. */
  if (state == PW_STREAM_STATE_PAUSED && !p->announced) {
    p->announced = 1;
    printf("node %u\n", pw_stream_get_node_id(p->stream));
    fflush(stdout);
  }
  p->streaming = state == PW_STREAM_STATE_STREAMING;
  if (p->streaming) {
    printf("streaming\n");
    fflush(stdout);
  }
}

static void on_param(void *data, uint32_t id, const struct spa_pod *param) {
  struct producer *p = data;
  struct spa_video_info_raw info;
  uint8_t buffer[256];
  struct spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  /* A null param means the format was cleared, which leaves nothing to lay out. */
  if (id != SPA_PARAM_Format || !param || spa_format_video_raw_parse(param, &info) < 0) return;
  int stride = (int)info.size.width * 4;
  /* For 64x48 the stride is 64 * 4 = 256 bytes and a buffer holds 256 * 48 = 12288. The pool asks
     for 4 buffers and accepts 2 to 8. */
  const struct spa_pod *params[1] = {spa_pod_builder_add_object(
      &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 8),
      SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1), SPA_PARAM_BUFFERS_size, SPA_POD_Int(stride * (int)info.size.height),
      SPA_PARAM_BUFFERS_stride, SPA_POD_Int(stride), SPA_PARAM_BUFFERS_dataType,
      SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemPtr) | (1 << SPA_DATA_MemFd)))};
  pw_stream_update_params(p->stream, params, 1);
}

static void on_process(void *data) {
  struct producer *p = data;
  struct pw_buffer *pb = pw_stream_dequeue_buffer(p->stream);
  if (!pb) return;
  struct spa_data *d = &pb->buffer->datas[0];
  if (d->data) {
    unsigned stride = p->width * 4, rows = p->height;
    if (stride * rows > d->maxsize) rows = d->maxsize / stride;
    /* Frames 0 to 4 are red, 5 to 9 green, 10 to 14 blue, 15 to 19 white, and frame 20 is red
       again. The count moves only when a frame was drawn. */
    const unsigned char *c = colours[(p->frames / 5) % 4];
    unsigned char pixel[4];
    for (size_t i = 0; i < sizeof(formats) / sizeof(formats[0]); i++)
      if (formats[i].format == p->format) {
        pixel[formats[i].r] = c[0];
        pixel[formats[i].g] = c[1];
        pixel[formats[i].b] = c[2];
        pixel[3] = 255;
      }
    unsigned char *row = d->data;
    for (unsigned x = 0; x < p->width; x++) memcpy(row + x * 4, pixel, 4);
    for (unsigned y = 1; y < rows; y++) memcpy(row + y * stride, row, stride);
    d->chunk->offset = 0;
    d->chunk->stride = (int32_t)stride;
    d->chunk->size = stride * rows;
    p->frames++;
  }
  /* The buffer goes back even when it had no mapped memory; kept, it would be lost to the pool. */
  pw_stream_queue_buffer(p->stream, pb);
}

static const struct pw_stream_events events = {
    PW_VERSION_STREAM_EVENTS, .state_changed = on_state, .param_changed = on_param, .process = on_process};

/* The timer keeps ticking through a stall, so "resume" takes effect at the next tick without being
   armed again. */
static void on_timer(void *data, uint64_t expirations) {
  struct producer *p = data;
  (void)expirations;
  if (p->streaming && !p->stalled) pw_stream_trigger_process(p->stream);
}

static void on_command(struct producer *p, const char *line) {
  unsigned w, h;
  if (sscanf(line, "size %u %u", &w, &h) == 2) {
    uint8_t buffer[512];
    struct spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    p->width = w;
    p->height = h;
    const struct spa_pod *params[1] = {format_param(p, &b)};
    pw_stream_update_params(p->stream, params, 1);
  } else if (strcmp(line, "stall") == 0) {
    p->stalled = 1;
  } else if (strcmp(line, "resume") == 0) {
    p->stalled = 0;
  }
}

static void on_input(void *data, int fd, uint32_t mask) {
  struct producer *p = data;
  (void)mask;
  ssize_t n = read(fd, p->input + p->input_len, sizeof(p->input) - 1 - p->input_len);
  /* Zero is end of input and a negative count a read error; both end the program. */
  if (n <= 0) {
    pw_main_loop_quit(p->loop);
    return;
  }
  p->input_len += (size_t)n;
  p->input[p->input_len] = 0;
  char *end;
  while ((end = strchr(p->input, '\n'))) {
    *end = 0;
    on_command(p, p->input);
    p->input_len -= (size_t)(end + 1 - p->input);
    /* One read can hold several lines or part of one. With "stall\nre" the command is run, 6 bytes
       are dropped, and "re" moves to the front with its terminating zero to await the rest. */
    memmove(p->input, end + 1, p->input_len + 1);
  }
  /* A line that fills the buffer is thrown away. Otherwise the next read would have room for 0
     bytes, return 0 and pass for end of input. */
  if (p->input_len == sizeof(p->input) - 1) p->input_len = 0;
}

int main(int argc, char **argv) {
  struct producer p = {0};
  if (argc != 4) {
    fprintf(stderr, "usage: %s FORMAT WIDTH HEIGHT\n", argv[0]);
    return 2;
  }
  for (size_t i = 0; i < sizeof(formats) / sizeof(formats[0]); i++)
    if (strcmp(argv[1], formats[i].name) == 0) p.format = formats[i].format;
  p.width = (unsigned)atoi(argv[2]);
  p.height = (unsigned)atoi(argv[3]);
  /* Works because p starts zeroed and the unknown format is 0 in SPA's enumeration. */
  if (!p.format) {
    fprintf(stderr, "unknown format %s\n", argv[1]);
    return 2;
  }
  pw_init(&argc, &argv);
  p.loop = pw_main_loop_new(NULL);
  struct pw_loop *loop = pw_main_loop_get_loop(p.loop);
  p.stream = pw_stream_new_simple(loop, "quorva-test-screen",
                                  pw_properties_new(PW_KEY_MEDIA_CLASS, "Video/Source", PW_KEY_MEDIA_TYPE, "Video",
                                                    PW_KEY_MEDIA_CATEGORY, "Source", PW_KEY_MEDIA_ROLE, "Screen", NULL),
                                  &events, &p);
  uint8_t buffer[512];
  struct spa_pod_builder b = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
  const struct spa_pod *params[1] = {format_param(&p, &b)};
  /* The driver flag is what lets on_timer start cycles itself. Without the real-time flag,
     on_process runs on the main loop like the other callbacks. */
  pw_stream_connect(p.stream, PW_DIRECTION_OUTPUT, PW_ID_ANY, PW_STREAM_FLAG_DRIVER | PW_STREAM_FLAG_MAP_BUFFERS,
                    params, 1);
  p.timer = pw_loop_add_timer(loop, on_timer, &p);
  struct timespec interval = {0, 1000000000L / 30};
  pw_loop_update_timer(loop, p.timer, &interval, &interval, false);
  pw_loop_add_io(loop, STDIN_FILENO, SPA_IO_IN | SPA_IO_HUP, false, on_input, &p);
  pw_main_loop_run(p.loop);
  pw_stream_destroy(p.stream);
  pw_main_loop_destroy(p.loop);
  pw_deinit();
  return 0;
}
