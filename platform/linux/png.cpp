/*
 * Builds a PNG file in memory from RGBA pixels. encode_png puts a filter byte before each row,
 * compresses the result with GIO's zlib converter and writes the signature and three chunks;
 * put_chunk frames each with its length and checksum. An empty vector means failure throughout.
 */
#include "platform/linux/png.hpp"

#include <gio/gio.h>

#include <array>
#include <string_view>

#include "platform/linux/gobject_ptr.hpp"

namespace quorva::platform::linux_backend {
namespace {

// Table-driven CRC over reflected bits, as PNG requires. Inverting on entry and exit turns the
// default 0 into the all-ones start value, and lets a result be passed back as `crc` to continue
// over more data.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0) {
  static const auto kTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    return table;
  }();
  crc = ~crc;
  for (std::size_t i = 0; i < size; ++i) crc = kTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

// Most significant byte first, PNG's order: 258 becomes 0, 0, 1, 2.
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The length counts the data alone, while the checksum covers type and data. An empty IEND
// therefore has length 0 and the checksum of its four letters.
void put_chunk(std::vector<std::uint8_t>& out, std::string_view type, const std::vector<std::uint8_t>& data) {
  put_u32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  put_u32(out, crc32(out.data() + start, out.size() - start));
}

// The bytes compressed in the zlib format that PNG's IDAT carries.
std::vector<std::uint8_t> zlib_compress(const std::vector<std::uint8_t>& in) {
  auto compressor = GObjectPtr<GZlibCompressor>::adopt(g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB, 6));
  std::vector<std::uint8_t> out;
  std::array<std::uint8_t, 16384> buffer{};
  std::size_t offset = 0;
  // Each pass yields at most one buffer of output, so it repeats until the converter reports the
  // end. All input is announced as present, which lets it finish the stream.
  for (;;) {
    gsize read = 0, written = 0;
    GConverterResult result =
        g_converter_convert(G_CONVERTER(compressor.get()), in.data() + offset, in.size() - offset, buffer.data(),
                            buffer.size(), G_CONVERTER_INPUT_AT_END, &read, &written, nullptr);
    offset += read;
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(written));
    if (result == G_CONVERTER_FINISHED) return out;
    if (result == G_CONVERTER_ERROR) return {};
  }
}

}  // namespace

std::vector<std::uint8_t> encode_png(const Image& image) {
  // Widened before multiplying, so that a large width does not wrap at 32 bits.
  const std::size_t row = static_cast<std::size_t>(image.width) * 4;
  if (image.width == 0 || image.height == 0 || image.rgba.size() < row * image.height) return {};
  std::vector<std::uint8_t> raw;
  // One extra byte per row for the filter type: a 2 by 2 image takes (8 + 1) * 2 = 18 bytes.
  raw.reserve((row + 1) * image.height);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    raw.push_back(0);  // filter: none
    auto begin = image.rgba.begin() + static_cast<std::ptrdiff_t>(row * y);
    raw.insert(raw.end(), begin, begin + static_cast<std::ptrdiff_t>(row));
  }
  std::vector<std::uint8_t> idat = zlib_compress(raw);
  // Even empty input compresses to a few bytes, so an empty result can only mean an error.
  if (idat.empty()) return {};
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  put_u32(header, image.width);
  put_u32(header, image.height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter method, no interlace
  put_chunk(out, "IHDR", header);
  put_chunk(out, "IDAT", idat);
  put_chunk(out, "IEND", {});
  return out;
}

}  // namespace quorva::platform::linux_backend
