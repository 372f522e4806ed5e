#pragma once
// What a ScreenCast portal answers to Start: the streams the user picked (each
// a PipeWire node with its size and kind of source) and the token that lets a
// later session share the same source without asking. Pure: reads a GVariant,
// keeps nothing of it.
#include <glib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"

namespace quorva::platform::linux_backend {

// The portal's source types, as bits (AvailableSourceTypes, SelectSources "types").
enum ScreenCastSource : std::uint32_t {
  kSourceMonitor = 1,
  kSourceWindow = 2,
  kSourceVirtual = 4,
};

struct ScreenCastStream {
  std::uint32_t node_id = 0;                  // the PipeWire node to read
  std::optional<std::int32_t> width, height;  // the source's size, when the portal tells
  std::optional<std::uint32_t> source_type;   // one ScreenCastSource bit, when the portal tells
  std::optional<std::string> id;              // the portal's own id of the stream
  friend bool operator==(const ScreenCastStream&, const ScreenCastStream&) = default;
};

struct ScreenCastStart {
  std::vector<ScreenCastStream> streams;  // never empty
  std::optional<std::string> restore_token;
  friend bool operator==(const ScreenCastStart&, const ScreenCastStart&) = default;
};

// Reads the results (a{sv}) of Start's Response. Fails when `results` is not an
// a{sv}, when "streams" is missing, empty or not an a(ua{sv}), or when a
// stream's "size" is not an (ii) of positive numbers or its "source_type" not
// one known bit. Entries it does not know are ignored; a "restore_token" that is
// not a non-empty string of at most 4096 bytes is left out.
Result<ScreenCastStart> parse_screencast_start(GVariant* results);

}  // namespace quorva::platform::linux_backend
