// Runs the scripts the shell sends to pages in the web view's own JavaScript
// engine, with a stand-in bridge object that records what reaches the page.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <memory>

#include "bridge/protocol/channel.hpp"
#include "bridge/protocol/reply.hpp"
#include "bridge/protocol/text.hpp"

namespace quorva::bridge::protocol {
namespace {

// Lets unique_ptr drop the reference it holds on a GObject. unique_ptr skips the deleter for a
// null pointer, so g_object_unref is not called on null.
struct GObjectUnref {
  void operator()(gpointer p) const { g_object_unref(p); }
};
// For strings allocated by GLib, which must go back through g_free and not delete.
struct GFree {
  void operator()(char* p) const { g_free(p); }
};

// Sets up the page's globals before any script under test runs. plain() turns an ArrayBuffer into
// an object holding its byte values, because JSON.stringify would write the buffer as {} and lose
// the content. It walks objects but returns arrays as they are. invoke() looks at fetchAnswer at
// the moment of the call: an Error gives a promise rejected with its message, anything else one
// resolved with the value. A test must therefore set fetchAnswer before it runs a script that
// fetches.
constexpr const char* kPrelude = R"JS(
var window = globalThis;
var received = [];
var errors = [];
var invoked = [];
var fetchAnswer = null;
var console = { error: function (e) { errors.push(String(e)); } };
function plain(v) {
  if (v instanceof ArrayBuffer) return { arrayBuffer: Array.from(new Uint8Array(v)) };
  if (v && typeof v === "object" && !Array.isArray(v)) {
    var out = {};
    for (var k in v) out[k] = plain(v[k]);
    return out;
  }
  return v;
}
window.__QUORVA_INTERNALS__ = {
  runCallback: function (id, data) { received.push([id, plain(data)]); },
  invoke: function (cmd, payload, options) {
    invoked.push([cmd, payload, options]);
    return fetchAnswer instanceof Error ? Promise.reject(fetchAnswer.message) : Promise.resolve(fetchAnswer);
  }
};
)JS";

// Each page owns a separate JavaScript context, so its globals persist from one eval to the next
// but are not shared with another page. Tests run scripts through eval and then read what they
// left behind through value.
class Page {
 public:
  // Uses EXPECT because the ASSERT macros return from the function and cannot be used in a
  // constructor.
  Page() : context_(jsc_context_new()) { EXPECT_EQ(eval(kPrelude), ""); }

  // Evaluates a script; returns the exception text, or "" when it ran.
  std::string eval(const std::string& script) {
    std::unique_ptr<JSCValue, GObjectUnref> result(
        jsc_context_evaluate(context_.get(), script.data(), static_cast<gssize>(script.size())));
    // The exception belongs to the context, so it is not wrapped in a unique_ptr. Its message is
    // copied into text before the clear below releases it.
    JSCException* exception = jsc_context_get_exception(context_.get());
    if (exception == nullptr) return "";
    std::string text = jsc_exception_get_message(exception);
    // A pending exception stays on the context; without this, a later script that ran well would
    // be reported as failed.
    jsc_context_clear_exception(context_.get());
    // An exception with an empty message still needs a non-empty result, since callers take "" to
    // mean success.
    return text.empty() ? "exception" : text;
  }

  // The value of an expression, as JSON parsed back in C++.
  nlohmann::json value(const std::string& expression) {
    // The expression must have a JSON form. For undefined, JSON.stringify returns undefined, whose
    // text the C++ parser refuses by throwing.
    std::unique_ptr<JSCValue, GObjectUnref> result(jsc_context_evaluate(
        context_.get(), ("JSON.stringify(" + expression + ")").c_str(), -1));
    // The caller owns this string, hence the GFree deleter.
    std::unique_ptr<char, GFree> text(jsc_value_to_string(result.get()));
    return nlohmann::json::parse(text.get());
  }

