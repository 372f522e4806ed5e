#pragma once
// What the bridge benchmark's floors send, whatever their engine: the messages
// the test shell makes, the parked Channel data, and the reply and Channel
// scripts in the shell's wire form. The floors differ only in how a message
// reaches them and how a script reaches the page.
//
// On the message transport a JSON object or array reply longer than 10240
// bytes goes through JSON.parse('…') with backslashes and single quotes
// escaped (unless plain literals are asked for), byte strings go as arrays of
// numbers, and Channel messages as the same inline and fetch scripts.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorva::bench {

inline constexpr const char* kRunCallback = "window[\"__QUORVA_INTERNALS__\"].runCallback(";

struct Parked {
  std::string body;  // a JSON text, or the bytes
  bool bytes = false;
};

// A message of exactly `size` bytes, as the test shell makes it: a JSON string
// text, a JSON object text {"s":"…"} ("object"), or bytes counting up.
inline Parked make_message(const std::string& kind, std::size_t size, std::size_t seed) {
  char c = static_cast<char>('a' + seed % 26);
  if (kind == "bytes") {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i + seed) & 0xFF);
    return {std::move(bytes), true};
  }
  if (kind == "object") return {"{\"s\":\"" + std::string(size >= 8 ? size - 8 : 0, c) + "\"}", false};
  return {"\"" + std::string(size >= 2 ? size - 2 : 0, c) + "\"", false};
}

inline std::string bytes_array(const std::string& bytes) {
  std::string out = "[";
  out.reserve(bytes.size() * 4 + 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  out += ']';
  return out;
}

// The reply value as the message transport must send it.
inline std::string value_js(std::string json, bool plain_literal) {
  if (plain_literal || json.size() <= 10240 || (json[0] != '{' && json[0] != '[')) return json;
  std::string out = "JSON.parse('";
  out.reserve(json.size() + 16);
  for (char c : json) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  out += "')";
  return out;
}

// What the shell's bench Commands answer: app|version its text, the rest null.
inline std::string answer_of(std::string_view command) {
  return command.find("app|version") != std::string_view::npos || command.find("app%7Cversion") != std::string_view::npos
             ? "\"0.1.0\""
             : "null";
}

// Channel data parked for the page to fetch, by data id.
class ParkedStore {
 public:
  // Parks `count` messages; answers the first one's id.
  std::uint32_t queue(std::size_t count, const std::string& kind, std::size_t size) {
    std::uint32_t first = next_id_;
    for (std::size_t i = 0; i < count; ++i) parked_[next_id_++] = make_message(kind, size, i);
    return first;
  }
  std::uint32_t park(Parked message) {
    parked_[next_id_] = std::move(message);
    return next_id_++;
  }
  Parked take(const std::string& id) {
    if (id.empty()) return {"null", false};
    auto it = parked_.find(static_cast<std::uint32_t>(std::stoul(id)));
    if (it == parked_.end()) return {"null", false};
    Parked found = std::move(it->second);
    parked_.erase(it);
    return found;
  }

 private:
  std::map<std::uint32_t, Parked> parked_;
  std::uint32_t next_id_ = 0;
};

// The reply to a message-transport call (the JSON text the transport script
// posts to the "ipc" handler), as the shell sends it: a value of at most 10240
// bytes as the message's answer, [id, value]; a larger one as a reply script.
// Both empty for a text that is no call.
struct MessageReply {
  std::string answer;
  std::string script;
};
inline MessageReply message_reply(const std::string& text, ParkedStore& store, bool plain_literal) {
  auto message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object()) return {};
  std::string answer = answer_of(message.value("cmd", ""));
  if (auto options = message.find("options"); options != message.end() && options->is_object())
    if (auto headers = options->find("headers"); headers != options->end() && headers->is_object())
      if (auto id = headers->find("quorva-channel-id"); id != headers->end() && id->is_string()) {
        Parked parked = store.take(id->get_ref<const std::string&>());
        answer = parked.bytes ? bytes_array(parked.body) : std::move(parked.body);
      }
  const std::string callback = std::to_string(message.value("callback", 0u));
  if (answer.size() <= 10240) return {"[" + callback + "," + answer + "]", {}};
  return {{}, kRunCallback + callback + ", " + value_js(std::move(answer), plain_literal) + ");"};
}

// The raw floors' reply to a message {"cmd": …, "callback": id}:
// window.__rawReply(id, value); empty for a text that is no call.
inline std::string raw_reply_script(const std::string& text) {
  auto message = nlohmann::json::parse(text, nullptr, false);
  if (!message.is_object()) return {};
  return "window.__rawReply(" + std::to_string(message.value("callback", 0u)) + ", " +
         answer_of(message.value("cmd", "")) + ");";
}

// Sends the shell's Channel scripts for one message each of the given kinds
// and sizes, each as soon as it is made: inline below 8192 bytes of JSON or
// 1024 bytes, otherwise parked and fetched by the page; then the end message.
template <typename Send>
void send_channel(std::uint32_t callback, const std::vector<std::pair<std::string, std::size_t>>& messages,
                  ParkedStore& store, Send&& send) {
  const std::string id = std::to_string(callback);
  std::size_t n = 0;
  for (const auto& [kind, size] : messages) {
    Parked m = make_message(kind, size, n);
    std::string index = std::to_string(n++);
    if (m.bytes ? m.body.size() < 1024 : m.body.size() < 8192) {
      std::string value = m.bytes ? "new Uint8Array(" + bytes_array(m.body) + ").buffer" : std::move(m.body);
      send(kRunCallback + id + ", {message: " + value + ", index: " + index + "});");
    } else {
      std::uint32_t data_id = store.park(std::move(m));
      send("window[\"__QUORVA_INTERNALS__\"].invoke(\"plugin:__quorva_channel__|fetch\", null, {headers: "
           "{\"quorva-channel-id\": \"" + std::to_string(data_id) + "\"}}).then(function (message) { " +
           kRunCallback + id + ", {message: message, index: " + index +
           "}); }, function (error) { console.error(error); });");
    }
  }
  send(kRunCallback + id + ", {end: true, index: " + std::to_string(n) + "});");
}

}  // namespace quorva::bench
