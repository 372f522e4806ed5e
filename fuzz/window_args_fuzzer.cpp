// Fuzzes what a page controls in the "window" and "webview" families: the
// "label" target argument, the "x"/"y" point of monitor_from_point, and the
// lookups and reply shapes built from them. The input is the Command's body:
// a JSON text, or taken as a byte-string body when it is not one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/commands/arguments.hpp"
#include "bridge/commands/shapes.hpp"
#include "bridge/protocol/json.hpp"
#include "fuzz/fuzz_checks.hpp"

namespace {

using namespace quorva;
using namespace quorva::bridge;

const std::vector<platform::Monitor> kMonitors = {
    {"left", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1050}}, 1.0, false},
    {"right", {{1920, -200}, {1280, 1024}}, {{1920, -200}, {1280, 1000}}, 2.0, true},
};

void check_error(const Result<void>& ok, std::string_view op) {
  if (ok) return;
  const std::string& text = ok.error().message;
  if (!text.starts_with("invalid args `")) fuzz::violated("an argument error without the invalid-args text");
  if (text.find("` for command `" + std::string(op) + "`: ") == std::string::npos)
    fuzz::violated("an argument error that does not name the command");
}

template <class T>
Result<void> status(const Result<T>& r) {
  if (r) return {};
  return std::unexpected(r.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  protocol::Body body = platform::Bytes(data, data + size);
  if (auto parsed = protocol::parse_json(text)) body = std::move(*parsed);

  protocol::Arguments label_args(body, "is_visible");
  auto label = commands::target_label(label_args);
  check_error(status(label), "is_visible");
  if (label && *label && (*label)->empty()) fuzz::violated("the empty label was not the invoking window");

  protocol::Arguments point_args(body, "monitor_from_point");
  auto point = commands::point_argument(point_args);
  check_error(status(point), "monitor_from_point");
  if (!point) return 0;

  const platform::Monitor* found = commands::monitor_at_physical_point(kMonitors, point->x, point->y);
  std::string reply = commands::shape_text(commands::monitor_or_null(found));
  if (!protocol::is_json_text(reply)) fuzz::violated("a monitor reply that is not JSON");
  reply = commands::shape_text(commands::cursor_shape(*point, 1.5));
  if (!protocol::is_json_text(reply)) fuzz::violated("a cursor reply that is not JSON");
  // The point as a window's logical position and size, held to their range.
  const platform::Position at{commands::physical_coordinate(point->x, 1), commands::physical_coordinate(point->y, 1)};
  const platform::Size extent{commands::physical_coordinate(point->y, 1), commands::physical_coordinate(point->x, 1)};
  (void)commands::monitor_of_window(kMonitors, platform::Rect{at, extent});
  (void)commands::scale_at(kMonitors, *point);
  reply = commands::shape_text(commands::position_shape(at, point->x)) +
          commands::shape_text(commands::size_shape(extent, point->y));
  if (!protocol::is_json_text("[" + reply.replace(reply.find("}{"), 2, "},{") + "]"))
    fuzz::violated("a position or size reply that is not JSON");
  return 0;
}
