// Label patterns.
#include <gtest/gtest.h>

#include "bridge/acl/glob.hpp"

namespace quorva::bridge::acl {
namespace {

// Runs compile and matches over two tables: patterns with a text and the expected verdict, then
// malformed patterns with the exact error text. A compiled pattern has to cover the entire text
// and respects case, so `main` matches neither `main2` nor `Main`, and an empty pattern matches
// empty text alone.
TEST(Glob, Matches) {
  struct Case {
    std::string_view pattern, text;
    bool match;
  };
  // A `]` straight after `[` or `[!` is a member of the class, so `[]]` matches `]`. A hyphen at
  // either edge of a class is literal, and `*` may stand for nothing or run across a `/`.
  const Case cases[] = {
      {"main", "main", true},       {"main", "Main", false},     {"main", "main2", false},
      {"main", "mai", false},       {"", "", true},              {"", "a", false},
      {"*", "", true},              {"*", "anything/at all", true}, {"m*n", "main", true},
      {"m*n", "mn", true},          {"m*n", "mains", false},     {"*a*b*", "xxaxxbxx", true},
      {"*a*b", "ab_ba", false},     {"a**b", "ab", true},        {"?", "", false},
      {"?", "x", true},             {"??", "x", false},          {"win-?", "win-1", true},
      {"[abc]x", "bx", true},       {"[abc]x", "dx", false},     {"[a-c]", "b", true},
      {"[a-c]", "B", false},        {"[!a-c]", "d", true},       {"[!a-c]", "a", false},
      {"[^a]", "b", true},          {"[]]", "]", true},          {"[!]]", "a", true},
      {"[a-]", "-", true},          {"[-a]", "-", true},         {"\\*", "*", true},
      {"\\*", "x", false},          {"[\\]]", "]", true},        {"*main", "not-main", true},
  };
  for (const auto& c : cases) {
    auto pattern = GlobPattern::compile(c.pattern);
    ASSERT_TRUE(pattern) << c.pattern << ": " << pattern.error().message;
    EXPECT_EQ(pattern->matches(c.text), c.match) << c.pattern << " vs " << c.text;
    EXPECT_EQ(pattern->source(), c.pattern);
  }
}

TEST(Glob, MalformedPatternsAreRefused) {
  struct Case {
    std::string_view pattern, error;
  };
  // `[]` counts as unclosed because its `]` is read as the first member. In `[a\` the dangling
  // escape is reported, not the class it leaves open.
  const Case cases[] = {
      {"ma[in", "invalid glob pattern `ma[in`: unclosed character class"},
      {"[", "invalid glob pattern `[`: unclosed character class"},
      {"[]", "invalid glob pattern `[]`: unclosed character class"},
      {"[!", "invalid glob pattern `[!`: unclosed character class"},
      {"main\\", "invalid glob pattern `main\\`: dangling escape"},
      {"[a\\", "invalid glob pattern `[a\\`: dangling escape"},
      {"[z-a]", "invalid glob pattern `[z-a]`: invalid range `z-a`"},
  };
  for (const auto& c : cases) {
    auto pattern = GlobPattern::compile(c.pattern);
    ASSERT_FALSE(pattern) << c.pattern;
    EXPECT_EQ(pattern.error().message, c.error);
  }
}

}  // namespace
}  // namespace quorva::bridge::acl
