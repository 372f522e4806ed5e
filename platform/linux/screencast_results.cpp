/*
 * Turns the portal's answer to Start into plain values, checking each variant's type before
 * unpacking it. parse_screencast_start() checks the outer shape and hands each stream to
 * parse_stream(); the first bad stream fails the whole answer, while an unusable restore token is
 * just left out.
 */
#include "platform/linux/screencast_results.hpp"

#include <cstring>

#include "platform/linux/gobject_ptr.hpp"

namespace quorva::platform::linux_backend {
namespace {

using VariantPtr = GlibPtr<GVariant, g_variant_unref>;

constexpr std::size_t kMaxTokenBytes = 4096;

std::string bad(const std::string& what) { return "the desktop portal answered with " + what; }

// Expects an entry already known to be (ua{sv}). Size and source type are looked up without a
// type, so a wrong type is an error and absence is not; an "id" of another type counts as absent.
Result<ScreenCastStream> parse_stream(GVariant* entry) {
  ScreenCastStream stream;
  GVariant* raw_properties = nullptr;
  g_variant_get(entry, "(u@a{sv})", &stream.node_id, &raw_properties);
  VariantPtr properties(raw_properties);

  if (VariantPtr size{g_variant_lookup_value(properties.get(), "size", nullptr)}) {
    if (!g_variant_is_of_type(size.get(), G_VARIANT_TYPE("(ii)"))) return fail(bad("a stream size that is not (ii)"));
    std::int32_t w = 0, h = 0;
    g_variant_get(size.get(), "(ii)", &w, &h);
    if (w <= 0 || h <= 0) return fail(bad("a stream of size zero"));
    stream.width = w;
    stream.height = h;
  }
  if (VariantPtr type{g_variant_lookup_value(properties.get(), "source_type", nullptr)}) {
    if (!g_variant_is_of_type(type.get(), G_VARIANT_TYPE_UINT32)) return fail(bad("a source type that is not u"));
    const std::uint32_t bits = g_variant_get_uint32(type.get());
    // Exactly one bit is accepted: 4 passes, 3 (monitor and window together) does not.
    if (bits != kSourceMonitor && bits != kSourceWindow && bits != kSourceVirtual)
      return fail(bad("an unknown source type " + std::to_string(bits)));
    stream.source_type = bits;
  }
  if (VariantPtr id{g_variant_lookup_value(properties.get(), "id", G_VARIANT_TYPE_STRING)})
    stream.id = g_variant_get_string(id.get(), nullptr);
  return stream;
}

}  // namespace

Result<ScreenCastStart> parse_screencast_start(GVariant* results) {
  if (!results || !g_variant_is_of_type(results, G_VARIANT_TYPE_VARDICT)) return fail(bad("results that are not a{sv}"));
  VariantPtr streams(g_variant_lookup_value(results, "streams", nullptr));
  if (!streams) return fail(bad("no streams"));
  if (!g_variant_is_of_type(streams.get(), G_VARIANT_TYPE("a(ua{sv})")))
    return fail(bad("streams that are not a(ua{sv})"));

  ScreenCastStart start;
  GVariantIter iter;
  g_variant_iter_init(&iter, streams.get());
  while (GVariant* raw = g_variant_iter_next_value(&iter)) {
    // Each value from the iterator is a new reference, released here even on the early return.
    VariantPtr entry(raw);
    auto stream = parse_stream(entry.get());
    if (!stream) return std::unexpected(stream.error());
    start.streams.push_back(std::move(*stream));
  }
  if (start.streams.empty()) return fail(bad("no streams"));

  if (VariantPtr token{g_variant_lookup_value(results, "restore_token", G_VARIANT_TYPE_STRING)}) {
    gsize length = 0;
    const gchar* text = g_variant_get_string(token.get(), &length);
    // A token of 4096 bytes is kept and one of 4097 dropped; the share goes on without it.
    if (length > 0 && length <= kMaxTokenBytes) start.restore_token = std::string(text, length);
  }
  return start;
}

}  // namespace quorva::platform::linux_backend
