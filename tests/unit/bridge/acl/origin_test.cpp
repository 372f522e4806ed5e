// Classifying the page behind an invocation as local or remote.
#include <gtest/gtest.h>

#include "bridge/acl/origin.hpp"
#include "builtin.hpp"

namespace quorva::bridge::acl {
namespace {

using testing::url;

// Builds origin classifiers from an app-protocol address, an optional frontend address and
// optional extra schemes, then runs tables of page addresses through them. Each test makes its
// classifier, asserts that this succeeded and hands it with its rows to one shared checker. The
// last test covers construction that fails.
struct Case {
  std::string_view page;
  bool local;
};

void expect_classes(const OriginClassifier& classifier, std::span<const Case> cases) {
  for (const auto& c : cases) {
    InvokingOrigin got = classifier.classify(url(c.page));
    EXPECT_EQ(got.is_local(), c.local) << c.page;
    // Only the remote verdict is checked for an address; nothing is asserted about the address of
    // a local origin.
    if (!c.local) {
      EXPECT_EQ(got.address, url(c.page)) << "a remote origin keeps the page address";
    }
  }
}

TEST(Origin, BuiltInClassification) {
  auto classifier = OriginClassifier::make("quorva://localhost");
  ASSERT_TRUE(classifier);
  // A custom scheme is compared as a whole, so `quorvax` and `ipcs` are remote although they begin
  // with local schemes. Loopback hosts over http or https get no special treatment without a
  // frontend address.
  const Case cases[] = {
      {"quorva://localhost", true},
      {"quorva://localhost/index.html", true},
      {"QUORVA://LOCALHOST/", true},
      {"quorva://localhost:8080/", true},  // the app-protocol match ignores the port
      {"quorva://elsewhere/", true},       // the shell serves the whole scheme
      {"ipc://localhost/", true},
      {"https://app.quorva.ai/", false},
      {"https://app.quorva.ai/meeting/42", false},
      {"http://127.0.0.1:1430/", false},
      {"http://localhost/", false},
      {"https://localhost/", false},
      {"file:///home/user/index.html", false},
      {"quorvax://localhost/", false},
      {"ipcs://localhost/", false},
  };
  expect_classes(*classifier, cases);
}

TEST(Origin, FrontendBaseAddressAndRegisteredSchemes) {
  auto classifier = OriginClassifier::make("quorva://localhost", "http://localhost:1430/", {"Assets"});
  ASSERT_TRUE(classifier);
  const Case cases[] = {
      {"http://localhost:1430/page", true},
      {"http://localhost:1431/", false},
      {"http://localhost/", false},
      {"https://localhost:1430/", false},
      {"assets://anything/", true},
      {"quorva://localhost/", true},
  };
  expect_classes(*classifier, cases);

  // A distribution setting that is not a URL (a folder) leaves the app-protocol address as the base.
  auto folder = OriginClassifier::make("quorva://localhost", "dist");
  ASSERT_TRUE(folder);
  const Case folder_cases[] = {{"quorva://localhost/", true}, {"http://localhost/", false}};
  expect_classes(*folder, folder_cases);
}

TEST(Origin, InvalidAppProtocolAddress) {
  auto classifier = OriginClassifier::make("not a url");
  ASSERT_FALSE(classifier);
  EXPECT_EQ(classifier.error().message, "invalid app-protocol address `not a url`: relative URL without a base");
}

}  // namespace
}  // namespace quorva::bridge::acl
