#pragma once
// What identifies a global shortcut: a Modifier Set, a Key Code and the Key
// Combination Id computed from both.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorva::shortcuts {

// A Modifier Set is a 32-bit set of these flags.
using ModifierSet = std::uint32_t;

enum Modifier : ModifierSet {
  kAlt = 0x1,
  kAltGraph = 0x2,
  kCapsLock = 0x4,
  kControl = 0x8,
  kFn = 0x10,
  kFnLock = 0x20,
  kMeta = 0x40,
  kNumLock = 0x80,
  kScrollLock = 0x100,
  kShift = 0x200,
  kSymbol = 0x400,
  kSymbolLock = 0x800,
  kHyper = 0x1000,
  kSuper = 0x2000,
};

// The names of the modifier bits in messages, from bit 0 up.
inline constexpr std::array<std::string_view, 14> kModifierNames = {
    "ALT",         "ALT_GRAPH", "CAPS_LOCK",   "CONTROL", "FN",     "FN_LOCK",     "META",
    "NUM_LOCK",    "SCROLL_LOCK", "SHIFT",     "SYMBOL",  "SYMBOL_LOCK", "HYPER", "SUPER",
};

// Physical keys, named by their W3C UI Events "code" values, numbered from 0.
#define QUORVA_KEY_CODES(X)                                                                                     \
  X(Backquote) X(Backslash) X(BracketLeft) X(BracketRight) X(Comma) X(Digit0) X(Digit1) X(Digit2) X(Digit3)      \
  X(Digit4) X(Digit5) X(Digit6) X(Digit7) X(Digit8) X(Digit9) X(Equal) X(IntlBackslash) X(IntlRo) X(IntlYen)     \
  X(KeyA) X(KeyB) X(KeyC) X(KeyD) X(KeyE) X(KeyF) X(KeyG) X(KeyH) X(KeyI) X(KeyJ) X(KeyK) X(KeyL) X(KeyM)        \
  X(KeyN) X(KeyO) X(KeyP) X(KeyQ) X(KeyR) X(KeyS) X(KeyT) X(KeyU) X(KeyV) X(KeyW) X(KeyX) X(KeyY) X(KeyZ)        \
  X(Minus) X(Period) X(Quote) X(Semicolon) X(Slash) X(AltLeft) X(AltRight) X(Backspace) X(CapsLock)             \
  X(ContextMenu) X(ControlLeft) X(ControlRight) X(Enter) X(MetaLeft) X(MetaRight) X(ShiftLeft) X(ShiftRight)    \
  X(Space) X(Tab) X(Convert) X(KanaMode) X(Lang1) X(Lang2) X(Lang3) X(Lang4) X(Lang5) X(NonConvert) X(Delete)   \
  X(End) X(Help) X(Home) X(Insert) X(PageDown) X(PageUp) X(ArrowDown) X(ArrowLeft) X(ArrowRight) X(ArrowUp)     \
  X(NumLock) X(Numpad0) X(Numpad1) X(Numpad2) X(Numpad3) X(Numpad4) X(Numpad5) X(Numpad6) X(Numpad7)            \
  X(Numpad8) X(Numpad9) X(NumpadAdd) X(NumpadBackspace) X(NumpadClear) X(NumpadClearEntry) X(NumpadComma)       \
  X(NumpadDecimal) X(NumpadDivide) X(NumpadEnter) X(NumpadEqual) X(NumpadHash) X(NumpadMemoryAdd)               \
  X(NumpadMemoryClear) X(NumpadMemoryRecall) X(NumpadMemoryStore) X(NumpadMemorySubtract) X(NumpadMultiply)     \
  X(NumpadParenLeft) X(NumpadParenRight) X(NumpadStar) X(NumpadSubtract) X(Escape) X(Fn) X(FnLock)              \
  X(PrintScreen) X(ScrollLock) X(Pause) X(BrowserBack) X(BrowserFavorites) X(BrowserForward) X(BrowserHome)     \
  X(BrowserRefresh) X(BrowserSearch) X(BrowserStop) X(Eject) X(LaunchApp1) X(LaunchApp2) X(LaunchMail)          \
  X(MediaPlayPause) X(MediaSelect) X(MediaStop) X(MediaTrackNext) X(MediaTrackPrevious) X(Power) X(Sleep)       \
  X(AudioVolumeDown) X(AudioVolumeMute) X(AudioVolumeUp) X(WakeUp) X(Hyper) X(Super) X(Turbo) X(Abort)          \
  X(Resume) X(Suspend) X(Again) X(Copy) X(Cut) X(Find) X(Open) X(Paste) X(Props) X(Select) X(Undo) X(Hiragana)  \
  X(Katakana) X(Unidentified) X(F1) X(F2) X(F3) X(F4) X(F5) X(F6) X(F7) X(F8) X(F9) X(F10) X(F11) X(F12)        \
  X(F13) X(F14) X(F15) X(F16) X(F17) X(F18) X(F19) X(F20) X(F21) X(F22) X(F23) X(F24) X(F25) X(F26) X(F27)      \
  X(F28) X(F29) X(F30) X(F31) X(F32) X(F33) X(F34) X(F35) X(BrightnessDown) X(BrightnessUp)                     \
  X(DisplayToggleIntExt) X(KeyboardLayoutSelect) X(LaunchAssistant) X(LaunchControlPanel) X(LaunchScreenSaver)  \
  X(MailForward) X(MailReply) X(MailSend) X(MediaFastForward) X(MediaPause) X(MediaPlay) X(MediaRecord)         \
  X(MediaRewind) X(MicrophoneMuteToggle) X(PrivacyScreenToggle) X(SelectTask) X(ShowAllWindows) X(ZoomToggle)

