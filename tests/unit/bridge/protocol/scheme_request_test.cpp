/*
 * Feeds hand-built requests through the scheme-request parser and checks which outcome comes back:
 * an Invocation to run, a finished response that refuses the request or answers a preflight, or,
 * at admission, a Discard. Nearly every request starts as the well-formed one of RequestBuilder
 * and is changed in a few places, so a failure points at the change. The tables cover the order of
 * the checks, the reading of bodies, and the page address with and without a cache. The steps that
 * turn the URI into a command name and a content type into its essence are also called directly.
 */
#include <gtest/gtest.h>

#include <optional>

#include "bridge/protocol/json.hpp"
#include "bridge/protocol/names.hpp"
#include "bridge/protocol/transport.hpp"

namespace quorva::bridge::protocol {
namespace {

// Both the key the default request carries and the key admission is told to expect, so an
// unchanged request is admitted.
constexpr std::string_view kKey = "0123456789abcdefghij";

// A well-formed request, changed by each case.
struct RequestBuilder {
  // Filled by position, so it follows the field order of SchemeRequest. The body starts empty,
  // which under the JSON content type still reads as an empty object, and no body failure is set.
  platform::SchemeRequest request{
      "POST",
      "ipc://localhost/plugin%3Awindow%7Cshow",
      {{"Content-Type", "application/json"},
       {"quorva-invoke-key", std::string(kKey)},
       {"Origin", "https://app.quorva.ai"},
       {"quorva-callback", "11"},
       {"quorva-error", "12"}},
      {},
      {}};

