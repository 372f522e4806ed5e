/*
 * Builds the families whose handlers turn page arguments into calls on the event system and on the
 * queue of channel data. Each handler captures its shared_ptr by value, so that object lives at
 * least as long as the operation holding it. Event handlers decode their arguments in turn, return
 * the first error, and touch the event system only when all are good. The channel fetch does
 * without answer_with because fetch_channel_data already yields a finished Reply.
 */
#include "bridge/commands/builtin_families.hpp"

#include "bridge/acl/command_name.hpp"
#include "bridge/events/event_name.hpp"
#include "bridge/events/event_target.hpp"
#include "bridge/protocol/names.hpp"

namespace quorva::bridge::commands {
namespace {

using nlohmann::json;
using events::EventName;
using events::EventTarget;

// Unwraps a Result into `name`, or returns its error from the handler.
#define QUORVA_TRY(name, expr)                                       \
  auto name##_result = (expr);                                       \
  if (!name##_result) return std::unexpected(name##_result.error()); \
  auto& name = *name##_result

}  // namespace

Family event_family(std::shared_ptr<events::Events> events) {
  Family family{std::string(kEventFamily), {}};
  family.operations["listen"] = answer_with(
      [events](const Call& call) -> Result<json> {
        QUORVA_TRY(event, call.args().required<EventName>("event"));
        QUORVA_TRY(target, call.args().required<EventTarget>("target"));
        QUORVA_TRY(handler, call.args().required<std::uint32_t>("handler"));
        // The listener belongs to the calling document and hears nothing after it.
        QUORVA_TRY(id, events->listen(call.webview_label(), event.value, target, handler, call.channels().owner));
        // The page needs this id again: unlisten expects it as "eventId", together with the event
        // name.
        return id;
      },
      Runs::AsTask);
  family.operations["unlisten"] = answer_with(
      [events](const Call& call) -> Result<json> {
        QUORVA_TRY(event, call.args().required<EventName>("event"));
        QUORVA_TRY(id, call.args().required<std::uint32_t>("eventId"));
        // No outcome is read here, so the page gets null whatever id it sent.
        events->unlisten(event.value, id);
        return nullptr;
      },
      Runs::AsTask);
  family.operations["emit"] = answer_with(
      [events](const Call& call) -> Result<json> {
        QUORVA_TRY(event, call.args().required<EventName>("event"));
        QUORVA_TRY(payload, call.args().optional<json>("payload"));
        // A missing payload is emitted as JSON null. The error of a failed emit becomes the reply.
        if (auto ok = events->emit(event.value, payload.value_or(nullptr)); !ok) return std::unexpected(ok.error());
        return nullptr;
      },
      Runs::AsTask);
  family.operations["emit_to"] = answer_with(
      [events](const Call& call) -> Result<json> {
        QUORVA_TRY(target, call.args().required<EventTarget>("target"));
        QUORVA_TRY(event, call.args().required<EventName>("event"));
        QUORVA_TRY(payload, call.args().optional<json>("payload"));
        // Same payload default as in emit, but delivery is narrowed to the decoded target.
        if (auto ok = events->emit_to(target, event.value, payload.value_or(nullptr)); !ok)
          return std::unexpected(ok.error());
        return nullptr;
      },
      Runs::AsTask);
  return family;
}

Family channel_family(std::shared_ptr<protocol::ChannelDataQueue> queue) {
  // Both names are split from the protocol constant, so the table entry follows it if the constant
  // changes.
  const auto name = acl::parse_command_name(protocol::kChannelFetchCommand);
  Family family{std::string(name.family), {}};
  family.operations[std::string(name.operation)] =
      Operation{[queue](const Call& call) {
                  // Only the data queued for the calling document.
                  call.reply(protocol::fetch_channel_data(call.invocation(), *queue, call.channels().owner));
                },
                Runs::OnDelivery};
  return family;
}

#undef QUORVA_TRY

}  // namespace quorva::bridge::commands
