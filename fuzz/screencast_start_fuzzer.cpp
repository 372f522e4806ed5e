// The ScreenCast portal's Start results, as the bytes of a serialised GVariant
// a portal could send: whatever they hold, the parser answers without a crash
// or a leak, and what it accepts keeps its promises.
#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/linux/screencast_results.hpp"

namespace {

[[noreturn]] void violated(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the type the bytes are read as: mostly the results'
  // own a{sv}, sometimes a variant that may hold anything.
  const GVariantType* type = data[0] % 4 == 0 ? G_VARIANT_TYPE_VARIANT : G_VARIANT_TYPE_VARDICT;
  GBytes* bytes = g_bytes_new(data + 1, size - 1);
  GVariant* value = g_variant_ref_sink(g_variant_new_from_bytes(type, bytes, FALSE));
  g_bytes_unref(bytes);

  auto start = quorva::platform::linux_backend::parse_screencast_start(value);
  if (start) {
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_VARDICT)) violated("accepted results that are not a{sv}");
    if (start->streams.empty()) violated("accepted results without a stream");
    for (const auto& stream : start->streams) {
      if (stream.width.has_value() != stream.height.has_value()) violated("a stream with half a size");
      if (stream.width && (*stream.width <= 0 || *stream.height <= 0)) violated("a stream of size zero");
      if (stream.source_type && *stream.source_type != 1 && *stream.source_type != 2 && *stream.source_type != 4)
        violated("an unknown source type");
    }
    if (start->restore_token && (start->restore_token->empty() || start->restore_token->size() > 4096))
      violated("a token of no use");
  }
  g_variant_unref(value);
  return 0;
}
