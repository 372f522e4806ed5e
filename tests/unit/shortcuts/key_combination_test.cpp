/*
 * These tests fix the numbers and texts that identify a key combination. A KeyCode's number is its
 * place in the enumeration and indexes the name table; make joins it with the modifier bits into
 * an id, with the modifiers above bit 16 and the key below. Two texts are built from the same
 * value: the canonical one, with four modifiers in a fixed order, and the debug one, with every
 * bit in bit order.
 */
#include "shortcuts/key_combination.hpp"

#include <gtest/gtest.h>

#include <set>

namespace quorva::shortcuts {
namespace {

// The numbers go into the ids, so inserting or moving an enumerator would change the id of every
// key after it. Samples from across the range catch a shift: F1 is 160, so F24 must be 160 + 23 =
// 183.
TEST(KeyCode, NumbersFollowTheEnumerationOrder) {
  struct Case {
    KeyCode code;
    int number;
    std::string_view name;
  };
  const Case cases[] = {
      {KeyCode::Backquote, 0, "Backquote"},    {KeyCode::IntlYen, 18, "IntlYen"},
      {KeyCode::KeyA, 19, "KeyA"},             {KeyCode::KeyR, 36, "KeyR"},
      {KeyCode::Slash, 49, "Slash"},           {KeyCode::NumpadSubtract, 113, "NumpadSubtract"},
      {KeyCode::MediaPlayPause, 131, "MediaPlayPause"}, {KeyCode::Unidentified, 159, "Unidentified"},
      {KeyCode::F1, 160, "F1"},                {KeyCode::F24, 183, "F24"},
      {KeyCode::F35, 194, "F35"},              {KeyCode::MediaPause, 206, "MediaPause"},
      {KeyCode::MicrophoneMuteToggle, 210, "MicrophoneMuteToggle"}, {KeyCode::ZoomToggle, 214, "ZoomToggle"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int>(c.code), c.number) << c.name;
    EXPECT_EQ(key_code_name(c.code), c.name);
    EXPECT_EQ(key_code_from_name(c.name), c.code);
  }
}

TEST(KeyCode, NamesAreUniqueAndLookupIsExact) {
  std::set<std::string_view> names(kKeyCodeNames.begin(), kKeyCodeNames.end());
  // A set drops duplicates, so 215 entries, for the numbers 0 to 214, means no name occurs twice.
  EXPECT_EQ(names.size(), 215u);
  for (std::size_t i = 0; i < kKeyCodeCount; ++i)
    EXPECT_EQ(key_code_from_name(kKeyCodeNames[i]), static_cast<KeyCode>(i));
  // Case matters in this lookup, while parse_key_name accepts "keya" as well as "KeyA".
  EXPECT_EQ(key_code_from_name("keyr"), std::nullopt);
  EXPECT_EQ(key_code_from_name("F36"), std::nullopt);
  EXPECT_EQ(key_code_from_name(""), std::nullopt);
}

// Control is 8 and Shift 512, together 520. Shifted by 16 that is 34078720, and 36 for KeyR gives
// 34078756. The canonical text puts shift first, while the debug text follows the bits and puts
// CONTROL first.
TEST(KeyCombination, SummonShortcutIdAndTexts) {
  auto summon = KeyCombination::make(kControl | kShift, KeyCode::KeyR);
  EXPECT_EQ(summon.modifiers, 520u);
  EXPECT_EQ(summon.id, 34078756u);
  EXPECT_EQ(summon.id, 0x2080024u);
  EXPECT_EQ(canonical_text(summon), "shift+control+KeyR");
  EXPECT_EQ(debug_text(summon), "KeyCombination { modifiers: CONTROL | SHIFT, key: KeyR, id: 34078756 }");
}

// make replaces the Meta bit before it computes the id. Otherwise the same physical shortcut would
// have two ids, and a lookup by one would miss the other.
TEST(KeyCombination, MetaBecomesSuperBeforeTheId) {
  auto with_meta = KeyCombination::make(kMeta | kShift, KeyCode::KeyK);
  auto with_super = KeyCombination::make(kSuper | kShift, KeyCode::KeyK);
  EXPECT_EQ(with_meta, with_super);
  EXPECT_EQ(with_meta.modifiers, kSuper | kShift);
  EXPECT_EQ(with_meta.id, ((kSuper | kShift) << 16) | 29u);
  EXPECT_EQ(canonical_text(with_meta), "shift+super+KeyK");
}

TEST(KeyCombination, EqualityComparesAllMembers) {
  auto a = KeyCombination::make(kAlt, KeyCode::KeyA);
  EXPECT_EQ(a, KeyCombination::make(kAlt, KeyCode::KeyA));
  EXPECT_NE(a, KeyCombination::make(kAlt, KeyCode::KeyB));
  EXPECT_NE(a, KeyCombination::make(kControl, KeyCode::KeyA));
  // Changes the id alone, which make would not produce, to show that equality does not stop at
  // modifiers and key.
  auto forged = a;
  forged.id = 1;
  EXPECT_NE(a, forged);
}

TEST(KeyCombination, CanonicalTextWritesFourModifiersInFixedOrder) {
  struct Case {
    ModifierSet modifiers;
    KeyCode key;
    std::string_view text;
  };
  const Case cases[] = {
      {0, KeyCode::F13, "F13"},
      {kSuper | kAlt | kControl | kShift, KeyCode::Space, "shift+control+alt+super+Space"},
      {kAlt | kSuper, KeyCode::Digit1, "alt+super+Digit1"},
      // Bits no Accelerator produces are not written.
      {kHyper | kCapsLock | kFn | kControl, KeyCode::Escape, "control+Escape"},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical_text(KeyCombination::make(c.modifiers, c.key)), c.text);
}

TEST(KeyCombination, DebugTextNamesEveryBitInBitOrder) {
  // An empty set has no names to join, so it is written as a number.
  EXPECT_EQ(modifier_names(0), "0x0");
  // 0x3FFF has its lowest 14 bits set, one for each of the 14 names below.
  EXPECT_EQ(modifier_names(0x3FFF),
            "ALT | ALT_GRAPH | CAPS_LOCK | CONTROL | FN | FN_LOCK | META | NUM_LOCK | SCROLL_LOCK | SHIFT | SYMBOL | "
            "SYMBOL_LOCK | HYPER | SUPER");
  EXPECT_EQ(debug_text(KeyCombination::make(0, KeyCode::Backquote)),
            "KeyCombination { modifiers: 0x0, key: Backquote, id: 0 }");
  EXPECT_EQ(debug_text(KeyCombination::make(kSuper | kShift, KeyCode::F24)),
            "KeyCombination { modifiers: SHIFT | SUPER, key: F24, id: 570425527 }");
}

}  // namespace
}  // namespace quorva::shortcuts