 private:
  std::unique_ptr<JSCContext, GObjectUnref> context_;
};

// Strings that break naive script building.
const std::string kNasty[] = {
    "plain",
    "line\nfeed\rreturn",
    "sep\u2028para\u2029",
    "quote' double\" back\\slash",
    "</script><script>alert(1)</script>",
    "\x01\x1f\x7f",
    "emoji \xF0\x9F\x98\x80",
    "${x}`",
};

TEST(PageScripts, RepliesReachThePageUnchanged) {
  Page page;
  std::vector<nlohmann::json> expected;
  for (const auto& s : kNasty) {
    nlohmann::json small = {{"text", s}, {"list", {s, 1, nullptr, true}}};
    nlohmann::json large = {{"text", s}, {"pad", std::string(11000, 'p')}};
    nlohmann::json large_array = nlohmann::json::array({s, std::string(11000, 'q')});
    // The padding of 11000 characters pushes the object and the array into the form used for long
    // replies, so each string is tried in both the short and the long form.
    for (const auto& value : {small, large, large_array, nlohmann::json(s)}) {
      ASSERT_EQ(page.eval(reply_script(Reply::ok(value), 1, 2)), "") << value.dump().substr(0, 80);
      expected.push_back({1, value});
    }
    // An error reply goes to the second id, a success to the first, so the page records 2 here and
    // 1 above.
    ASSERT_EQ(page.eval(reply_script(Reply::error(s), 1, 2)), "");
    expected.push_back({2, s});
  }
  // A pretty-printed reply long enough for the JSON.parse form.
  std::string pretty = nlohmann::json({{"a", kNasty[1]}, {"b", std::string(11000, 'z')}}).dump(2);
  ASSERT_EQ(page.eval(reply_script(Reply::ok_text(pretty), 3, 4)), "");
  expected.push_back({3, nlohmann::json::parse(pretty)});
  // Byte replies arrive as arrays of numbers, small and large.
  ASSERT_EQ(page.eval(reply_script(Reply::ok_bytes({0, 10, 255}), 5, 6)), "");
  expected.push_back({5, {0, 10, 255}});
  platform::Bytes many(5000, 39);  // 39 is the single quote
  ASSERT_EQ(page.eval(reply_script(Reply::ok_bytes(many), 5, 6)), "");
  expected.push_back({5, many});
  // A handler's invalid JSON text goes to the error callback as a message.
  ASSERT_EQ(page.eval(reply_script(Reply::ok_text("{'a':1}"), 7, 8)), "");

  auto received = page.value("received");
  // Eight strings with five replies each make 40, and the pretty-printed text and the two byte
  // replies make 43. The extra entry is the invalid JSON text, checked apart because its message
  // is matched by its beginning alone.
  ASSERT_EQ(received.size(), expected.size() + 1);
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(received[i], expected[i]) << i;
  EXPECT_EQ(received.back()[0], 8);
  EXPECT_TRUE(received.back()[1].get<std::string>().starts_with("parse error at line 1, column 2"));
}

// What the page's ipc global does with an answer (see ipc_global.js): the same
// id and value reach runCallback as from the reply script.
TEST(PageScripts, AnswersReachThePageAsTheirReplyScriptsDo) {
  // Two pages keep the two delivery paths apart, so their received lists can be compared whole,
  // order included.
  Page by_script, by_answer;
  ASSERT_EQ(by_answer.eval("function takeAnswer(a) { var r = JSON.parse(a); "
                           "window.__QUORVA_INTERNALS__.runCallback(r[0], r[1]); }"),
            "");
  std::vector<Reply> replies;
  for (const auto& s : kNasty) {
    replies.push_back(Reply::ok({{"text", s}, {"list", {s, 1, nullptr, true}}}));
    replies.push_back(Reply::ok(nlohmann::json(s)));
    replies.push_back(Reply::error(s));
  }
  replies.push_back(Reply::ok_bytes({0, 10, 39, 255}));
  replies.push_back(Reply::ok_text("{'a':1}"));
  replies.push_back(Reply::ok_text(nlohmann::json({{"a", kNasty[1]}}).dump(2)));
  for (const auto& reply : replies) {
    auto answer = reply_answer(reply, 1, 2);
    // None of these replies is long. A large reply has no answer form and would stop the test
    // here.
    ASSERT_TRUE(answer);
    ASSERT_EQ(by_script.eval(reply_script(reply, 1, 2)), "");
    // The answer is JSON text that the page parses itself, so it is passed as a string literal and
    // not pasted in as an expression.
    ASSERT_EQ(by_answer.eval("takeAnswer(" + js_string_literal(*answer) + ");"), "");
  }
  EXPECT_EQ(by_answer.value("received"), by_script.value("received"));
  // Guards the comparison above, which would also hold if neither page had received anything.
  // Eight strings with three replies each and three more make 27.
  EXPECT_EQ(by_answer.value("received").size(), replies.size());
}

TEST(PageScripts, DecoderErrorsGoToTheConsole) {
  Page page;
  for (const auto& s : kNasty) ASSERT_EQ(page.eval(decoder_error_script("invalid header `x` `" + s + "`")), "");
  auto errors = page.value("errors");
  ASSERT_EQ(errors.size(), std::size(kNasty));
  for (std::size_t i = 0; i < errors.size(); ++i) EXPECT_EQ(errors[i], "invalid header `x` `" + kNasty[i] + "`");
  EXPECT_EQ(page.value("received").size(), 0u);
}

TEST(PageScripts, ChannelMessagesInlineFetchedAndEnd) {
  Page page;
  std::vector<std::string> scripts;
  // Numbers the stored messages from 0, which is the id expected in the fetch headers below.
  // Messages sent inline take no id from it.
  auto queue = std::make_shared<ChannelDataQueue>([next = std::uint32_t{0}]() mutable { return next++; });
  {
    // The inner scope matters: leaving it destroys the channel, and that produces the fourth
    // script, the end notice. The sink appends to scripts by reference.
    Channel channel(9, "main", ChannelContext{[&](const std::string&, std::string s) { scripts.push_back(s); }, queue});
    channel.send(nlohmann::json{{"text", kNasty[2]}});
    channel.send(platform::Bytes{1, 2, 255});
    // Too long to go inline, so the payload stays in the queue and the script tells the page to
    // fetch it.
    channel.send(nlohmann::json(std::string(9000, 'f')));
  }
  ASSERT_EQ(scripts.size(), 4u);
  ASSERT_EQ(page.eval(scripts[0]), "");
  ASSERT_EQ(page.eval(scripts[1]), "");
  // The fetched message: the page invokes the fetch command and hands its answer on.
  ASSERT_EQ(page.eval("fetchAnswer = 'fetched';"), "");
  ASSERT_EQ(page.eval(scripts[2]), "");
  ASSERT_EQ(page.eval(scripts[3]), "");
  // Running the same fetch script again with a rejecting stub shows the failure path: a second
  // invoke with id 0 and one console error, but no fifth entry in received.
  ASSERT_EQ(page.eval("fetchAnswer = new Error('data not found');"), "");
  ASSERT_EQ(page.eval(scripts[2]), "");

  EXPECT_EQ(page.value("invoked"),
            nlohmann::json::parse(R"([["plugin:__quorva_channel__|fetch", null, {"headers": {"quorva-channel-id": "0"}}],
                                      ["plugin:__quorva_channel__|fetch", null, {"headers": {"quorva-channel-id": "0"}}]])"));
  auto received = page.value("received");
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[0], nlohmann::json::parse(R"([9, {"message": {"text": "sep\u2028para\u2029"}, "index": 0}])"));
  EXPECT_EQ(received[1], nlohmann::json::parse(R"([9, {"message": {"arrayBuffer": [1, 2, 255]}, "index": 1}])"));
  // The engine settles the fetch promise when the evaluation that made it ends.
  EXPECT_EQ(received[2], nlohmann::json::parse(R"([9, {"message": "fetched", "index": 2}])"));
  EXPECT_EQ(received[3], nlohmann::json::parse(R"([9, {"end": true, "index": 3}])"));
  EXPECT_EQ(page.value("errors"), nlohmann::json::parse(R"(["data not found"])"));
}

TEST(PageScripts, StringLiteralsSurviveEveryCharacter) {
  Page page;
  std::string all;
  // Covers the 127 ASCII characters from 1 to 0x7F, without NUL. The additions are U+2028, U+2029
  // and U+0085, line separators outside ASCII.
  for (int c = 1; c < 0x80; ++c) all.push_back(static_cast<char>(c));
  all += "\u2028\u2029\xC2\x85";
  ASSERT_EQ(page.eval("var s = " + js_string_literal(all) + ";"), "");
  EXPECT_EQ(page.value("s"), all);
}

}  // namespace
}  // namespace quorva::bridge::protocol
