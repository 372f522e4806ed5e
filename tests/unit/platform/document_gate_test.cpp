// The engines' gate on messages by document: only the document announced last
// speaks.
#include "platform/document_gate.hpp"

#include <gtest/gtest.h>

namespace quorva::platform {
namespace {

TEST(DocumentGate, OnlyTheDocumentAnnouncedLastSpeaks) {
  DocumentGate gate;
  EXPECT_FALSE(gate.admits("a"));  // nothing announced yet
  EXPECT_FALSE(gate.admits(""));
  EXPECT_TRUE(gate.created("a", "quorva://localhost/a.html"));
  EXPECT_EQ(gate.address(), "quorva://localhost/a.html");
  EXPECT_TRUE(gate.admits("a"));
  EXPECT_FALSE(gate.created("a", "x"));  // the same document again is no new one
  EXPECT_EQ(gate.address(), "quorva://localhost/a.html");
  EXPECT_FALSE(gate.created("", "x"));   // nor is a nameless one
  EXPECT_TRUE(gate.admits("a"));
  EXPECT_TRUE(gate.created("b", "https://b.test/"));
  EXPECT_EQ(gate.address(), "https://b.test/");
  EXPECT_FALSE(gate.admits("a"));  // a late message of the document before
  EXPECT_TRUE(gate.admits("b"));
  gate.clear();  // its web content process ended
  EXPECT_FALSE(gate.admits("b"));
  EXPECT_FALSE(gate.admits(""));
  EXPECT_EQ(gate.address(), "");
  EXPECT_TRUE(gate.created("c", "https://c.test/"));
  EXPECT_TRUE(gate.admits("c"));
}

}  // namespace
}  // namespace quorva::platform
