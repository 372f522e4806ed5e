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

// Answers a scheme request: the reply becomes the HTTP response.
Responder scheme_responder(std::unique_ptr<platform::SchemeResponder> responder);
// Answers a message: the reply becomes a runCallback script for the web view.
Responder message_responder(ScriptSink sink, std::string webview_label, std::uint32_t callback, std::uint32_t error);

}  // namespace quorva::bridge::protocol
