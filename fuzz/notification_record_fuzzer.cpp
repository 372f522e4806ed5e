// Fuzzes the Notification Record decoder: the input is the JSON text of the
// `options` a page passes to "plugin:notification|notify".
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/protocol/json.hpp"
#include "fuzz/fuzz_checks.hpp"
#include "notifications/delivery.hpp"
#include "notifications/record.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorva;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> duplicates;
  auto value = bridge::protocol::parse_json(text, duplicates);
  if (!value) return 0;
  // Every repeated member found while parsing is where its pointer says, unless
  // it sits inside a member that repeats itself: the value keeps only the last
  // of those, so a repeat inside an earlier one has a place in the text only.
  auto inside_a_repeat = [&](const std::string& pointer) {
    for (const auto& outer : duplicates)
      if (pointer.size() > outer.size() && pointer.starts_with(outer) && pointer[outer.size()] == '/') return true;
    return false;
  };
  for (const auto& pointer : duplicates) {
    try {
      if (!value->contains(nlohmann::json::json_pointer(pointer)) && !inside_a_repeat(pointer))
        fuzz::violated("a repeat points nowhere");
    } catch (const nlohmann::json::exception&) {
      fuzz::violated("a repeat's pointer is malformed");
    }
  }
  auto record = notifications::decode_notification_record(*value, duplicates, 7);
  if (!record) {
    if (record.error().message.empty()) fuzz::violated("a refusal without a message");
    if (duplicates.empty() && record.error().message.starts_with("duplicate field"))
      fuzz::violated("a repeat reported where there was none");
    return 0;
  }
  const app::Identity identity{"QUORVA", "1.0.0", "ai.quorva.app", std::nullopt, std::nullopt};
  auto request = notifications::delivery_request(*record, identity);
  if (request.title != record->title.value_or("QUORVA")) fuzz::violated("the title is not the record's");
  auto content = notifications::notification_content(request, identity.product_name, true);
  if (content.suppress_sound == content.sound_name.has_value()) fuzz::violated("sound both on and off");
  return 0;
}
