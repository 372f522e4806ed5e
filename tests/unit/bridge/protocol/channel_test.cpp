/*
 * Follows messages from a Channel to the page, either written into a script or parked in a
 * ChannelDataQueue for the page to fetch by id. A Recorder stands in for the web view and keeps
 * the scripts in the order they arrive, so the tests can check message indexes, the end message
 * sent when the last copy of a channel goes, and what happens once the owning document has left.
 * The later tests cover the queue's ids and ownership, the fetch command that empties it, and the
 * parsing of channel arguments.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "bridge/protocol/channel.hpp"
#include "bridge/protocol/names.hpp"

namespace quorva::bridge::protocol {
namespace {

struct Sent {
  std::string label;
  std::string script;
};

// Collects what Channels hand to the web views.
struct Recorder {
  // Guards sent, because the concurrent test calls the send function from several threads; the
  // tests read sent without the lock, after those threads have joined.
  std::mutex mutex;
  std::vector<Sent> sent;
  // Data ids counted from 0, so that the scripts can be written out.
  std::shared_ptr<ChannelDataQueue> queue =
      std::make_shared<ChannelDataQueue>([next = std::uint32_t{0}]() mutable { return next++; });
  // The returned context holds a pointer to this Recorder, so the Recorder must outlive the
  // channels made from it. Declaring it first in a test ensures that, as a dying channel still
  // sends its end message.
  ChannelContext context() {
    return {[this](const std::string& label, std::string script) {
              std::lock_guard lock(mutex);
              sent.push_back({label, std::move(script)});
            },
            queue};
  }
};

std::string run(std::uint32_t id, const std::string& value) {
  return "window[\"__QUORVA_INTERNALS__\"].runCallback(" + std::to_string(id) + ", " + value + ");";
}

// A JSON string whose text is exactly n bytes.
nlohmann::json string_of_text_length(std::size_t n) { return std::string(n - 2, 'x'); }

TEST(Channel, InlineUpToTheLimitsThenThroughTheQueue) {
  Recorder rec;
  {
    // The inner scope destroys the channel before the scripts are checked, which is what produces
    // the seventh one.
    Channel channel(42, "main", rec.context());
    channel.send(nlohmann::json{{"k", 1}});
    // A JSON text of 8191 bytes is still written into the script and one of 8192 is queued. For
    // bytes the same step lies between 1023 and 1024, counted in raw bytes and not in the length
    // of the array text.
    channel.send(string_of_text_length(8191));
    channel.send(string_of_text_length(8192));
    channel.send(platform::Bytes{1, 2});
    channel.send(platform::Bytes(1023, 9));
    channel.send(platform::Bytes(1024, 9));
    EXPECT_EQ(channel.messages_sent(), 6u);
    EXPECT_EQ(rec.queue->size(), 2u);
  }
  ASSERT_EQ(rec.sent.size(), 7u);
  for (const auto& s : rec.sent) EXPECT_EQ(s.label, "main");
  EXPECT_EQ(rec.sent[0].script, run(42, "{message: {\"k\":1}, index: 0}"));
  // The text of 8191 bytes includes its two quotes, which leaves 8189 letters.
  EXPECT_EQ(rec.sent[1].script, run(42, "{message: \"" + std::string(8189, 'x') + "\", index: 1}"));
  EXPECT_EQ(rec.sent[2].script,
            "window[\"__QUORVA_INTERNALS__\"].invoke(\"plugin:__quorva_channel__|fetch\", null, {headers: "
            "{\"quorva-channel-id\": \"0\"}}).then(function (message) { " +
                run(42, "{message: message, index: 2}") + " }, function (error) { console.error(error); });");
  EXPECT_EQ(rec.sent[3].script, run(42, "{message: new Uint8Array([1,2]).buffer, index: 3}"));
  EXPECT_TRUE(rec.sent[4].script.starts_with("window[\"__QUORVA_INTERNALS__\"].runCallback(42, {message: new Uint8Array("));
  // Data ids and message indexes are counted apart: this is the second queued payload, so its data
  // id is 1, but the sixth message, so its index is 5.
  EXPECT_NE(rec.sent[5].script.find("{\"quorva-channel-id\": \"1\"}"), std::string::npos);
  EXPECT_NE(rec.sent[5].script.find("index: 5}"), std::string::npos);
  // The end message comes when the last holder lets go.
  EXPECT_EQ(rec.sent[6].script, run(42, "{end: true, index: 6}"));

  // The queued messages are what the page fetches.
  EXPECT_EQ(rec.queue->take(0), (Payload{JsonText{string_of_text_length(8192).dump()}}));
  EXPECT_EQ(rec.queue->take(1), (Payload{platform::Bytes(1024, 9)}));
}

TEST(Channel, EndMessageWaitsForTheLastCopy) {
  Recorder rec;
  // The optional lets the test destroy the first holder at a chosen point while the copy lives on.
  auto first = std::make_optional<Channel>(7, "main", rec.context());
  Channel second = *first;
  first.reset();
  EXPECT_TRUE(rec.sent.empty());
  second.send(nullptr);
  EXPECT_EQ(rec.sent.size(), 1u);
  { Channel gone = std::move(second); }
  // One script is the null message and the other the end message. Moving second into gone passes
  // the hold on, so the end comes once, when gone is destroyed, and not again from the moved-from
  // object.
  ASSERT_EQ(rec.sent.size(), 2u);
  EXPECT_EQ(rec.sent[1].script, run(7, "{end: true, index: 1}"));
}

TEST(Channel, AChannelOfAGoneDocumentSendsAndQueuesNothing) {
  Recorder rec;
  // The live function captures this flag by reference, so it is declared ahead of the channel and
  // outlives it.
  std::atomic<bool> live{true};
  ChannelContext context = rec.context();
  context.live = [&live] { return live.load(); };
  context.owner = 41;
  {
    Channel channel(7, "main", context);
    // A text of exactly the limit is already too long to go inline, so this message leaves both a
    // script and a queue entry.
    channel.send(string_of_text_length(kChannelInlineJsonLimit));
    ASSERT_EQ(rec.sent.size(), 1u);
    EXPECT_EQ(rec.queue->size(), 1u);
    live = false;
    // One short and one long message, so that both the inline and the queued way are tried after
    // the document has gone.
    channel.send(nullptr);
    channel.send(string_of_text_length(kChannelInlineJsonLimit));
  }
  // Neither message nor end message after the document went.
  EXPECT_EQ(rec.sent.size(), 1u);
  // The entry from before the change is still there: a channel that is no longer live stops
  // adding, and clearing old entries is left to discard.
  EXPECT_EQ(rec.queue->size(), 1u);
}

// The document leaves (and its queued messages are discarded) while a send
// from another thread is between its check and its push.
TEST(Channel, AMessageQueuedAsItsDocumentLeavesIsNotKept) {
  Recorder rec;
  int checks = 0;
  ChannelContext context = rec.context();
  context.owner = 41;
  context.live = [&] {
    // The first check discards while the queue is still empty and then answers true, so the push
    // that follows is not covered by that discard. Only a second check after the push, which
    // answers false here, lets the channel take its message back out and send no script.
    if (++checks > 1) return false;
    rec.queue->discard(41);  // the main thread, at the new load
    return true;
  };
  Channel channel(7, "main", context);
  channel.send(string_of_text_length(kChannelInlineJsonLimit));
  EXPECT_EQ(rec.queue->size(), 0u);
  EXPECT_TRUE(rec.sent.empty());
}

TEST(ChannelDataQueue, DiscardDropsOnlyTheGoneDocumentsMessages) {
  ChannelDataQueue queue;
  auto mine = queue.push(JsonText{"1"}, 41);
  auto other = queue.push(JsonText{"2"}, 42);
  auto unowned = queue.push(JsonText{"3"});
  auto taken = queue.push(JsonText{"4"}, 41);
  ASSERT_TRUE(queue.take(taken, 41));
  // The count covers what was actually dropped: two messages were queued for 41, but one had been
  // taken already, so 1 is returned.
  EXPECT_EQ(queue.discard(41), 1u);
  EXPECT_EQ(queue.take(mine, 41), std::nullopt);
  EXPECT_TRUE(queue.take(other, 42));
  // A message pushed without an owner is taken without one, and discarding for 41 does not touch
  // it.
  EXPECT_TRUE(queue.take(unowned));
  EXPECT_EQ(queue.discard(41), 0u);
  EXPECT_EQ(queue.size(), 0u);
}

TEST(Channel, ConcurrentSendsEachGetOneIndex) {
  Recorder rec;
  {
    Channel channel(1, "main", rec.context());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&] {
        for (int i = 0; i < 250; ++i) channel.send(i);
      });
    for (auto& t : threads) t.join();
  }
  // Four threads with 250 sends make 1000 messages, and the end message makes 1001.
  ASSERT_EQ(rec.sent.size(), 1001u);
  std::vector<bool> seen(1000, false);
  // The bound stops one short of the last script, which is the end message and is checked on its
  // own below.
  for (std::size_t i = 0; i + 1 < rec.sent.size(); ++i) {
    auto pos = rec.sent[i].script.find("index: ");
    ASSERT_NE(pos, std::string::npos);
    // "index: " has 7 characters, and stoul stops at the closing brace after the digits.
    std::size_t index = std::stoul(rec.sent[i].script.substr(pos + 7));
    ASSERT_LT(index, 1000u);
    // With 1000 scripts, indexes below 1000 and no repeats, no index can be missing. The order of
    // arrival is not checked, since threads may overtake each other.
    EXPECT_FALSE(seen[index]);
    seen[index] = true;
  }
  EXPECT_EQ(rec.sent.back().script, run(1, "{end: true, index: 1000}"));
}

// Ids are drawn, not counted: an id that a waiting message holds is drawn
// again, and a message goes only to the document it was queued for.
TEST(ChannelDataQueue, IdsAreDrawnAnewAndDataGoesOnlyToItsDocument) {
  // The first push uses 5, the second draws 5 and then 9, the third 5 and then 7. That uses up the
  // list, so one draw more would make at() throw.
  std::vector<std::uint32_t> draws = {5, 5, 9, 5, 7};
  std::size_t next = 0;
  ChannelDataQueue queue([&] { return draws.at(next++); });
  EXPECT_EQ(queue.push(JsonText{"1"}, 41), 5u);
  EXPECT_EQ(queue.push(JsonText{"2"}, 42), 9u);  // 5 is taken
  EXPECT_EQ(queue.push(JsonText{"3"}, 41), 7u);  // 5 is taken
  EXPECT_EQ(queue.take(5, 42), std::nullopt);   // not 42's
  EXPECT_EQ(queue.take(5), std::nullopt);       // nor unowned
  // The two refused takes left the message with id 5 in place, so its owner can still fetch it.
  EXPECT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue.take(5, 41), (Payload{JsonText{"1"}}));
  EXPECT_EQ(queue.take(9, 42), (Payload{JsonText{"2"}}));
  EXPECT_EQ(queue.size(), 1u);
}

TEST(ChannelDataQueue, DefaultIdsAreNotSequential) {
  ChannelDataQueue queue;
  std::set<std::uint32_t> ids;
  std::uint32_t sequential = 0;
  std::uint32_t last = queue.push(JsonText{"0"});
  ids.insert(last);
  for (int i = 1; i < 64; ++i) {
    const std::uint32_t id = queue.push(JsonText{"x"});
    // A plain counter would make this true on all 63 steps. The sum wraps at the top of the
    // unsigned range, so it is defined for the largest id too.
    if (id == last + 1) ++sequential;
    ids.insert(id);
    last = id;
  }
  // This holds whatever is drawn: nothing is taken, so the ids are all in use at once and a
  // repeated draw is rejected.
  EXPECT_EQ(ids.size(), 64u);
  // The bound leaves room for random ids that happen to be neighbours, so the test does not demand
  // none.
  EXPECT_LT(sequential, 4u);
}

Invocation fetch_invocation(platform::Headers headers) {
  Invocation inv;
  // The data id travels in the headers, so the body stays null.
  inv.command = std::string(kChannelFetchCommand);
  inv.body = nullptr;
  inv.headers = std::move(headers);
  return inv;
}

TEST(ChannelFetch, AnswersOnlyTheDocumentThatOwnsTheData) {
  ChannelDataQueue queue;
  auto id = queue.push(JsonText{"\"secret\""}, 41);
  const auto header = platform::Headers{{"quorva-channel-id", std::to_string(id)}};
  // A wrong owner gets the same text as an id that has already been taken, and the refusal does
  // not consume the message, or the third call could not succeed.
  EXPECT_EQ(fetch_channel_data(fetch_invocation(header), queue, 42), Reply::error("data not found"));
  EXPECT_EQ(fetch_channel_data(fetch_invocation(header), queue), Reply::error("data not found"));
  EXPECT_EQ(fetch_channel_data(fetch_invocation(header), queue, 41), Reply::ok_text("\"secret\""));
}

TEST(ChannelFetch, AnswersWithTheQueuedBodyOnce) {
  ChannelDataQueue queue;
  auto json_id = queue.push(JsonText{"{\"a\":1}"});
  auto bytes_id = queue.push(platform::Bytes{1, 2, 3});

  auto json = fetch_channel_data(fetch_invocation({{"quorva-channel-id", std::to_string(json_id)}}), queue);
  EXPECT_EQ(json, Reply::ok_text("{\"a\":1}"));
  // The header name matches in other letter case, and the number may carry a leading plus sign.
  auto bytes = fetch_channel_data(fetch_invocation({{"Quorva-Channel-Id", "+" + std::to_string(bytes_id)}}), queue);
  EXPECT_EQ(bytes, Reply::ok_bytes({1, 2, 3}));

  auto again = fetch_channel_data(fetch_invocation({{"quorva-channel-id", std::to_string(json_id)}}), queue);
  EXPECT_EQ(again, Reply::error("data not found"));
}

TEST(ChannelFetch, RefusesAMissingOrMalformedHeader) {
  ChannelDataQueue queue;
  // One message is waiting, so the size check at the end can show that no malformed header took
  // it.
  queue.push(JsonText{"1"});
  // The number must fill the whole value and fit 32 bits: 4294967296 is one too large, and a sign
  // of minus, a trailing space or a control character refuses it even though a 0 is present.
  const platform::Headers cases[] = {
      {},
      {{"quorva-channel-id", ""}},
      {{"quorva-channel-id", "-0"}},
      {{"quorva-channel-id", "0 "}},
      {{"quorva-channel-id", "4294967296"}},
      {{"quorva-channel-id", "0\x01"}},
      {{"channel-id", "0"}},
  };
  for (const auto& headers : cases)
    EXPECT_EQ(fetch_channel_data(fetch_invocation(headers), queue), Reply::error("missing channel id header"));
  EXPECT_EQ(queue.size(), 1u);
}

TEST(ChannelArgument, ParsesTheChannelForm) {
  Recorder rec;
  const Body body = nlohmann::json{{"handler", "__CHANNEL__:+7"},
                                   {"max", "__CHANNEL__:4294967295"},
                                   {"bare", "__CHANNEL__:"},
                                   {"prefixed", "x__CHANNEL__:7"},
                                   {"trailing", "__CHANNEL__:7 "},
                                   {"big", "__CHANNEL__:4294967296"},
                                   {"number", 7}};
  Arguments args(body, "register");
  {
    auto seven = channel_argument(args, "handler", "main", rec.context());
    ASSERT_TRUE(seven.has_value());
    EXPECT_EQ(seven->id(), 7u);
    EXPECT_EQ(seven->webview_label(), "main");
    EXPECT_EQ(channel_argument(args, "max", "main", rec.context())->id(), 4294967295u);
  }
  // A string of the wrong form gives the channel text alone, while a value of another type or an
  // absent key is reported in the "invalid args" form that Arguments uses.
  const std::pair<const char*, std::string> refused[] = {
      {"bare", "invalid channel value `__CHANNEL__:`, expected a string in the `__CHANNEL__:ID` format"},
      {"prefixed", "invalid channel value `x__CHANNEL__:7`, expected a string in the `__CHANNEL__:ID` format"},
      {"trailing", "invalid channel value `__CHANNEL__:7 `, expected a string in the `__CHANNEL__:ID` format"},
      {"big", "invalid channel value `__CHANNEL__:4294967296`, expected a string in the `__CHANNEL__:ID` format"},
      {"number",
       "invalid args `number` for command `register`: invalid type: integer `7`, expected a string in the "
       "`__CHANNEL__:ID` format"},
      {"absent", "invalid args `absent` for command `register`: command register missing required key absent"},
  };
  // Counted after the accepted channels above have been destroyed, so that their end messages do
  // not blur the comparison.
  std::size_t before = rec.sent.size();
  for (const auto& [key, text] : refused) {
    auto channel = channel_argument(args, key, "main", rec.context());
    ASSERT_FALSE(channel.has_value()) << key;
    EXPECT_EQ(channel.error().message, text);
  }
  // Refused arguments make no Channel, so nothing is sent for them.
  EXPECT_EQ(rec.sent.size(), before);
  EXPECT_EQ(parse_channel_id(nlohmann::json("__CHANNEL__:12")).value(), 12u);
}

}  // namespace
}  // namespace quorva::bridge::protocol
