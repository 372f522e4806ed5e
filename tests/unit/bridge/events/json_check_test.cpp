// The JSON syntax check that guards every message-transport reply agrees with
// the JSON parser on valid and invalid texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/protocol/json.hpp"

namespace quorva::bridge::protocol {
namespace {

TEST(JsonCheck, AgreesWithTheParser) {
  const std::vector<std::string> texts = {
      "null", "true", "false", "0", "-0", "1.5", "-1.5e10", "1E+2", "1e-2", "\"\"", "\"a\\\"b\\\\c\\/\\b\\f\\n\\r\\t\"",
      "\"\\u00e9\\ud83d\\ude00\"", "[]", "{}", " [ 1 , 2 ] ", "{\"a\":[{\"b\":null}]}", "\"h\xc3\xa9llo \xe2\x80\xa8\"",
      "\"\xf0\x9f\x98\x80\"", "[1,[2,[3]]]", "\n\t{\"k\" : \"v\"}\r\n",
      // invalid
      "", " ", "nul", "tru", "True", "01", "-", "1.", ".5", "1e", "+1", "0x1", "[1,]", "[,1]", "{\"a\":1,}",
      "{a:1}", "{\"a\" 1}", "{\"a\":}", "[1 2]", "\"abc", "\"a\x01b\"", "\"\\x\"", "\"\\u12\"", "\"\\ud83d\"",
      "\"\\ude00\"", "\"\\ud83dx\"", "\"\xff\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"",
      "\"\xe2\x82\"", "[", "]", "{", "1 2", "null x", "[1]]", "{\"a\":1}}", "\"a\"\"b\"", "NaN", "Infinity",
  };
  for (const auto& text : texts)
    EXPECT_EQ(is_json_text(text), nlohmann::json::accept(text)) << text;
  const std::string big = "\"" + std::string(1 << 20, 'x') + "\"";
  EXPECT_TRUE(is_json_text(big));
  EXPECT_TRUE(is_json_text(std::string(100, '[') + std::string(100, ']')));
}

// Long strings are scanned eight bytes a step: a byte that ends or breaks the
// string is found at every position within a step and at the text's tail.
TEST(JsonCheck, FindsEveryByteThatMattersInsideLongStrings) {
  const std::vector<std::string> inserts = {"\"", "\\n", "\x01", "\x1f", "\xc3\xa9", "\xff", "\x7f", " ", "\\u00e9"};
  for (std::size_t at = 0; at < 20; ++at)
    for (const auto& insert : inserts) {
      std::string text = "\"" + std::string(at, 'a') + insert + std::string(19 - at, 'b') + "\"";
      EXPECT_EQ(is_json_text(text), nlohmann::json::accept(text)) << at << " " << insert;
    }
}

}  // namespace
}  // namespace quorva::bridge::protocol