#define QUORVA_KEY_CODE_ENUMERATOR(name) name,
enum class KeyCode : std::uint8_t { QUORVA_KEY_CODES(QUORVA_KEY_CODE_ENUMERATOR) };
#undef QUORVA_KEY_CODE_ENUMERATOR

#define QUORVA_KEY_CODE_NAME(name) #name,
inline constexpr std::array kKeyCodeNames = {QUORVA_KEY_CODES(QUORVA_KEY_CODE_NAME)};
#undef QUORVA_KEY_CODE_NAME

inline constexpr std::size_t kKeyCodeCount = kKeyCodeNames.size();
static_assert(kKeyCodeCount == 215);
static_assert(static_cast<int>(KeyCode::ZoomToggle) == 214);

// The W3C name of a Key Code, such as "KeyR".
constexpr std::string_view key_code_name(KeyCode code) { return kKeyCodeNames[static_cast<std::size_t>(code)]; }

// The Key Code with this exact W3C name.
std::optional<KeyCode> key_code_from_name(std::string_view name);

struct KeyCombination {
  ModifierSet modifiers = 0;
  KeyCode key = KeyCode::Backquote;
  std::uint32_t id = 0;

  // Builds a combination: a Meta bit becomes Super, then the Id is the Modifier
  // Set shifted left by 16 bits, OR the Key Code number.
  static constexpr KeyCombination make(ModifierSet modifiers, KeyCode key) {
    if (modifiers & kMeta) modifiers = (modifiers & ~ModifierSet{kMeta}) | kSuper;
    return KeyCombination{modifiers, key, (modifiers << 16) | static_cast<std::uint32_t>(key)};
  }

  bool has(Modifier m) const { return (modifiers & m) != 0; }
  friend bool operator==(const KeyCombination&, const KeyCombination&) = default;
};

// "shift+", "control+", "alt+", "super+" for the modifiers that are set, in that
// order, then the Key Code name: shift+control+KeyR.
std::string canonical_text(const KeyCombination& combination);

// One line naming the three members, for error messages:
// KeyCombination { modifiers: CONTROL | SHIFT, key: KeyR, id: 34078756 }
std::string debug_text(const KeyCombination& combination);

// The modifier part of debug_text: the names of the set bits in bit order joined
// by " | ", or 0x0.
std::string modifier_names(ModifierSet modifiers);

}  // namespace quorva::shortcuts
