/*
 * Streams messages from the shell to a page callback as scripts handed to a sink. Sending numbers
 * each message from a counter that all copies of a Channel share, then writes it into the script
 * or parks it in the ChannelDataQueue. For a parked message the script makes the page invoke the
 * fetch command, and fetch_channel_data hands the message out once, to the owner it was pushed
 * for. When the last copy goes, the shared State sends an end script with the final count.
 */
#include "bridge/protocol/channel.hpp"

#include <array>
#include <cstring>
#include <random>

#include "bridge/protocol/json.hpp"
#include "bridge/protocol/names.hpp"
#include "bridge/protocol/text.hpp"
#include "platform/entropy.hpp"

namespace quorva::bridge::protocol {
namespace {

constexpr std::string_view kChannelExpected = "a string in the `__CHANNEL__:ID` format";

std::string bridge() { return "window[\"" + std::string(kBridgeGlobal) + "\"]"; }

// Gives 7 for "__CHANNEL__:7"; a missing prefix and a rest that is not a 32-bit decimal both give
// nothing, and the caller reports them with one text.
std::optional<std::uint32_t> channel_id_of(std::string_view text) {
  if (!text.starts_with(kChannelPrefix)) return std::nullopt;
  return parse_u32_decimal(text.substr(kChannelPrefix.size()));
}

// Data ids from the OS entropy source, drawn 64 at a time (the queue calls it
// under its lock). Should the source ever fail, the standard library's
// nondeterministic generator stands in.
ChannelDataQueue::IdSource random_ids() {
  struct Pool {
    std::array<std::uint32_t, 64> ids{};
    // Starts at the array's size, so the first call fills the pool.
    std::size_t next = 64;
    std::random_device fallback;
  };
  // std::function needs a copyable target and std::random_device cannot be copied, so the pool
  // sits behind a shared_ptr; copies of the source draw from the same pool.
  return [pool = std::make_shared<Pool>()]() -> std::uint32_t {
    if (pool->next == pool->ids.size()) {
      auto bytes = platform::random_bytes(sizeof pool->ids);
      // Only this one id comes from the fallback: next is still 64, so the following call tries
      // the entropy source again.
      if (!bytes) return pool->fallback();
      std::memcpy(pool->ids.data(), bytes->data(), sizeof pool->ids);
      pool->next = 0;
    }
    return pool->ids[pool->next++];
  };
}

}  // namespace

ChannelDataQueue::ChannelDataQueue(IdSource ids) : ids_(std::move(ids)) {
  if (!ids_) ids_ = random_ids();
}

std::uint32_t ChannelDataQueue::push(Payload body, std::uint64_t owner) {
  std::lock_guard lock(mutex_);
  // The source runs with the mutex held, so it must not call back into this queue, and it must
  // eventually yield an unused id, the only way out of the loop below.
  std::uint32_t id = ids_();
  // A waiting message keeps its id: draw again.
  while (entries_.contains(id)) id = ids_();
  entries_.insert_or_assign(id, Entry{std::move(body), owner});
  return id;
}

std::size_t ChannelDataQueue::discard(std::uint64_t owner) {
  std::lock_guard lock(mutex_);
  return std::erase_if(entries_, [owner](const auto& entry) { return entry.second.owner == owner; });
}

std::optional<Payload> ChannelDataQueue::take(std::uint32_t data_id, std::uint64_t owner) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(data_id);
  // An unknown id and another document's id look the same to the caller.
  if (it == entries_.end() || it->second.owner != owner) return std::nullopt;
  Payload body = std::move(it->second.body);
  entries_.erase(it);
  return body;
}

std::size_t ChannelDataQueue::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

struct Channel::State {
  std::uint32_t id;
  std::string webview_label;
  ChannelContext context;
  // Both the index of the next message and the number sent so far.
  std::atomic<std::uint64_t> counter{0};

