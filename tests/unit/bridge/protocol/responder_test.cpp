/*
 * Exercises the one-shot answer to an invocation through three outlets: a plain callback, a
 * custom-scheme response and a web message. Each test gives the responder a sink that records into
 * a local container or counter, answers more than once or against a closed slot, and then checks
 * the record. The scheme and message tests take their expected values from reply_response,
 * reply_script and reply_answer, so they check routing rather than format. The sinks refer to the
 * locals, which are declared first and so outlive the responders.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "bridge/protocol/responder.hpp"

namespace quorva::bridge::protocol {
namespace {

TEST(Responder, OnlyTheFirstAnswerIsDelivered) {
  std::vector<Reply> delivered;
  Responder responder([&](Reply r) { delivered.push_back(std::move(r)); });
  // The copy shares its answered state with the source, so an answer through either one uses up
  // both. That is why the later error through responder returns false.
  Responder copy = responder;
  EXPECT_FALSE(copy.answered());
  EXPECT_TRUE(copy.respond(Reply::ok(1)));
  EXPECT_FALSE(responder.respond(Reply::error("late")));
  EXPECT_TRUE(responder.answered());
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0], Reply::ok(1));
}

TEST(Responder, RacingAnswersDeliverOnce) {
  std::atomic<int> delivered{0};
  Responder responder([&](Reply) { ++delivered; });
  std::atomic<int> won{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      if (responder.respond(Reply::ok(i))) ++won;
    });
  // The counters are final once every thread is joined. won is checked beside delivered because a
  // responder could deliver once and still tell two callers that they had won.
  for (auto& t : threads) t.join();
  EXPECT_EQ(delivered.load(), 1);
  EXPECT_EQ(won.load(), 1);
}

struct RecordingSchemeResponder final : platform::SchemeResponder {
  // Not owned. scheme_responder takes the recorder itself, so the test reads the results through
  // this outside vector.
  std::vector<platform::SchemeResponse>* out;
  explicit RecordingSchemeResponder(std::vector<platform::SchemeResponse>* o) : out(o) {}
  void respond(platform::SchemeResponse response) override { out->push_back(std::move(response)); }
};

TEST(Responder, SchemeAndMessageForms) {
  std::vector<platform::SchemeResponse> responses;
  auto scheme = scheme_responder(std::make_unique<RecordingSchemeResponder>(&responses));
  scheme.respond(Reply::error("data not found"));
  scheme.respond(Reply::ok());
  ASSERT_EQ(responses.size(), 1u);
  auto expected = reply_response(Reply::error("data not found"));
  EXPECT_EQ(responses[0].status, expected.status);
  EXPECT_EQ(responses[0].headers, expected.headers);
  EXPECT_EQ(responses[0].body, expected.body);

  std::vector<std::pair<std::string, std::string>> scripts;
  auto message = message_responder([&](const std::string& label, std::string s) { scripts.emplace_back(label, s); },
                                   "main", 5, 6);
  message.respond(Reply::error("no"));
  message.respond(Reply::ok());
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts[0].first, "main");
  EXPECT_EQ(scripts[0].second, reply_script(Reply::error("no"), 5, 6));
}

// A message's reply goes back with the message while its slot is open and the
// slot allows it; otherwise, and for large replies, it goes as a script.
TEST(Responder, AMessageReplyTakesTheAnswerSlotWhileItIsOpen) {
  struct Case {
    const char* name;
    bool may_answer;
    bool close_first;
    Reply reply;
    bool answered;
  };
  const Case cases[] = {
      {"open", true, false, Reply::ok("v"), true},
      {"not allowed now", false, false, Reply::ok("v"), false},
      {"closed", true, true, Reply::ok("v"), false},
      {"too large", true, false, Reply::ok(std::string(20000, 'x')), false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> scripts;
    auto slot = std::make_shared<AnswerSlot>([&] { return c.may_answer; });
    auto message = message_responder([&](const std::string&, std::string s) { scripts.push_back(std::move(s)); },
                                     "main", 5, 6, slot);
    std::optional<std::string> closed_early;
    // close() hands back the answer the slot holds, so it is called once per case: before respond
    // for the closed case, after it for the others.
    if (c.close_first) closed_early = slot->close();
    message.respond(c.reply);
    auto answer = c.close_first ? closed_early : slot->close();
    EXPECT_EQ(answer, c.answered ? reply_answer(c.reply, 5, 6) : std::nullopt) << c.name;
    EXPECT_EQ(scripts, c.answered ? std::vector<std::string>{} : std::vector{reply_script(c.reply, 5, 6)})
        << c.name;
  }
}

}  // namespace
}  // namespace quorva::bridge::protocol
