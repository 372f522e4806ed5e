/*
 * Decodes the text a page posts into an Invocation and checks what comes out for good, odd and
 * malformed input. The message helper builds a valid text and patches it, so a case states just
 * the member it changes; parse_message then returns the invocation or an error naming the field at
 * fault. Repeated member names in the payload are reported beside the decoded value instead of
 * failing it. The last test goes through admit_message, which also compares the invoke key and
 * sorts the result into an invocation, a discard or a script for the page.
 */
#include <gtest/gtest.h>

#include "bridge/protocol/names.hpp"
#include "bridge/protocol/transport.hpp"

namespace quorva::bridge::protocol {
namespace {

constexpr std::string_view kKey = "0123456789abcdefghij";
constexpr std::string_view kFrame = "https://app.quorva.ai/meeting/1";

// A well-formed message with `changes` merged in (a null member removes it).
std::string message(const nlohmann::json& changes = nlohmann::json::object()) {
  nlohmann::json m = {{"cmd", "plugin:window|show"},
                      {"callback", 1},
                      {"error", 2},
                      {"payload", {{"label", "main"}}},
                      {"options", {{"headers", {{"X-Test", "1"}}}, {"customProtocolIpcBlocked", true}}},
                      {std::string(kInvokeKeyField), kKey}};
  // The patch merges nested objects member by member and replaces arrays whole. A null for headers
  // inside options therefore removes headers and leaves customProtocolIpcBlocked as it was.
  m.merge_patch(changes);
  return m.dump();
}

TEST(Message, DecodesTheInvocation) {
  auto inv = parse_message(message(), kFrame, "main");
  ASSERT_TRUE(inv.has_value()) << inv.error().message;
  EXPECT_EQ(inv->command, "plugin:window|show");
  EXPECT_EQ(inv->callback, 1u);
  EXPECT_EQ(inv->error, 2u);
  EXPECT_EQ(std::get<nlohmann::json>(inv->body), nlohmann::json({{"label", "main"}}));
  EXPECT_EQ(inv->headers, (platform::Headers{{"X-Test", "1"}}));
  // parse_message just carries the key along; it has no expected key to compare it with.
  EXPECT_EQ(inv->invoke_key, kKey);
  EXPECT_EQ(inv->page_address.path, "/meeting/1");
  EXPECT_EQ(inv->webview_label, "main");
}

TEST(Message, OptionalAndIgnoredMembers) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"no options", message({{"options", nullptr}})},
      {"options null", [] {
         // The patch would delete options instead of setting it to null, so the null is assigned
         // on a parsed copy. The payload case below does the same, because a null payload is
         // accepted while a missing one is an error.
         auto m = nlohmann::json::parse(message());
         m["options"] = nullptr;
         return m.dump();
       }()},
      {"options without headers", message({{"options", {{"headers", nullptr}}}})},
      {"unknown members", message({{"extra", {1, 2}}})},
      {"null payload", [] {
         auto m = nlohmann::json::parse(message());
         m["payload"] = nullptr;
         return m.dump();
       }()},
  };
  for (const auto& c : cases) {
    auto inv = parse_message(c.text, kFrame, "main");
    // The streamed operands are evaluated only when the expectation fails, so error() is not
    // called on a result that holds a value.
    EXPECT_TRUE(inv.has_value()) << c.name << ": " << inv.error().message;
  }
}

