/*
 * Turns a Reply into the forms in which it can travel back to a page and compares the results
 * exactly. reply_response makes an HTTP response, reply_script a script that runs the success or
 * error callback, and reply_answer a small JSON pair for replies short enough, leaving the rest to
 * the script. The script form switches long arrays and objects to JSON.parse with a quoted string,
 * so much of the testing lies at that size limit and in the escaping the quoted form needs.
 */
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "bridge/protocol/names.hpp"
#include "bridge/protocol/reply.hpp"
#include "bridge/protocol/text.hpp"

namespace quorva::bridge::protocol {
namespace {

std::string text_of(const platform::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string run(std::uint32_t id, const std::string& value) {
  return "window[\"__QUORVA_INTERNALS__\"].runCallback(" + std::to_string(id) + ", " + value + ");";
}

// A JSON array text of exactly n bytes: ["aaa..."].
std::string array_of_length(std::size_t n) { return "[\"" + std::string(n - 4, 'a') + "\"]"; }

TEST(ReplyResponse, MapsEachReplyToStatusHeadersAndBody) {
  struct Case {
    const char* name;
    Reply reply;
    std::string content_type;
    std::string outcome;
    std::string body;
  };
  // An error also has status 200, and the page tells it from a success by the quorva-outcome
  // header. The bytes case gives its expected body an explicit length of 2, since a plain literal
  // would end at the leading zero byte.
  const Case cases[] = {
      {"no value", Reply::ok(), "application/json", "ok", "null"},
      {"object", Reply::ok({{"width", 800}}), "application/json", "ok", "{\"width\":800}"},
      {"byte array result", Reply::ok(nlohmann::json::array({1, 2})), "application/json", "ok", "[1,2]"},
      {"bytes", Reply::ok_bytes({0, 255}), "application/octet-stream", "ok", std::string("\0\xFF", 2)},
      {"error", Reply::error("Command plugin:window|show not allowed by ACL"), "application/json", "error",
       "\"Command plugin:window|show not allowed by ACL\""},
  };
  for (const auto& c : cases) {
    auto r = reply_response(c.reply);
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(text_of(r.body), c.body) << c.name;
    EXPECT_EQ(r.headers, (platform::Headers{{"access-control-allow-origin", "*"},
                                            {"access-control-expose-headers", "quorva-outcome"},
                                            {"content-type", c.content_type},
                                            {"quorva-outcome", c.outcome}}))
        << c.name;
  }
}

TEST(ReplyResponse, FixedResponses) {
  auto not_allowed = method_not_allowed_response();
  EXPECT_EQ(not_allowed.status, 405);
  EXPECT_EQ(text_of(not_allowed.body), "only POST and OPTIONS are allowed");
  auto failure = failure_response("missing Origin header");
  EXPECT_EQ(failure.status, 500);
  // A failure is plain text and has no quorva-outcome header, unlike the replies above.
  EXPECT_EQ(failure.headers, (platform::Headers{{"access-control-allow-origin", "*"},
                                                {"access-control-expose-headers", "quorva-outcome"},
                                                {"content-type", "text/plain"}}));
}

TEST(ReplyScript, EncodesEachReply) {
  // One byte over the limit of 10240, so this is the shortest array that takes the JSON.parse
  // form.
  const std::string big_array = array_of_length(10241);
  // The two quotes bring the 10239 letters to 10241 bytes, the same length as the array, so the
  // two differ in kind and not in size.
  const std::string big_string = "\"" + std::string(10239, 'b') + "\"";
  struct Case {
    const char* name;
    Reply reply;
    std::string script;
  };
  // Id 1 is the success callback and 2 the error callback. A reply marked ok whose text is not
  // valid JSON still goes to 2: the five characters of the broken object end the input at column
  // 6.
  const Case cases[] = {
      {"null", Reply::ok(), run(1, "null")},
      {"object", Reply::ok({{"a", "it's"}}), run(1, "{\"a\":\"it's\"}")},
      {"error", Reply::error("data not found"), run(2, "\"data not found\"")},
      {"bytes", Reply::ok_bytes({0, 7, 255}), run(1, "[0,7,255]")},
      {"line separators are escaped", Reply::ok(nlohmann::json("a\u2028b\u2029c")), run(1, "\"a\\u2028b\\u2029c\"")},
      {"error with line separator", Reply::error("x\u2028y"), run(2, "\"x\\u2028y\"")},
      {"exactly 10240 bytes stays plain", Reply::ok_text(array_of_length(10240)), run(1, array_of_length(10240))},
      {"10241-byte array uses JSON.parse", Reply::ok_text(big_array), run(1, "JSON.parse('" + big_array + "')")},
      {"10241-byte string stays plain", Reply::ok_text(big_string), run(1, big_string)},
      {"10241-byte number stays plain", Reply::ok_text("1." + std::string(10239, '0')),
       run(1, "1." + std::string(10239, '0'))},
      {"invalid JSON goes to the error id", Reply::ok_text("{\"a\":"),
       run(2, "\"parse error at line 1, column 6: syntax error while parsing value - unexpected end of input; "
              "expected '[', '{', or a literal\"")},
  };
  for (const auto& c : cases) EXPECT_EQ(reply_script(c.reply, 1, 2), c.script) << c.name;
}

// An answer is [id, value] as JSON, for replies up to the size where a reply
// script would switch to JSON.parse; larger ones are left to the script.
TEST(ReplyAnswer, CarriesTheIdAndValueOfSmallRepliesOnly) {
  struct Case {
    const char* name;
    Reply reply;
    std::optional<std::string> answer;
  };
  // The limit applies to the value and not to the whole answer: with 10240 bytes of value the
  // answer is 10244 long and still given. For bytes the array text counts, so 3000 bytes of 200
  // become 3000 * 3 digits, 2999 commas and 2 brackets, 12001 in all, and no answer is made. Line
  // separators stay raw because an answer is read as JSON and not as script source.
  const Case cases[] = {
      {"null", Reply::ok(), "[1,null]"},
      {"object", Reply::ok({{"a", "it's"}}), "[1,{\"a\":\"it's\"}]"},
      {"line separators stay as they are", Reply::ok(nlohmann::json("a\u2028b")), "[1,\"a\u2028b\"]"},
      {"error", Reply::error("data not found"), "[2,\"data not found\"]"},
      {"bytes", Reply::ok_bytes({0, 7, 255}), "[1,[0,7,255]]"},
      {"invalid JSON goes to the error id", Reply::ok_text("{\"a\":"),
       "[2,\"parse error at line 1, column 6: syntax error while parsing value - unexpected end of input; "
       "expected '[', '{', or a literal\"]"},
      {"exactly 10240 bytes", Reply::ok_text(array_of_length(10240)), "[1," + array_of_length(10240) + "]"},
      {"10241 bytes", Reply::ok_text(array_of_length(10241)), std::nullopt},
      {"bytes whose array is longer", Reply::ok_bytes(platform::Bytes(3000, 200)), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(reply_answer(c.reply, 1, 2), c.answer) << c.name;
}

TEST(ReplyScript, JsonParseFormEscapesQuotesBackslashesAndLineTerminators) {
  // Pretty-printed JSON holds raw line feeds between tokens; inside a quoted
  // string literal they must be escapes.
  std::string text = "{\n \"k\": \"it's \\\\ \\\" \u2028\",\r\n \"pad\": \"" + std::string(10300, 'p') + "\"}";
  // The text is past the limit thanks to its padding, so it gets the quoted form, where a second
  // layer of escaping is added. The pair of backslashes that stands for one in JSON becomes four,
  // and the backslash before the inner quote becomes two, so that JSON.parse sees the original
  // text again.
  std::string value = reply_value_js(text);
  ASSERT_TRUE(value.starts_with("JSON.parse('{\\n \"k\": \"it\\'s \\\\\\\\ \\\\\" \\u2028\",\\r\\n"));
  EXPECT_TRUE(value.ends_with("\"}')"));
  // Together these three checks show that no raw line terminator is left anywhere in the value,
  // not just at the start compared above.
  EXPECT_EQ(value.find('\n'), std::string::npos);
  EXPECT_EQ(value.find('\r'), std::string::npos);
  EXPECT_EQ(value.find("\u2028"), std::string::npos);
}

// The escaping scans eight bytes a step: every byte to escape is found
// wherever it falls within a step, and a lone E2 lead byte is copied as it is.
TEST(ReplyScript, EscapesAtEveryPositionOfLongReplies) {
  // The last entry is a character that must not be escaped. It shares its first byte, E2, with the
  // two line separators, so matching on that byte alone would damage it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"\\", "\\\\"}, {"'", "\\'"}, {"\n", "\\n"}, {"\r", "\\r"}, {"\u2028", "\\u2028"}, {"\u2029", "\\u2029"},
      {"\xe2\x82\xac", "\xe2\x82\xac"}};
  const std::string pad(10300, 'p');
  // Offsets 0 to 16 move the character through two full steps of eight and one beyond.
  for (std::size_t at = 0; at < 17; ++at)
    for (const auto& [raw, escaped] : cases) {
      std::string head = "[\"" + std::string(at, 'a');
      // The character appears near the start and again just before the closing two bytes, so the
      // end of the text, where fewer than eight bytes may remain, is tried as well. Some of these
      // texts are not valid JSON, such as a lone backslash before a letter; reply_value_js escapes
      // them all the same.
      std::string value = reply_value_js(head + raw + pad + raw + "\"]");
      EXPECT_EQ(value, "JSON.parse('" + head + escaped + pad + escaped + "\"]')") << at << " " << escaped;
    }
}

TEST(ReplyScript, LargeByteRepliesUseJsonParse) {
  // The array text is 4000 * 3 digits, 3999 commas and 2 brackets, 16001 bytes.
  platform::Bytes bytes(4000, 200);  // "[200,200,...]" is far above 10240 bytes
  std::string script = reply_script(Reply::ok_bytes(bytes), 9, 10);
  EXPECT_TRUE(script.starts_with("window[\"__QUORVA_INTERNALS__\"].runCallback(9, JSON.parse('[200,200,"));
  EXPECT_TRUE(script.ends_with(",200]'));"));
}

TEST(Scripts, DecoderErrorAndStringLiterals) {
  EXPECT_EQ(decoder_error_script("missing field `cmd`"), "console.error(\"missing field `cmd`\");");
  struct Case {
    std::string text;
    std::string literal;
  };
  // A byte that is not valid UTF-8 becomes the replacement character, EF BF BD, instead of failing
  // the call. The zero byte case needs its explicit length of 4 so that the byte is part of the
  // string and comes out as an escape.
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"lf\ncr\rtab\t", "\"lf\\ncr\\rtab\\t\""},
      {"\u2028\u2029", "\"\\u2028\\u2029\""},
      {std::string("nul\0", 4), "\"nul\\u0000\""},
      {"bad \xFF utf8", "\"bad \xEF\xBF\xBD utf8\""},
      {"</script>", "\"</script>\""},
  };
  for (const auto& c : cases) EXPECT_EQ(js_string_literal(c.text), c.literal) << c.text;
}

}  // namespace
}  // namespace quorva::bridge::protocol
