// Absolute URL parsing.
#include <gtest/gtest.h>

#include "platform/url.hpp"

namespace quorva::platform {
namespace {

// Gives address texts to parse_url and compares the parts, the text written back and the error
// messages with fixed expectations. The first test takes one full address apart, and the next two
// run tables of accepted and refused texts. The last one tests same_document_origin, which takes
// two raw texts and so must also cope with addresses that do not parse.
TEST(Url, ParsesTheParts) {
  auto u = parse_url("HTTPS://User:pw@App.Quorva.AI:8443/a/b?q=1#frag");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->scheme, "https");
  // Scheme and host come back in lower case, but the user name keeps its capitals.
  EXPECT_EQ(u->username, "User");
  EXPECT_EQ(u->password, "pw");
  EXPECT_EQ(u->host, "app.quorva.ai");
  EXPECT_EQ(u->port, 8443);
  EXPECT_EQ(u->path, "/a/b");
  EXPECT_EQ(u->query, "q=1");
  EXPECT_EQ(u->fragment, "frag");
  // The origin leaves out the user name and password, while the full text below keeps them.
  EXPECT_EQ(u->origin(), "https://app.quorva.ai:8443");
  EXPECT_EQ(u->to_string(), "https://User:pw@app.quorva.ai:8443/a/b?q=1#frag");
}

TEST(Url, NormalisesDefaultPortsAndEmptyPaths) {
  struct Case {
    const char* text;
    const char* written;
    // The effective port: the written one, else the scheme's default, else 0 for schemes that have
    // none here.
    std::uint16_t port;
  };
  // A default port is dropped when written back, so ":80" disappears from http, but 8080 stays. An
  // empty path becomes "/" for https and http, and percent escapes are kept as they are.
  for (const auto& c : {Case{"https://app.quorva.ai", "https://app.quorva.ai/", 443},
                        Case{"http://127.0.0.1:80/x", "http://127.0.0.1/x", 80},
                        Case{"http://127.0.0.1:8080", "http://127.0.0.1:8080/", 8080},
                        Case{"quorva://localhost/index.html", "quorva://localhost/index.html", 0},
                        Case{"ipc://localhost/plugin%3Awindow%7Cshow", "ipc://localhost/plugin%3Awindow%7Cshow", 0},
                        Case{"http://[::1]:9000/", "http://[::1]:9000/", 9000},
                        Case{"about:blank", "about:blank", 0},
                        Case{"data:text/html,hi", "data:text/html,hi", 0}}) {
    auto u = parse_url(c.text);
    ASSERT_TRUE(u) << c.text;
    EXPECT_EQ(u->to_string(), c.written);
    EXPECT_EQ(u->effective_port(), c.port) << c.text;
  }
}

TEST(Url, RefusesWhatIsNotAnAbsoluteAddress) {
  struct Case {
    const char* text;
    const char* error;
  };
  for (const auto& c : {Case{"", "relative URL without a base"}, Case{"index.html", "relative URL without a base"},
                        Case{"/a/b", "relative URL without a base"}, Case{"1http://x/", "relative URL without a base"},
                        Case{"https://exa mple.com/", "invalid character in URL"},
                        Case{"https://a.com/\n", "invalid character in URL"}, Case{"https:///x", "empty host"},
                        Case{"https:x", "empty host"}, Case{"http://a.com:99999/", "invalid port number"},
                        Case{"http://a.com:8x/", "invalid port number"}, Case{"http://a<b.com/", "invalid domain character"},
                        Case{"http://[::1/", "invalid domain character"}}) {
    auto u = parse_url(c.text);
    ASSERT_FALSE(u) << c.text;
    EXPECT_EQ(u.error().message, c.error) << c.text;
  }
}

// Which document may speak for the page shown: by origin, and for documents
// without a host (opaque origins) only by the very same address.
TEST(Url, SameDocumentOrigin) {
  struct Case {
    const char* sender;
    const char* shown;
    bool same;
  };
  // An explicit 443 equals the https default. For about:blank the fragment is ignored, so "#top"
  // still matches. Two equal texts that do not parse are not the same origin, so equality of text
  // alone is not enough.
  const Case cases[] = {
      {"http://127.0.0.1:8000/a", "http://127.0.0.1:8000/b?x#y", true},
      {"https://app.example/", "https://app.example:443/join", true},
      {"http://127.0.0.1:8000/", "quorva://localhost/index.html", false},
      {"quorva://localhost/index.html", "http://127.0.0.1:8000/", false},
      {"http://127.0.0.1:8000/", "http://127.0.0.1:8001/", false},
      {"http://a.example/", "https://a.example/", false},
      {"about:blank", "about:blank#top", true},
      {"about:blank", "about:srcdoc", false},
      {"about:blank", "quorva://localhost/", false},
      {"not an address", "not an address", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_document_origin(c.sender, c.shown), c.same) << c.sender << " " << c.shown;
}

}  // namespace
}  // namespace quorva::platform
