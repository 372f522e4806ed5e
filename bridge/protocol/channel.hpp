#pragma once
// Channels: message streams from the shell to one page callback, the Channel
// Data Queue that holds their large messages, and the channel-fetch command.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "bridge/protocol/args.hpp"
#include "bridge/protocol/invocation.hpp"
#include "bridge/protocol/reply.hpp"
#include "bridge/protocol/responder.hpp"
#include "platform/result.hpp"

namespace quorva::bridge::protocol {

// Messages waiting for the page to fetch them, by data id. One per process.
// Each message belongs to the page document it was queued for (its owner, a
// document number; 0 for none), and only that document can take it. Data ids
// are drawn at random, so that a page cannot name another document's data by
// counting. Any thread; the map has one lock, held per insert or removal.
class ChannelDataQueue {
 public:
  // Where data ids come from; the default draws them from the OS entropy source.
  using IdSource = std::function<std::uint32_t()>;
  explicit ChannelDataQueue(IdSource ids = {});
  ChannelDataQueue(const ChannelDataQueue&) = delete;
  ChannelDataQueue& operator=(const ChannelDataQueue&) = delete;

  // Queues a message for the document `owner` and returns its data id, one
  // that no waiting message has.
  std::uint32_t push(Payload body, std::uint64_t owner = 0);
  // Removes and returns the message with that id, if it is there and belongs
  // to `owner`; a message of another document stays where it is.
  std::optional<Payload> take(std::uint32_t data_id, std::uint64_t owner = 0);
  // Drops every message queued for the document `owner` (one that is gone);
  // returns how many.
  std::size_t discard(std::uint64_t owner);
  std::size_t size() const;

 private:
  struct Entry {
    Payload body;
    std::uint64_t owner = 0;
  };
  IdSource ids_;
  mutable std::mutex mutex_;
  std::unordered_map<std::uint32_t, Entry> entries_;
};

// What every Channel of the process shares: where scripts go and the queue.
struct ChannelContext {
  ScriptSink sink;
  std::shared_ptr<ChannelDataQueue> queue;
  // Set for a Channel that belongs to one page document: whether that document
  // is still shown (any thread). A Channel of a gone document sends nothing, not
  // even its end message, and queues nothing.
  std::function<bool()> live = {};
  std::uint64_t owner = 0;  // the document its queued messages are for
};

// A handle to a Channel. Copies share it; when the last copy is destroyed the
// Channel sends its end message. send() may be called from any thread.
class Channel {
 public:
  Channel(std::uint32_t id, std::string webview_label, ChannelContext context);

  std::uint32_t id() const;
  const std::string& webview_label() const;
  // The number of messages sent so far.
  std::uint64_t messages_sent() const;

  // JSON texts below kChannelInlineJsonLimit bytes and byte strings below
  // kChannelInlineBytesLimit travel inline in the script; larger ones are queued
  // and the script makes the page fetch them.
  void send(const nlohmann::json& message) const;
  void send(platform::Bytes message) const;
  // A JSON text written by the caller (when its member order matters).
  void send(JsonText message) const { send_payload(std::move(message)); }

 private:
  struct State;
  void send_payload(Payload message) const;
  std::shared_ptr<State> state_;
};

// "invalid channel value `<text>`, expected a string in the `__CHANNEL__:ID` format"
std::string invalid_channel_text(std::string_view text);

// The page callback id of a Channel argument: "__CHANNEL__:" and an unsigned
// 32-bit decimal number (an optional "+"), nothing before or after. A string of
// another form gives the invalid-channel text; a value that is not a string gives
// the decoder message "invalid type: <found>, expected a string in the
// `__CHANNEL__:ID` format".
Result<std::uint32_t> parse_channel_id(const nlohmann::json& value);

// The Channel argument `key` of an invocation made by the web view
// `webview_label`. The errors of Arguments, wrapped in the invalid-args text,
// except the invalid-channel text, which is not wrapped.
Result<Channel> channel_argument(const Arguments& args, std::string_view key, std::string_view webview_label,
                                 const ChannelContext& context);

// --- Channel scripts.
// runCallback(channel, {message: <JSON text or new Uint8Array([...]).buffer>, index: n})
std::string channel_inline_script(std::uint32_t channel_id, const Payload& message, std::uint64_t index);
// invoke(<channel-fetch>, null, {headers: {<channel-id header>: "<data id>"}}) and then
// runCallback(channel, {message, index: n}); a rejection goes to console.error.
std::string channel_fetch_script(std::uint32_t channel_id, std::uint32_t data_id, std::uint64_t index);
// runCallback(channel, {end: true, index: <messages sent>})
std::string channel_end_script(std::uint32_t channel_id, std::uint64_t messages_sent);

// The channel-fetch command: takes the data id from the channel-id header and
// answers with the message queued for the calling document `owner` ("missing
// channel id header", "data not found").
Reply fetch_channel_data(const Invocation& invocation, ChannelDataQueue& queue, std::uint64_t owner = 0);

}  // namespace quorva::bridge::protocol
