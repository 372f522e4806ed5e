// Fuzzes what a page controls in the "event" family: event names and Event
// Targets as the listen, unlisten, emit and emit_to Commands decode them, and
// the matching of a decoded target against every kind of emit. The input is
// the Command's body: a JSON text, or a byte-string body when it is not one;
// the raw input is also checked as an event name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/events/event_name.hpp"
#include "bridge/events/event_target.hpp"
#include "bridge/protocol/args.hpp"
#include "bridge/protocol/json.hpp"
#include "fuzz/fuzz_checks.hpp"

namespace {

using namespace quorva;
using namespace quorva::bridge;

template <class T>
void check_error(const Result<T>& r, std::string_view key, std::string_view op) {
  if (r) return;
  const std::string& text = r.error().message;
  if (!text.starts_with("invalid args `" + std::string(key) + "` for command `" + std::string(op) + "`: "))
    fuzz::violated("an event argument error without the invalid-args text");
}

// A valid name is well-formed UTF-8 without any character that could end a
// quoted name or a script line.
void check_name(std::string_view name) {
  if (!events::is_valid_event_name(name)) return;
  for (char c : name) {
    if (c == '"' || c == '\'' || c == '\\' || c == '\n' || c == '\r' || c == ' ' || c == '<' || c == '.')
      fuzz::violated("an event name with a forbidden character was accepted");
  }
  if (!protocol::is_json_text(protocol::to_json_text(nlohmann::json(std::string(name)))))
    fuzz::violated("a valid event name that is not valid UTF-8");
}

void check_target(const events::EventTarget& target) {
  // A decoded target writes out and reads back as itself.
  auto again = protocol::decode_json<events::EventTarget>(events::to_json(target));
  if (!again || *again != target) fuzz::violated("an Event Target does not survive writing and reading back");
  if (!events::kind_has_label(target.kind) && !target.label.empty())
    fuzz::violated("a label kept on a target kind without one");
  // Listeners of "Any" hear everything; a plain emit reaches every listener.
  const events::EmitFilter filters[] = {events::EmitFilter::everyone(), events::EmitFilter::to(target),
                                        events::EmitFilter::to_window(target.label)};
  for (const auto& filter : filters) {
    if (!events::passes(events::EventTarget::any(), filter)) fuzz::violated("an Any listener missed an emit");
    (void)events::passes(target, filter);
  }
  if (!events::passes(target, events::EmitFilter::everyone())) fuzz::violated("a listener missed a plain emit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check_name(text);

  protocol::Body body = platform::Bytes(data, data + size);
  if (auto parsed = protocol::parse_json(text)) body = std::move(*parsed);

  // The Commands decode alike and differ only in the name their errors carry,
  // so each input is decoded as one of them, chosen by the input.
  static constexpr std::string_view kOps[] = {"listen", "unlisten", "emit", "emit_to"};
  {
    std::string_view op = kOps[size % std::size(kOps)];
    protocol::Arguments args(body, std::string(op));
    auto name = args.required<events::EventName>("event");
    check_error(name, "event", op);
    if (name) check_name(name->value);
    auto target = args.required<events::EventTarget>("target");
    check_error(target, "target", op);
    if (target) check_target(*target);
    check_error(args.required<std::uint32_t>("handler"), "handler", op);
    check_error(args.required<std::uint32_t>("eventId"), "eventId", op);
    auto payload = args.optional<nlohmann::json>("payload");
    check_error(payload, "payload", op);
    if (payload && *payload && !protocol::is_json_text(protocol::to_json_text(**payload)))
      fuzz::violated("an event payload that does not write as JSON");
  }
  return 0;
}
