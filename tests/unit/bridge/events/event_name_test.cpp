#include "bridge/events/event_name.hpp"

#include <gtest/gtest.h>

#include <string>

#include "bridge/protocol/args.hpp"

namespace quorva::bridge::events {
namespace {

struct NameCase {
  std::string name;
  bool valid;
};

TEST(EventName, FollowsTheCharacterRule) {
  const NameCase cases[] = {
      {"", true},
      {"greeting", true},
      {"quorva://resize", true},
      {"a-b/c:d_e", true},
      {"CamelCase09", true},
      {"gr\u00fc\u00dfe", true},            // Latin letters beyond ASCII
      {"\u4e8b\u4ef6", true},              // CJK ideographs
      {"\u0661\u0662", true},              // Arabic-Indic digits (Nd)
      {"\u00bd", true},                    // a vulgar fraction (No)
      {"\u2167", true},                    // a Roman numeral (Nl)
      {"\u0915\u093f", true},              // Devanagari letter with its vowel sign (alphabetic mark)
      {"a b", false},
      {"a.b", false},
      {"a\tb", false},
      {"a'b", false},                      // would end a quoted name
      {"a\"b", false},
      {"a\\b", false},
      {"a\u2028b", false},                 // a line separator
      {"a\u0301", false},                  // a combining accent is not alphabetic
      {"emoji\U0001F600", false},
      {std::string("a\0b", 3), false},
      {"\xff", false},                     // not UTF-8
      {"\xc3", false},                     // truncated sequence
      {"\xc0\xaf", false},                 // overlong "/"
      {"\xed\xa0\x80", false},             // a surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_event_name(c.name), c.valid) << c.name;
}

TEST(EventName, DecodesAsAnArgumentWithTheRuleText) {
  const protocol::Body body = nlohmann::json{{"ok", "x:y"}, {"bad", "x y"}, {"number", 3}};
  protocol::Arguments args(body, "emit");
  EXPECT_EQ(args.required<EventName>("ok")->value, "x:y");
  EXPECT_EQ(args.required<EventName>("bad").error().message,
            "invalid args `bad` for command `emit`: " + std::string(kEventNameMessage));
  EXPECT_EQ(args.required<EventName>("number").error().message,
            "invalid args `number` for command `emit`: invalid type: integer `3`, expected a string");
}

}  // namespace
}  // namespace quorva::bridge::events
