// Join links: what each link opens, and what is refused.
#include <gtest/gtest.h>

#include <string>

#include "app/join_link.hpp"

namespace quorva::app {
namespace {

// Feeds links to map_join_link, which takes the raw link text and a parsed start address and
// returns either the address to open or an error with a reason. Two tables carry most of the
// cases: one pairs links with the exact address expected, the other with the exact refusal
// message. The remaining tests vary what the tables hold fixed, namely the port, the length and
// the scheme of the start address. This shared start address is parsed once, before the tests run,
// and is only read.
const platform::Url kStart = *platform::parse_url("https://app.quorva.ai/");

struct Opens {
  const char* link;
  const char* address;
};

TEST(JoinLink, OpensThePlaceInsideTheStartOrigin) {
  // What follows the scheme is a path, with or without slashes, so "join" after two slashes is the
  // first segment and not a host. Scheme and host of a web address are lowered and the default
  // port 443 is dropped. A fragment may hold one "#" only, so "#b#c" becomes "#b%23c". Bytes
  // outside ASCII are encoded one by one: C3 A9 becomes %C3%A9. An encoded slash is kept in the
  // query, though the path may not hold one.
  for (const auto& c : {
           Opens{"quorva-meet://join/abc-def?pwd=1", "https://app.quorva.ai/join/abc-def?pwd=1"},
           Opens{"quorva-meet:join/abc-def?pwd=1", "https://app.quorva.ai/join/abc-def?pwd=1"},
           Opens{"QUORVA-MEET://join/x#top", "https://app.quorva.ai/join/x#top"},
           Opens{"quorva-meet:///join/x", "https://app.quorva.ai/join/x"},
           Opens{"quorva-meet://", "https://app.quorva.ai/"},
           Opens{"quorva-meet:?room=7", "https://app.quorva.ai/?room=7"},
           // The query and the fragment are the page's: slashes, "@" and "?" stay.
           Opens{"quorva-meet://join/x?next=%2Fhome&u=a@b.c?d#/a/b", "https://app.quorva.ai/join/x?next=%2Fhome&u=a@b.c?d#/a/b"},
           // What an address cannot hold as it is, is percent-encoded.
           Opens{"quorva-meet://join/caf\xC3\xA9?q=\"<>\"", "https://app.quorva.ai/join/caf%C3%A9?q=%22%3C%3E%22"},
           Opens{"quorva-meet://join/a#b#c", "https://app.quorva.ai/join/a#b%23c"},
           // A scheme-looking first segment is a path of the start origin.
           Opens{"quorva-meet:javascript:alert(1)", "https://app.quorva.ai/javascript:alert(1)"},
           Opens{"quorva-meet://evil.example:443/x", "https://app.quorva.ai/evil.example:443/x"},
           // An address of the start origin opens as it is.
           Opens{"https://app.quorva.ai/join/abc?pwd=1", "https://app.quorva.ai/join/abc?pwd=1"},
           Opens{"HTTPS://APP.QUORVA.AI:443/join/abc", "https://app.quorva.ai/join/abc"},
       }) {
    auto address = map_join_link(c.link, kStart);
    // This is fatal because the next line dereferences the result. The message names the link and
    // the reason it was refused.
    ASSERT_TRUE(address) << c.link << ": " << address.error().message;
    EXPECT_EQ(*address, c.address) << c.link;
  }
}

TEST(JoinLink, JoinsOntoTheOriginWithItsPort) {
  auto start = *platform::parse_url("http://127.0.0.1:8123/index.html");
  EXPECT_EQ(map_join_link("quorva-meet://join/1", start), "http://127.0.0.1:8123/join/1");
  EXPECT_EQ(map_join_link("http://127.0.0.1:8123/a", start), "http://127.0.0.1:8123/a");
  // Only the port differs, 8124 against 8123, and that is enough to make it another origin.
  EXPECT_FALSE(map_join_link("http://127.0.0.1:8124/a", start));
}

// The reason is compared with the full error message, so rewording one in the mapper means
// changing it here as well.
struct Refused {
  // A std::string rather than a C string, because one case holds a zero byte in the middle, where
  // a C string would end. That case passes its length, 22, explicitly.
  std::string link;
  const char* reason;
};

TEST(JoinLink, RefusesWhatCouldLeadElsewhere) {
  // Scheme, host and port must all match for a web address. Dot segments count in encoded form
  // too, so "%2e%2E" is treated as "..". The byte cases cover distinct faults: C2 85 is valid
  // UTF-8 but a control character, a lone C3 is cut short, C0 AF is an overlong form, ED A0 80 is
  // a surrogate, and FF never occurs in UTF-8. The last link has 19 + 2048 = 2067 bytes.
  for (const auto& c : {
           Refused{"https://evil.example/join/x", "an address of another origin"},
           Refused{"http://app.quorva.ai/join/x", "an address of another origin"},
           Refused{"https://app.quorva.ai.evil.example/", "an address of another origin"},
           Refused{"https://app.quorva.ai:8443/", "an address of another origin"},
           Refused{"https://evil.example#@app.quorva.ai/", "an address of another origin"},
           Refused{"https://user:pw@app.quorva.ai/", "holds a user name"},
           Refused{"quorva-meet://@evil.example/", "an @ in the path"},
           Refused{"quorva-meet://user@evil.example/x", "an @ in the path"},
           Refused{"quorva://localhost/index.html", "not a quorva-meet link"},
           Refused{"file:///etc/passwd", "not a quorva-meet link"},
           Refused{"data:text/html,<script>1</script>", "not a quorva-meet link"},
           Refused{"javascript:alert(1)", "not a quorva-meet link"},
           Refused{"--help", "not a quorva-meet link"},
           Refused{"", "not a quorva-meet link"},
           Refused{"quorva-meetx://join", "not a quorva-meet link"},
           Refused{"quorva-meet:\\\\evil.example\\x", "holds a backslash"},
           Refused{"https://app.quorva.ai\\@evil.example/", "holds a backslash"},
           Refused{"quorva-meet://join/%2F%2Fevil.example", "an encoded slash, backslash or control character in the path"},
           Refused{"quorva-meet://join/%5cevil", "an encoded slash, backslash or control character in the path"},
           Refused{"quorva-meet://join/%00", "an encoded slash, backslash or control character in the path"},
           Refused{"quorva-meet://../../etc", "a dot segment in the path"},
           Refused{"quorva-meet://join/%2e%2E/admin", "a dot segment in the path"},
           Refused{"quorva-meet://join/./x", "a dot segment in the path"},
           Refused{"https://app.quorva.ai/a/../b", "a dot segment in the path"},
           Refused{"quorva-meet://join/%zz", "malformed percent-encoding"},
           Refused{"quorva-meet://join/x?q=%4", "malformed percent-encoding"},
           Refused{"quorva-meet://join/x\ny", "holds a control character or a space"},
           Refused{"quorva-meet://join/x\ty", "holds a control character or a space"},
           Refused{"quorva-meet://join/x y", "holds a control character or a space"},
           Refused{std::string("quorva-meet://join/x\0y", 22), "holds a control character or a space"},
           Refused{"quorva-meet://join/\xC2\x85", "holds a control character or a space"},
           Refused{"quorva-meet://join/\xC3", "not valid UTF-8"},
           Refused{"quorva-meet://join/\xC0\xAF", "not valid UTF-8"},
           Refused{"quorva-meet://join/\xED\xA0\x80", "not valid UTF-8"},
           Refused{"quorva-meet://join/\xFF", "not valid UTF-8"},
           Refused{"quorva-meet://join/" + std::string(2048, 'a'), "longer than 2048 bytes"},
       }) {
    auto address = map_join_link(c.link, kStart);
    // The streamed address is evaluated only if the assertion fails, which is when there is a
    // value to read.
    ASSERT_FALSE(address) << c.link << " opened " << *address;
    // Checking the reason keeps a case from passing because some other rule happened to refuse it.
    EXPECT_EQ(address.error().message, c.reason) << c.link;
  }
}

TEST(JoinLink, LinksAndTheAddressesTheyOpenAreHeldTo2048Bytes) {
  const std::string own = "https://app.quorva.ai/join/";
  // The prefix has 27 bytes, so 2021 letters fill the link to exactly 2048. The bound is
  // inclusive, and this link comes back unchanged.
  const std::string longest = own + std::string(kJoinLinkMaxBytes - own.size(), 'a');
  EXPECT_EQ(map_join_link(longest, kStart), longest);
  // Encoding lengthens a link: what it would open is refused past the bound too.
  auto encoded = map_join_link("quorva-meet://join/" + std::string(700, '^'), kStart);
  // The link itself is short, 19 + 700 = 719 bytes, but each "^" grows to three bytes. The address
  // would take 27 + 2100 = 2127 bytes, hence a message of its own.
  ASSERT_FALSE(encoded);
  EXPECT_EQ(encoded.error().message, "opens an address longer than 2048 bytes");
}

TEST(JoinLink, NeedsAStartAddressOnTheWeb) {
  // Both addresses parse, and the link used is a valid one, so the refusal can only come from the
  // scheme of the start address.
  for (const char* start : {"quorva://localhost/index.html", "file:///srv/index.html"}) {
    auto address = map_join_link("quorva-meet://join/x", *platform::parse_url(start));
    ASSERT_FALSE(address) << start;
    EXPECT_EQ(address.error().message, "join links need a start address on http or https");
  }
}

}  // namespace
}  // namespace quorva::app