TEST(Message, MalformedMessagesGiveTheDecoderMessage) {
  struct Case {
    const char* name;
    std::string text;
    std::string error;
  };
  auto key = std::string(kInvokeKeyField);
  // Nested fields are named by their dotted path, and whole numbers outside the range are invalid
  // values while 1.5 is an invalid type. In the last case the opening text takes 11 columns and
  // its brace is level 1, so the bracket in column 12 is level 2, the one in column 138 is level
  // 128, and column 139 is the first to go too deep.
  const Case cases[] = {
      {"not JSON", "{cmd:1}",
       "parse error at line 1, column 2: syntax error while parsing object key - invalid literal; last read: '{c'; "
       "expected string literal"},
      {"empty", "", "parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; "
                    "expected '[', '{', or a literal"},
      {"not an object", "[1]", "invalid type: array, expected a message object"},
      {"a string", "\"x\"", "invalid type: string \"x\", expected a message object"},
      {"no cmd", message({{"cmd", nullptr}}), "missing field `cmd`"},
      {"cmd a number", message({{"cmd", 5}}), "field `cmd`: invalid type: integer `5`, expected a string"},
      {"no callback", message({{"callback", nullptr}}), "missing field `callback`"},
      {"negative callback", message({{"callback", -1}}),
       "field `callback`: invalid value: integer `-1`, expected an unsigned 32-bit integer"},
      {"callback too big", message({{"callback", 4294967296}}),
       "field `callback`: invalid value: integer `4294967296`, expected an unsigned 32-bit integer"},
      {"fractional error", message({{"error", 1.5}}),
       "field `error`: invalid type: floating point `1.5`, expected an unsigned 32-bit integer"},
      {"error as text", message({{"error", "2"}}),
       "field `error`: invalid type: string \"2\", expected an unsigned 32-bit integer"},
      {"no payload", message({{"payload", nullptr}}), "missing field `payload`"},
      {"no key", message({{key, nullptr}}), "missing field `__QUORVA_INVOKE_KEY__`"},
      {"key a number", message({{key, 1}}), "field `__QUORVA_INVOKE_KEY__`: invalid type: integer `1`, expected a string"},
      {"options a list", message({{"options", {1}}}), "field `options`: invalid type: array, expected an object"},
      {"blocked not boolean", message({{"options", {{"customProtocolIpcBlocked", "yes"}}}}),
       "field `options.customProtocolIpcBlocked`: invalid type: string \"yes\", expected a boolean"},
      {"headers a list", message({{"options", {{"headers", {"a"}}}}}),
       "field `options.headers`: invalid type: array, expected an object"},
      {"header value a number", message({{"options", {{"headers", {{"X-Test", 1}}}}}}),
       "field `options.headers.X-Test`: invalid type: integer `1`, expected a string"},
      {"header name with space", message({{"options", {{"headers", {{"X Test", "1"}}}}}}),
       "invalid header `X Test` `1`"},
      {"empty header name", message({{"options", {{"headers", {{"", "1"}}}}}}), "invalid header `` `1`"},
      {"header value with newline", message({{"options", {{"headers", {{"X-Test", "a\r\nb: c"}}}}}}),
       "invalid header `X-Test` `a\r\nb: c`"},
      {"too deep", "{\"payload\":" + std::string(130, '[') + std::string(130, ']') + "}",
       "parse error at line 1, column 139: nesting deeper than 128 levels"},
  };
  for (const auto& c : cases) {
    auto inv = parse_message(c.text, kFrame, "main");
    // This must stop the test on failure, since the next line reads the error of the result.
    ASSERT_FALSE(inv.has_value()) << c.name;
    EXPECT_EQ(inv.error().message, c.error) << c.name;
  }
  // The message itself is good here, so the error comes from the frame address alone.
  EXPECT_EQ(parse_message(message(), "not a url", "main").error().message, "frame address is not a valid URL");
}

// Repeated member names are found wherever they are, and only there: a colon
// or a bracket inside a string is text.
TEST(Message, RepeatedPayloadMembersAreNamedByPointer) {
  struct Case {
    std::string payload;
    std::vector<std::string> repeated;
  };
  // The paths are JSON Pointers: a slash in a name becomes ~1 and a tilde ~0, so "k/~" in the
  // second element of "l" is "/l/1/k~1~0". They are listed in the order in which the repeats are
  // met in the text, which puts "/p/x" ahead of "/p".
  const Case cases[] = {
      {R"({"a":1,"b":{"c":2}})", {}},
      {R"({"a":"x:y","b":"{[:\":"})", {}},
      {R"({"a":1,"a":2})", {"/a"}},
      {R"({"a":"x:y","a":"z"})", {"/a"}},
      {R"({"p":{"x":1,"x":2},"l":[0,{"k/~":1,"k/~":2}]})", {"/p/x", "/l/1/k~1~0"}},
      // The value keeps the last "p", but the text repeated "x" in the first.
      {R"({"p":{"x":1,"x":2},"p":{}})", {"/p/x", "/p"}},
  };
  for (const auto& c : cases) {
    std::string text = message();
    // The payload is spliced into the text because a JSON object value cannot hold the same name
    // twice. The replaced part is 16 characters in the compact form that dump writes; if the
    // default payload changes, both the search text and this length must follow.
    text.replace(text.find(R"({"label":"main"})"), 16, c.payload);
    auto inv = parse_message(text, kFrame, "main");
    // Repeats do not make parsing fail; they are handed on in duplicate_members for the caller to
    // judge.
    ASSERT_TRUE(inv.has_value()) << c.payload << ": " << inv.error().message;
    EXPECT_EQ(inv->duplicate_members, c.repeated) << c.payload;
  }
}

TEST(Message, AdmissionOfEachOutcome) {
  auto ok = admit_message(message(), kFrame, "main", kKey);
  ASSERT_TRUE(std::holds_alternative<Invocation>(ok));

  auto wrong = admit_message(message({{std::string(kInvokeKeyField), "x"}}), kFrame, "main", kKey);
  ASSERT_TRUE(std::holds_alternative<Discard>(wrong));
  // The diagnostic must not contain the expected key, so that the key does not spread to wherever
  // diagnostics are written.
  EXPECT_EQ(std::get<Discard>(wrong).diagnostic.find(kKey), std::string::npos);

  // This text has no key to compare, and a decoding error is answered with a script that logs it
  // in the page, not with a discard.
  auto bad = admit_message("[1]", kFrame, "main", kKey);
  ASSERT_TRUE(std::holds_alternative<PageScript>(bad));
  EXPECT_EQ(std::get<PageScript>(bad).script, "console.error(\"invalid type: array, expected a message object\");");
}

}  // namespace
}  // namespace quorva::bridge::protocol