  State(std::uint32_t channel_id, std::string label, ChannelContext ctx)
      : id(channel_id), webview_label(std::move(label)), context(std::move(ctx)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  // Runs on whichever thread drops the last copy. The end index is one past the last message:
  // after messages 0, 1 and 2 it is 3.
  ~State() {
    if (context.sink && (!context.live || context.live()))
      context.sink(webview_label, channel_end_script(id, counter.load()));
  }
};

Channel::Channel(std::uint32_t id, std::string webview_label, ChannelContext context)
    : state_(std::make_shared<State>(id, std::move(webview_label), std::move(context))) {}

std::uint32_t Channel::id() const { return state_->id; }
const std::string& Channel::webview_label() const { return state_->webview_label; }
std::uint64_t Channel::messages_sent() const { return state_->counter.load(); }

void Channel::send(const nlohmann::json& message) const { send_payload(JsonText{to_json_text(message)}); }
void Channel::send(platform::Bytes message) const { send_payload(std::move(message)); }

void Channel::send_payload(Payload message) const {
  if (state_->context.live && !state_->context.live()) return;
  // fetch_add returns the old value, so concurrent senders get distinct indexes from 0 up, though
  // their scripts may reach the sink in another order.
  std::uint64_t index = state_->counter.fetch_add(1);
  const auto* json = std::get_if<JsonText>(&message);
  // A message of exactly the limit is already too large to go inline.
  bool inline_message = json != nullptr ? json->text.size() < kChannelInlineJsonLimit
                                        : std::get<platform::Bytes>(message).size() < kChannelInlineBytesLimit;
  std::string script;
  // Without a queue even a large message goes inline, since the page would have nowhere to fetch
  // it from.
  if (inline_message || !state_->context.queue) {
    script = channel_inline_script(state_->id, message, index);
  } else {
    std::uint32_t data_id = state_->context.queue->push(std::move(message), state_->context.owner);
    // The document may have gone between the check above and the push, after
    // its messages were discarded: this one would then wait forever.
    if (state_->context.live && !state_->context.live()) {
      // If a discard already removed the entry, this take finds nothing and does no harm.
      state_->context.queue->take(data_id, state_->context.owner);
      return;
    }
    script = channel_fetch_script(state_->id, data_id, index);
  }
  if (state_->context.sink) state_->context.sink(state_->webview_label, std::move(script));
}

std::string invalid_channel_text(std::string_view text) {
  return "invalid channel value `" + std::string(text) + "`, expected a string in the `__CHANNEL__:ID` format";
}

Result<std::uint32_t> parse_channel_id(const nlohmann::json& value) {
  if (!value.is_string()) return fail(invalid_type(value, kChannelExpected));
  const auto& text = value.get_ref<const std::string&>();
  auto id = channel_id_of(text);
  if (!id) return fail(invalid_channel_text(text));
  return *id;
}

Result<Channel> channel_argument(const Arguments& args, std::string_view key, std::string_view webview_label,
                                 const ChannelContext& context) {
  // The decoder checks only the type, so that error gets the invalid-args wrapping. The format is
  // parsed afterwards, outside required_with, which keeps the invalid-channel text unwrapped.
  auto value = args.required_with(key, [](const nlohmann::json& v) -> Result<nlohmann::json> {
    if (!v.is_string()) return fail(invalid_type(v, kChannelExpected));
    return v;
  });
  if (!value) return std::unexpected(value.error());
  auto id = parse_channel_id(*value);
  if (!id) return std::unexpected(id.error());
  return Channel(*id, std::string(webview_label), context);
}

std::string channel_inline_script(std::uint32_t channel_id, const Payload& message, std::uint64_t index) {
  std::string value;
  if (const auto* json = std::get_if<JsonText>(&message)) {
    // The text is pasted into the script as source, where malformed JSON could break the whole
    // callback call; the page then gets null under the same index.
    value = is_json_text(json->text) ? escape_js_line_separators(json->text) : "null";
  } else {
    value = "new Uint8Array(" + bytes_to_json_array(std::get<platform::Bytes>(message)) + ").buffer";
  }
  return run_callback_script(channel_id, "{message: " + value + ", index: " + std::to_string(index) + "}");
}

std::string channel_fetch_script(std::uint32_t channel_id, std::uint32_t data_id, std::uint64_t index) {
  // The data id travels as a decimal string in a header, which fetch_channel_data parses back; the
  // index stays in the script and is joined to the message when the fetch resolves.
  return bridge() + ".invoke(" + js_string_literal(kChannelFetchCommand) + ", null, {headers: {" +
         js_string_literal(kChannelIdHeader) + ": \"" + std::to_string(data_id) +
         "\"}}).then(function (message) { " +
         run_callback_script(channel_id, "{message: message, index: " + std::to_string(index) + "}") +
         " }, function (error) { console.error(error); });";
}

std::string channel_end_script(std::uint32_t channel_id, std::uint64_t messages_sent) {
  return run_callback_script(channel_id, "{end: true, index: " + std::to_string(messages_sent) + "}");
}

Reply fetch_channel_data(const Invocation& invocation, ChannelDataQueue& queue, std::uint64_t owner) {
  const std::string* header = find_header(invocation.headers, kChannelIdHeader);
  if (header == nullptr || !is_visible_ascii(*header)) return Reply::error(kMissingChannelIdText);
  auto data_id = parse_u32_decimal(*header);
  if (!data_id) return Reply::error(kMissingChannelIdText);
  // Taking removes the message, so a second fetch with the same id answers that the data was not
  // found.
  auto body = queue.take(*data_id, owner);
  if (!body) return Reply::error(kDataNotFoundText);
  if (auto* json = std::get_if<JsonText>(&*body)) return Reply::ok_text(std::move(json->text));
  return Reply::ok_bytes(std::move(std::get<platform::Bytes>(*body)));
}

}  // namespace quorva::bridge::protocol
