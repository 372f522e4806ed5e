#pragma once
// The one reply of an Invocation: whoever answers first empties the slot, and
// every later answer is dropped.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/protocol/reply.hpp"
#include "platform/web.hpp"

namespace quorva::bridge::protocol {

// Evaluates a script in the web view with the given label. It may be called
// from any thread; the implementation posts the evaluation to the main thread,
// and scripts for one web view run in the order they were handed over.
using ScriptSink = std::function<void(const std::string& webview_label, std::string script)>;

class Responder {
 public:
  using Deliver = std::function<void(Reply)>;

  // A responder that answers nowhere.
  Responder();
  explicit Responder(Deliver deliver);

  // Delivers the reply and returns true the first time it is called on any copy
  // of this responder; later calls deliver nothing and return false. Any thread.
  bool respond(Reply reply) const;
  bool answered() const;

 private:
  struct Slot {
    std::mutex mutex;
    std::optional<Deliver> deliver;
  };
  std::shared_ptr<Slot> slot_;
};

// The way back for the reply of a message while the message is being
// delivered: the engine hands the answer to the script that posted it. It is
// open from its making until close(), and takes a reply only while
// `may_answer` holds (on the main thread, with no script for the web view
// still waiting, say, so that the answer overtakes nothing sent before it).
class AnswerSlot {
 public:
  explicit AnswerSlot(std::function<bool()> may_answer) : may_answer_(std::move(may_answer)) {}

  // Takes the reply as the answer (see reply_answer()) and returns true, or
  // returns false and the reply must go some other way. Any thread.
  bool offer(const Reply& reply, std::uint32_t callback, std::uint32_t error);
  // No more answers; the one taken, if any.
  std::optional<std::string> close();

 private:
  std::mutex mutex_;
  bool open_ = true;
  std::function<bool()> may_answer_;
  std::optional<std::string> answer_;
};

// Answers a scheme request: the reply becomes the HTTP response.
Responder scheme_responder(std::unique_ptr<platform::SchemeResponder> responder);
// Answers a message: the reply becomes the message's answer when `answer`
// takes it, else a runCallback script for the web view.
Responder message_responder(ScriptSink sink, std::string webview_label, std::uint32_t callback, std::uint32_t error,
                            std::shared_ptr<AnswerSlot> answer = nullptr);

}  // namespace quorva::bridge::protocol
