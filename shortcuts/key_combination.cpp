/*
 * Converts key codes and key combinations to and from text. Names are found by binary search in a
 * sorted index built on first use, and the text forms are assembled from the name tables in the
 * header.
 */
#include "shortcuts/key_combination.hpp"

#include <algorithm>
#include <utility>

namespace quorva::shortcuts {
namespace {

// The Key Code names sorted, for lookups by name.
struct NameIndex {
  std::array<std::pair<std::string_view, KeyCode>, kKeyCodeCount> entries{};
  NameIndex() {
    // Pairs each name with its number before sorting, since the position stops matching the code
    // afterwards.
    for (std::size_t i = 0; i < kKeyCodeCount; ++i) entries[i] = {kKeyCodeNames[i], static_cast<KeyCode>(i)};
    std::ranges::sort(entries, {}, &std::pair<std::string_view, KeyCode>::first);
  }
};

}  // namespace

// Letter case counts: "KeyR" is found, "keyr" is not.
std::optional<KeyCode> key_code_from_name(std::string_view name) {
  static const NameIndex index;
  auto it = std::ranges::lower_bound(index.entries, name, {}, &std::pair<std::string_view, KeyCode>::first);
  if (it == index.entries.end() || it->first != name) return std::nullopt;
  return it->second;
}

// Bits outside these four are left out, so two combinations with different ids can share one text.
std::string canonical_text(const KeyCombination& c) {
  static constexpr std::pair<Modifier, std::string_view> kOrder[] = {
      {kShift, "shift+"}, {kControl, "control+"}, {kAlt, "alt+"}, {kSuper, "super+"}};
  std::string text;
  for (const auto& [bit, prefix] : kOrder)
    if (c.has(bit)) text += prefix;
  text += key_code_name(c.key);
  return text;
}

std::string modifier_names(ModifierSet modifiers) {
  std::string text;
  for (std::size_t bit = 0; bit < kModifierNames.size(); ++bit) {
    // For 0x208, bits 3 and 9 pass, giving "CONTROL | SHIFT".
    if (!(modifiers & (ModifierSet{1} << bit))) continue;
    if (!text.empty()) text += " | ";
    text += kModifierNames[bit];
  }
  return text.empty() ? "0x0" : text;
}

std::string debug_text(const KeyCombination& c) {
  return "KeyCombination { modifiers: " + modifier_names(c.modifiers) + ", key: " + std::string(key_code_name(c.key)) +
         ", id: " + std::to_string(c.id) + " }";
}

}  // namespace quorva::shortcuts
