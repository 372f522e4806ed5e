/*
 * Carries a reply from whichever thread answers to its transport, once. Copies of a Responder
 * share one slot, and respond() empties it before delivering. For messages, the delivery tries the
 * AnswerSlot first and falls back to a script, also once the slot is closed.
 */
#include "bridge/protocol/responder.hpp"

namespace quorva::bridge::protocol {

Responder::Responder() : slot_(std::make_shared<Slot>()) {}

Responder::Responder(Deliver deliver) : slot_(std::make_shared<Slot>()) {
  if (deliver) slot_->deliver = std::move(deliver);
}

bool Responder::respond(Reply reply) const {
  if (!slot_) return false;
  std::optional<Deliver> deliver;
  {
    std::lock_guard lock(slot_->mutex);
    // Taken out under the lock but called after it, so a delivery that calls respond() or
    // answered() on the same slot does not deadlock.
    deliver.swap(slot_->deliver);
  }
  if (!deliver) return false;
  (*deliver)(std::move(reply));
  return true;
}

bool Responder::answered() const {
  if (!slot_) return true;
  std::lock_guard lock(slot_->mutex);
  return !slot_->deliver.has_value();
}

Responder scheme_responder(std::unique_ptr<platform::SchemeResponder> responder) {
  // std::function needs a copyable callable, which a captured unique_ptr would prevent.
  std::shared_ptr<platform::SchemeResponder> shared(std::move(responder));
  return Responder([shared](Reply reply) {
    if (shared) shared->respond(reply_response(std::move(reply)));
  });
}

bool AnswerSlot::offer(const Reply& reply, std::uint32_t callback, std::uint32_t error) {
  std::lock_guard lock(mutex_);
  // `may_answer_` runs with the mutex held, so it must not call offer() or close() on this slot.
  if (!open_ || answer_ || (may_answer_ && !may_answer_())) return false;
  answer_ = reply_answer(reply, callback, error);
  return answer_.has_value();
}

std::optional<std::string> AnswerSlot::close() {
  std::lock_guard lock(mutex_);
  open_ = false;
  return std::move(answer_);
}

Responder message_responder(ScriptSink sink, std::string webview_label, std::uint32_t callback, std::uint32_t error,
                            std::shared_ptr<AnswerSlot> answer) {
  return Responder([sink = std::move(sink), label = std::move(webview_label), callback, error,
                    answer = std::move(answer)](Reply reply) {
    if (answer && answer->offer(reply, callback, error)) return;
    if (sink) sink(label, reply_script(reply, callback, error));
  });
}

}  // namespace quorva::bridge::protocol