  // Replaces a header, or adds it when absent; the header ends up last in the list. The name is
  // dropped before it is moved from. Since the match is exact, setting "origin" leaves an existing
  // "Origin" in place.
  RequestBuilder& set(std::string name, std::string value) {
    drop(name);
    request.headers.emplace_back(std::move(name), std::move(value));
    // The chain hands back a reference to the builder, often a temporary: copy it or use it within
    // the same full expression.
    return *this;
  }
  RequestBuilder& drop(const std::string& name) {
    // Removes every header of exactly this name, case included, and does nothing when there is
    // none.
    std::erase_if(request.headers, [&](const auto& h) { return h.first == name; });
    return *this;
  }
  RequestBuilder& body(std::string text) {
    // Copies by length, so a body built with an explicit size keeps its NUL bytes.
    request.body.assign(text.begin(), text.end());
    return *this;
  }
  RequestBuilder& body_failure(std::string why) {
    // Leaves the body alone, so a case can carry both a body and a failure and show that the
    // failure wins.
    request.body_failure = std::move(why);
    return *this;
  }
  RequestBuilder& method(std::string m) {
    request.method = std::move(m);
    return *this;
  }
  RequestBuilder& uri(std::string u) {
    request.uri = std::move(u);
    return *this;
  }
};

std::string text_of(const platform::Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The first header of exactly this name. An absent header gives nullopt and not an empty string,
// which lets a test assert that a header was not sent.
std::optional<std::string> header(const platform::SchemeResponse& r, std::string_view name) {
  for (const auto& [k, v] : r.headers)
    if (k == name) return v;
  return std::nullopt;
}

struct FailureCase {
  const char* name;
  RequestBuilder request;
  int status;
  std::string text;
};

// Cases with two faults pin the order of the checks: an unknown content type is reported before a
// missing key, a missing Origin before a bad callback id, and a missing error id before a body
// failure. Moving a check changes the text the page gets.
TEST(SchemeRequest, FirstFailingCheckAnswersWithItsText) {
  // Each case gets a fresh builder, so no change leaks into the next.
  auto b = [] { return RequestBuilder{}; };
  // Several cases sit on a limit. 4294967296 is 2^32, one more than 32 bits hold. The text {"a":
  // has five characters, so its end is reported at column 6. Of 200 brackets, the 129th is the
  // first beyond 128 levels. A DEL byte makes the callback no string at all, so it gets that text
  // and not the numeric one. The Origin literal is split after \xBC because the "c" that follows
  // would be read as another hex digit.
  const FailureCase cases[] = {
      {"other method", b().method("GET"), 405, "only POST and OPTIONS are allowed"},
      {"lower-case post", b().method("post"), 405, "only POST and OPTIONS are allowed"},
      {"text/plain", b().set("Content-Type", "text/plain;charset=UTF-8"), 500,
       "content type text/plain;charset=UTF-8 is not implemented"},
      {"unparsable content type", b().set("Content-Type", "application"), 500, "unknown content type"},
      {"bad content type before missing key", b().set("Content-Type", "json/").drop("quorva-invoke-key"), 500,
       "unknown content type"},
      {"missing key", b().drop("quorva-invoke-key"), 500, "missing quorva-invoke-key header"},
      {"key with control byte", b().set("quorva-invoke-key", "abc\x01"), 500,
       "quorva-invoke-key header value must be a string"},
      {"missing Origin", b().drop("Origin"), 500, "missing Origin header"},
      {"missing Origin with bad ids", b().drop("Origin").set("quorva-callback", "x"), 500, "missing Origin header"},
      {"Origin not ASCII", b().set("Origin", "https://b\xC3\xBC" "cher.example"), 500,
       "Origin header value must be a string"},
      {"opaque Origin", b().set("Origin", "null"), 500, "Origin header is not a valid URL"},
      {"missing callback", b().drop("quorva-callback"), 500, "missing quorva-callback header"},
      {"callback above u32", b().set("quorva-callback", "4294967296"), 500,
       "quorva-callback header value must be a numeric string"},
      {"negative callback", b().set("quorva-callback", "-1"), 500,
       "quorva-callback header value must be a numeric string"},
      {"callback with trailing space", b().set("quorva-callback", "1 "), 500,
       "quorva-callback header value must be a numeric string"},
      {"plus alone", b().set("quorva-callback", "+"), 500, "quorva-callback header value must be a numeric string"},
      {"empty callback", b().set("quorva-callback", ""), 500, "quorva-callback header value must be a numeric string"},
      {"callback with DEL", b().set("quorva-callback", "1\x7f"), 500, "quorva-callback header value must be a string"},
      {"missing error id", b().drop("quorva-error"), 500, "missing quorva-error header"},
      {"error id not numeric", b().set("quorva-error", "0x10"), 500,
       "quorva-error header value must be a numeric string"},
      {"truncated JSON", b().body("{\"a\":"), 500,
       "parse error at line 1, column 6: syntax error while parsing value - unexpected end of input; expected '[', "
       "'{', or a literal"},
      {"JSON too deep", b().body(std::string(200, '[')), 500,
       "parse error at line 1, column 129: nesting deeper than 128 levels"},
      // A body the web view could not hand over is the body step's failure.
      {"body not handed over", b().body_failure("too large").body("{}"), 500, "too large"},
      {"body not handed over, bytes", b().body_failure("too large").set("Content-Type", "application/octet-stream"),
       500, "too large"},
      {"missing error id before the body", b().body_failure("too large").drop("quorva-error"), 500,
       "missing quorva-error header"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_scheme_request(c.request.request, "main");
    // Stops here on a wrong outcome, since std::get below would throw.
    ASSERT_TRUE(std::holds_alternative<platform::SchemeResponse>(parsed)) << c.name;
    const auto& response = std::get<platform::SchemeResponse>(parsed);
    EXPECT_EQ(response.status, c.status) << c.name;
    EXPECT_EQ(text_of(response.body), c.text) << c.name;
    EXPECT_EQ(header(response, "content-type"), "text/plain") << c.name;
    EXPECT_EQ(header(response, "access-control-allow-origin"), "*") << c.name;
    // A command that ran and failed answers with status 200 and an outcome header; the header's
    // absence marks a request refused before any command.
    EXPECT_EQ(header(response, std::string(kOutcomeHeader)), std::nullopt) << c.name;
  }
}

TEST(SchemeRequest, GoneWebviewComesAfterTheMethodCheck) {
  // The last argument says whether the web view still exists.
  auto gone = parse_scheme_request(RequestBuilder{}.request, "main", false);
  EXPECT_EQ(text_of(std::get<platform::SchemeResponse>(gone).body), "failed to acquire webview reference");
  EXPECT_EQ(std::get<platform::SchemeResponse>(gone).status, 500);
  // With two faults at once, the method is reported and not the missing web view.
  auto get = parse_scheme_request(RequestBuilder{}.method("PUT").request, "main", false);
  EXPECT_EQ(std::get<platform::SchemeResponse>(get).status, 405);
}

TEST(SchemeRequest, OptionsIsThePreflight) {
  // Answered although the web view is gone: a preflight needs no page to reply to.
  auto parsed = parse_scheme_request(RequestBuilder{}.method("OPTIONS").request, "main", false);
  const auto& response = std::get<platform::SchemeResponse>(parsed);
  EXPECT_EQ(response.status, 200);
  EXPECT_TRUE(response.body.empty());
  // The invoke key, the ids and a JSON content type are not headers a cross-origin page may send
  // unasked, so the browser asks first; "*" admits them.
  EXPECT_EQ(header(response, "access-control-allow-headers"), "*");
  EXPECT_EQ(header(response, "access-control-allow-origin"), "*");
  EXPECT_EQ(header(response, "access-control-expose-headers"), std::string(kOutcomeHeader));
}

TEST(SchemeRequest, BuildsTheInvocation) {
  RequestBuilder b;
  // One leading plus is accepted, so "+7" gives 7, while 4294967295 is the largest id that fits 32
  // bits.
  b.set("X-Extra", "yes").set("quorva-callback", "+7").set("quorva-error", "4294967295").body(R"({"label":"main"})");
  auto parsed = parse_scheme_request(b.request, "main");
  ASSERT_TRUE(std::holds_alternative<Invocation>(parsed));
  const auto& inv = std::get<Invocation>(parsed);
  EXPECT_EQ(inv.command, "plugin:window|show");
  EXPECT_EQ(inv.callback, 7u);
  EXPECT_EQ(inv.error, 4294967295u);
  EXPECT_EQ(inv.page_address.scheme, "https");
  EXPECT_EQ(inv.page_address.host, "app.quorva.ai");
  EXPECT_EQ(std::get<nlohmann::json>(inv.body), nlohmann::json({{"label", "main"}}));
  EXPECT_EQ(inv.invoke_key, kKey);
  EXPECT_EQ(inv.webview_label, "main");
  // The headers are passed on whole and in order, with the ones the parser has no use for, such as
  // X-Extra.
  EXPECT_EQ(inv.headers, b.request.headers);
}

TEST(SchemeRequest, BodyFollowsTheContentType) {
  struct Case {
    const char* name;
    RequestBuilder request;
    Body body;
  };
  auto b = [] { return RequestBuilder{}; };
  // A NUL and 0xFF, so a body treated as a C string or as UTF-8 text would not come through equal.
  const platform::Bytes raw{'\x00', 'a', 0xFF};
  // The content type is matched without regard to case, outer spaces or parameters. A missing or
  // non-ASCII one falls back to raw bytes, unlike "application", which is refused as unknown.
  const Case cases[] = {
      {"empty JSON body is an empty object", b(), nlohmann::json::object()},
      {"JSON with parameters", b().set("Content-Type", " Application/JSON ; charset=\"utf-8\"").body("[1]"),
       nlohmann::json::array({1})},
      {"bytes", b().set("Content-Type", "application/octet-stream").body(std::string("\0a\xFF", 3)), raw},
      {"no content type is bytes", b().drop("Content-Type").body(std::string("\0a\xFF", 3)), raw},
      {"non-ASCII content type is bytes", b().set("Content-Type", "text/pl\xC3\xA4in").body(std::string("\0a\xFF", 3)),
       raw},
      {"empty bytes", b().set("Content-Type", "application/octet-stream"), platform::Bytes{}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_scheme_request(c.request.request, "main");
    ASSERT_TRUE(std::holds_alternative<Invocation>(parsed)) << c.name;
    // The comparison covers the kind of body as well as its value: an empty JSON object does not
    // equal empty bytes.
    EXPECT_EQ(std::get<Invocation>(parsed).body, c.body) << c.name;
  }
}

// A call without arguments sends "{}", which is read without the parser: every
// body reads as the parser reads it, the empty objects and what only looks like one.
TEST(SchemeRequest, EmptyObjectBodiesReadAsTheParserReadsThem) {
  // Near misses of the empty object: form feed and vertical tab are not JSON whitespace, and the
  // sized string ends in a real NUL.
  const std::string bodies[] = {"{}",      " {}",        "{ }",     "\t{\r\n}\n", "{}x",  "x{}", "{}}", "{{}",
                                "{ } {}",  "{\"a\":1}", "{\f}",    "{\v}",         "{",    "}",   "[]",  std::string("{}\0", 3),
                                "\xEF\xBB\xBF{}"};
  for (const auto& text : bodies) {
    auto parsed = parse_scheme_request(RequestBuilder{}.body(text).request, "main");
    // The parser itself supplies the expected result, value or error text, so the table needs no
    // verdicts of its own.
    auto expected = parse_json(text);
    if (expected) {
      ASSERT_TRUE(std::holds_alternative<Invocation>(parsed)) << text;
      EXPECT_EQ(std::get<Invocation>(parsed).body, Body(*expected)) << text;
    } else {
      ASSERT_TRUE(std::holds_alternative<platform::SchemeResponse>(parsed)) << text;
      const auto& response = std::get<platform::SchemeResponse>(parsed);
      EXPECT_EQ(response.status, 500) << text;
      EXPECT_EQ(text_of(response.body), expected.error().message) << text;
    }
    // The parser also reads a byte-order mark and stops at a NUL: those take its way.
    if (is_empty_object_text(text)) {
      // This holds one way only: a text the shortcut accepts must parse to an empty object, while
      // one it declines may still do so. A parse failure becomes JSON null here, which is unequal
      // to an object and fails the test.
      EXPECT_EQ(expected.value_or(nullptr), nlohmann::json::object()) << text;
    }
  }
  // Pins which texts take the shortcut; the comparison above would also pass if it accepted none.
  for (std::string_view fast : {"{}", " {}", "{ }", "\t{\r\n}\n"}) EXPECT_TRUE(is_empty_object_text(fast)) << fast;
  for (std::string_view slow : {"{}x", "{\"a\":1}", "{", ""}) EXPECT_FALSE(is_empty_object_text(slow)) << slow;
}

// The Origin is parsed once per document and text; whatever document or text
// comes next, the page address is what the text parses to.
TEST(SchemeRequest, CachedOriginFollowsTheDocumentAndTheText) {
  struct Step {
    std::uint64_t document;
    std::string origin;
  };
  // Each step changes the document, the text, both or neither: the second repeats the first, the
  // third changes only the text, the fourth only the document. The sixth returns to a good text
  // after "null" failed, and the last two differ from an earlier text by one trailing space or one
  // digit of the port.
  const Step steps[] = {
      {1, "quorva://localhost"},     {1, "quorva://localhost"}, {1, "https://app.quorva.ai"},
      {2, "https://app.quorva.ai"},  {2, "null"},               {2, "https://app.quorva.ai"},
      {3, "http://127.0.0.1:8080"},  {1, "quorva://localhost"}, {3, "http://127.0.0.1:8080 "},
      {3, "http://127.0.0.1:8081"},
  };
  // Shared by all steps; a cache made inside the loop would never meet an earlier entry.
  OriginCache origins;
  for (const auto& step : steps) {
    const std::string where = std::to_string(step.document) + " " + step.origin;
    auto parsed = parse_scheme_request(RequestBuilder{}.set("Origin", step.origin).request, "main", true,
                                       {&origins, step.document});
    // Parsed afresh without the cache, so a stale entry shows as a difference.
    auto expected = platform::parse_url(step.origin);
    if (!expected) {
      ASSERT_TRUE(std::holds_alternative<platform::SchemeResponse>(parsed)) << where;
      EXPECT_EQ(text_of(std::get<platform::SchemeResponse>(parsed).body), "Origin header is not a valid URL") << where;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<Invocation>(parsed)) << where;
    EXPECT_EQ(std::get<Invocation>(parsed).page_address, *expected) << where;
  }
}

TEST(SchemeRequest, HeaderNamesIgnoreCase) {
  RequestBuilder b;
  // The capitalised originals are dropped first, because set would otherwise leave them beside the
  // new spellings and the request would carry two values.
  b.drop("quorva-callback").drop("Origin").set("Quorva-Callback", "5").set("origin", "http://localhost:8080");
  auto parsed = parse_scheme_request(b.request, "main");
  ASSERT_TRUE(std::holds_alternative<Invocation>(parsed));
  EXPECT_EQ(std::get<Invocation>(parsed).callback, 5u);
  EXPECT_EQ(std::get<Invocation>(parsed).page_address.port, 8080);
}

TEST(SchemeRequest, CommandNameFromThePath) {
  struct Case {
    std::string uri;
    std::string command;
  };
  // The command is the path after its first slash, without query or fragment, percent-decoded.
  // Broken escapes stay as written. Bytes that are not UTF-8 become U+FFFD: one for the truncated
  // pair %E2%82, but three for the surrogate %ED%A0%80, one per byte.
  const Case cases[] = {
      {"ipc://localhost/plugin%3Awindow%7Cshow", "plugin:window|show"},
      {"ipc://localhost/plugin:event|emit", "plugin:event|emit"},
      {"ipc://localhost/a%20b?x=1#frag", "a b"},
      {"ipc://localhost/%FF%41", "\xEF\xBF\xBD" "A"},
      {"ipc://localhost/%E2%82", "\xEF\xBF\xBD"},
      {"ipc://localhost/%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"ipc://localhost/%E2%82%AC", "\xE2\x82\xAC"},
      {"ipc://localhost/%zz%4", "%zz%4"},
      {"ipc://localhost/", ""},
      {"ipc://localhost", ""},
      {"ipc://localhost/a/b", "a/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(command_from_uri(c.uri), c.command) << c.uri;
}

TEST(SchemeRequest, MediaTypes) {
  struct Case {
    std::string value;
    std::optional<std::string> essence;
  };
  // The essence is the lower-cased type and subtype. Parameters are left out of it but still
  // checked: a bare "q" or an unclosed quote spoils the whole value, while a semicolon or escaped
  // quote inside quotes is part of the parameter. A list of two types is no media type.
  const Case cases[] = {
      {"application/json", "application/json"},
      {"TEXT/Plain; charset=utf-8", "text/plain"},
      {"a/b;", "a/b"},
      {"a/b; q=\"x;y\\\"z\"; r=1", "a/b"},
      {"", std::nullopt},
      {"application", std::nullopt},
      {"/json", std::nullopt},
      {"a/b c", std::nullopt},
      {"a/b; q", std::nullopt},
      {"a/b; q=\"open", std::nullopt},
      {"application/json, text/plain", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(media_type_essence(c.value), c.essence) << c.value;
}

TEST(SchemeRequest, AdmissionDiscardsAWrongKeyAndServesTheNextRequest) {
  RequestBuilder wrong;
  // Same length as the right key and different only in its last character, so a comparison of the
  // length or of a prefix would let it through.
  wrong.set("quorva-invoke-key", "0123456789abcdefghiX");
  auto discarded = admit_scheme_request(wrong.request, "main", true, kKey);
  ASSERT_TRUE(std::holds_alternative<Discard>(discarded));
  const auto& line = std::get<Discard>(discarded).diagnostic;
  // The diagnostic must show neither the expected key nor the one received.
  EXPECT_EQ(line.find(kKey), std::string::npos);
  EXPECT_EQ(line.find("0123456789abcdefghiX"), std::string::npos);

  auto accepted = admit_scheme_request(RequestBuilder{}.request, "main", true, kKey);
  ASSERT_TRUE(std::holds_alternative<Invocation>(accepted));
  EXPECT_EQ(std::get<Invocation>(accepted).callback, 11u);

  // A malformed request is answered even when its key is wrong: the checks come first.
  wrong.drop("Origin");
  auto malformed = admit_scheme_request(wrong.request, "main", true, kKey);
  ASSERT_TRUE(std::holds_alternative<platform::SchemeResponse>(malformed));
}

}  // namespace
}  // namespace quorva::bridge::protocol
