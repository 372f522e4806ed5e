// Join links: whatever the link holds, the address it opens is one of the start
// origin, written so that parsing it again gives the same origin, and mapping
// that address again as a link gives it back.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "app/join_link.hpp"

namespace {

[[noreturn]] void violated(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// The first byte of the input chooses the start address.
constexpr std::array<std::string_view, 3> kStarts = {"https://app.quorva.ai/", "http://127.0.0.1:8123/index.html",
                                                     "https://app.quorva.ai:8443/base/page"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const auto starts = [] {
    std::array<quorva::platform::Url, kStarts.size()> out;
    for (std::size_t i = 0; i < kStarts.size(); ++i) out[i] = *quorva::platform::parse_url(kStarts[i]);
    return out;
  }();
  const auto& start = starts[data[0] % starts.size()];
  const std::string_view link(reinterpret_cast<const char*>(data + 1), size - 1);

  auto address = quorva::app::map_join_link(link, start);
  if (!address) return 0;
  const std::string origin = start.origin();
  if (!address->starts_with(origin + "/")) violated("the address does not begin with the start origin and a slash");
  auto parsed = quorva::platform::parse_url(*address);
  if (!parsed) violated("the address does not parse");
  if (parsed->origin() != origin || parsed->scheme != start.scheme) violated("the address leaves the start origin");
  if (!parsed->username.empty() || !parsed->password.empty()) violated("the address carries a user name");
  for (char c : *address) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7f || c == '\\') violated("the address holds a byte an address cannot hold as it is");
  }
  // Written once and for all: mapping it again changes nothing.
  auto again = quorva::app::map_join_link(*address, start);
  if (!again || *again != *address) violated("mapping the address again gives another");
  return 0;
}
