/*
 * Turns shortcut text into a key combination, and a single name into a key code. The text is cut
 * at each plus sign, and each piece is trimmed, upper-cased into a small stack buffer and looked
 * up among the modifier names first, then in a sorted table of key names built on first use.
 * Modifier bits collect until a key is found, and a key ends the list. Text without a plus sign
 * goes straight to the key lookup, with no trimming and no modifier check. Failures come back as
 * messages that quote the input as typed.
 */
#include "shortcuts/accelerator.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace quorva::shortcuts {
namespace {

// Longer upper-case forms cannot be a key or modifier name.
constexpr std::size_t kMaxNameLength = 24;

// An upper-case form on the stack; `valid` is false when the text cannot equal
// any name (a character whose upper case is not plain ASCII, or too long).
struct Upper {
  // Left uninitialised and not null-terminated, so just the first `length` characters may be read.
  // The longest name in the tables, MEDIATRACKPREVIOUS, has 18 characters; one longer than 24
  // would need a larger limit.
  char buffer[kMaxNameLength];
  std::size_t length = 0;
  bool valid = true;
  // The view points into this object, so the Upper must outlive it.
  std::string_view view() const { return {buffer, length}; }
  // Appends a piece whole or not at all: with 23 characters stored, "FFI" would need 26, so
  // nothing is written and the form becomes invalid.
  void push(std::string_view s) {
    if (length + s.size() > kMaxNameLength) {
      valid = false;
      return;
    }
    for (char c : s) buffer[length++] = c;
  }
};

// Decodes one UTF-8 sequence at `s[i]`; returns the code point and advances `i`.
// A malformed sequence gives U+FFFD (which matches no name) and advances one byte.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  auto lead = static_cast<unsigned char>(s[i]);
  if (lead < 0x80) {
    ++i;
    return lead;
  }
  // The lead byte decides how many continuation bytes follow. Bytes 0x80 to 0xC1 and those above
  // 0xF4 cannot start a sequence and give 0.
  std::size_t extra = lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2 : lead >= 0xF0 && lead <= 0xF4 ? 3 : 0;
  // The last byte needed is s[i + extra], so a sequence cut off by the end of the text is refused
  // before it is read.
  if (extra == 0 || i + extra >= s.size()) {
    ++i;
    return U'\uFFFD';
  }
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for 1, 2 or 3 extra
  // bytes. For C3 9F, 0xC3 gives 3, then 3 << 6 | 0x1F gives U+00DF.
  char32_t cp = lead & (0x3F >> extra);
  for (std::size_t k = 1; k <= extra; ++k) {
    auto cont = static_cast<unsigned char>(s[i + k]);
    if ((cont & 0xC0) != 0x80) {
      // Skipping a single byte lets the byte that broke the sequence be read again as a possible
      // start.
      ++i;
      return U'\uFFFD';
    }
    cp = (cp << 6) | (cont & 0x3F);
  }
  i += extra + 1;
  return cp;
}

// The characters outside ASCII whose full upper-case mapping is plain ASCII;
// every other character outside ASCII keeps a non-ASCII upper case.
constexpr std::pair<char32_t, std::string_view> kAsciiUpper[] = {
    {U'\u00DF', "SS"}, {U'\u0131', "I"},  {U'\u017F', "S"},   {U'\uFB00', "FF"}, {U'\uFB01', "FI"},
    {U'\uFB02', "FL"}, {U'\uFB03', "FFI"}, {U'\uFB04', "FFL"}, {U'\uFB05', "ST"}, {U'\uFB06', "ST"},
};

// Works character by character and stops at the first one that makes the form invalid. The result
// can differ in length from the input: U+017F takes two bytes and becomes one "S". Empty input
// gives a valid empty form, which equals no name.
Upper to_upper(std::string_view s) {
  Upper out;
  for (std::size_t i = 0; i < s.size() && out.valid;) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
      out.push(std::string_view(&u, 1));
      ++i;
      continue;
    }
    char32_t cp = next_code_point(s, i);
    auto it = std::ranges::find(kAsciiUpper, cp, &std::pair<char32_t, std::string_view>::first);
    // U+FFFD is not in the table, so malformed bytes end here too.
    if (it == std::end(kAsciiUpper)) out.valid = false;
    else out.push(it->second);
  }
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x9 && c <= 0xD) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Removes Unicode white space from both ends.
std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    // Decoding moves a copy, so `begin` stays on the first character that is not white space.
    std::size_t next = begin;
    if (!is_white_space(next_code_point(s, next))) break;
    begin = next;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // UTF-8 cannot be decoded backwards, so the loop finds a possible lead byte and decodes
    // forwards from it. For 4B C2 A0, `start` moves from 2 to 1, the decoder gives U+00A0 and
    // stops at 3, and `end` becomes 1.
    std::size_t start = end - 1;  // back up to the lead byte of the last character
    while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t probe = start;
    char32_t cp = next_code_point(s, probe);
    // A decode that does not stop exactly at `end` means broken trailing bytes, which are kept as
    // part of the token.
    if (probe != end || !is_white_space(cp)) break;
    end = start;
  }
  // The result is a view into the caller's text, empty when all of it is white space.
  return s.substr(begin, end - begin);
}

using NameEntry = std::pair<std::string_view, ModifierSet>;
// Searched before the key names, so a name placed in both tables would be read as a modifier.
constexpr NameEntry kModifierTokens[] = {
    {"OPTION", kAlt},       {"ALT", kAlt},           {"CTRL", kControl},          {"CONTROL", kControl},
    {"SHIFT", kShift},      {"SUPER", kSuper},       {"CMD", kSuper},             {"COMMAND", kSuper},
    {"CMDORCTRL", kSuper},  {"CMDORCONTROL", kSuper}, {"COMMANDORCTRL", kSuper}, {"COMMANDORCONTROL", kSuper},
};

// Every accepted key name in upper case, sorted for lookup.
class KeyNames {
 public:
  // Names must be added in upper case, because lookups compare them with an upper-cased form.
  KeyNames() {
    using K = KeyCode;
    // Relies on the digits, numpad digits, letters and F1 to F24 each being consecutive in
    // KeyCode: KeyA plus 10 is KeyK. Reordering that list would break these names.
    auto code = [](K first, int offset) { return static_cast<K>(static_cast<int>(first) + offset); };
    // The plus character has no entry because it separates the parts; the numpad key is reached
    // through names such as NUMPLUS.
    constexpr std::pair<std::string_view, K> kPunctuation[] = {
        {"`", K::Backquote}, {"\\", K::Backslash}, {"[", K::BracketLeft}, {"]", K::BracketRight},
        {",", K::Comma},     {"=", K::Equal},      {"-", K::Minus},       {".", K::Period},
        {"'", K::Quote},     {";", K::Semicolon},  {"/", K::Slash},
    };
    for (const auto& [name, key] : kPunctuation) add(std::string(name), key);
    for (int d = 0; d <= 9; ++d) {
      add(std::to_string(d), code(K::Digit0, d));
      add("DIGIT" + std::to_string(d), code(K::Digit0, d));
      // NUM5 and NUMPAD5 mean the numpad key, while 5 and DIGIT5 mean Digit5.
      add("NUM" + std::to_string(d), code(K::Numpad0, d));
      add("NUMPAD" + std::to_string(d), code(K::Numpad0, d));
    }
    for (int l = 0; l < 26; ++l) {
      std::string letter(1, static_cast<char>('A' + l));
      add(letter, code(K::KeyA, l));
      add("KEY" + letter, code(K::KeyA, l));
    }
    // F25 and above exist as key codes but get no name here, so they are not recognised.
    for (int f = 1; f <= 24; ++f) add("F" + std::to_string(f), code(K::F1, f - 1));
    constexpr std::pair<std::string_view, K> kNamed[] = {
        {"BACKQUOTE", K::Backquote},
        {"BACKSLASH", K::Backslash},
        {"BRACKETLEFT", K::BracketLeft},
        {"BRACKETRIGHT", K::BracketRight},
        {"COMMA", K::Comma},
        {"EQUAL", K::Equal},
        {"MINUS", K::Minus},
        {"PERIOD", K::Period},
        {"QUOTE", K::Quote},
        {"SEMICOLON", K::Semicolon},
        {"SLASH", K::Slash},
        {"BACKSPACE", K::Backspace},
        {"CAPSLOCK", K::CapsLock},
        {"ENTER", K::Enter},
        {"SPACE", K::Space},
        {"TAB", K::Tab},
        {"DELETE", K::Delete},
        {"END", K::End},
        {"HOME", K::Home},
        {"INSERT", K::Insert},
        {"PAGEDOWN", K::PageDown},
        {"PAGEUP", K::PageUp},
        {"PRINTSCREEN", K::PrintScreen},
        {"SCROLLLOCK", K::ScrollLock},
        {"NUMLOCK", K::NumLock},
        {"PAUSE", K::Pause},
        {"PAUSEBREAK", K::Pause},
        {"ESC", K::Escape},
        {"ESCAPE", K::Escape},
        {"UP", K::ArrowUp},
        {"ARROWUP", K::ArrowUp},
        {"DOWN", K::ArrowDown},
        {"ARROWDOWN", K::ArrowDown},
        {"LEFT", K::ArrowLeft},
        {"ARROWLEFT", K::ArrowLeft},
        {"RIGHT", K::ArrowRight},
        {"ARROWRIGHT", K::ArrowRight},
        {"NUMADD", K::NumpadAdd},
        {"NUMPADADD", K::NumpadAdd},
        {"NUMPLUS", K::NumpadAdd},
        {"NUMPADPLUS", K::NumpadAdd},
        {"NUMDECIMAL", K::NumpadDecimal},
        {"NUMPADDECIMAL", K::NumpadDecimal},
        {"NUMDIVIDE", K::NumpadDivide},
        {"NUMPADDIVIDE", K::NumpadDivide},
        {"NUMENTER", K::NumpadEnter},
        {"NUMPADENTER", K::NumpadEnter},
        {"NUMEQUAL", K::NumpadEqual},
        {"NUMPADEQUAL", K::NumpadEqual},
        {"NUMMULTIPLY", K::NumpadMultiply},
        {"NUMPADMULTIPLY", K::NumpadMultiply},
        {"NUMSUBTRACT", K::NumpadSubtract},
        {"NUMPADSUBTRACT", K::NumpadSubtract},
        {"VOLUMEUP", K::AudioVolumeUp},
        {"AUDIOVOLUMEUP", K::AudioVolumeUp},
        {"VOLUMEDOWN", K::AudioVolumeDown},
        {"AUDIOVOLUMEDOWN", K::AudioVolumeDown},
        {"VOLUMEMUTE", K::AudioVolumeMute},
        {"AUDIOVOLUMEMUTE", K::AudioVolumeMute},
        {"MEDIAPLAY", K::MediaPlay},
        {"MEDIAPAUSE", K::MediaPause},
        {"MEDIAPLAYPAUSE", K::MediaPlayPause},
        {"MEDIASTOP", K::MediaStop},
        {"MEDIATRACKNEXT", K::MediaTrackNext},
        {"MEDIATRACKPREV", K::MediaTrackPrevious},
        {"MEDIATRACKPREVIOUS", K::MediaTrackPrevious},
    };
    for (const auto& [name, key] : kNamed) add(std::string(name), key);
    // The binary search in find() depends on this order, so it has to come after the last add().
    std::ranges::sort(entries_, {}, &Entry::first);
  }

  std::optional<KeyCode> find(std::string_view upper) const {
    auto it = std::ranges::lower_bound(entries_, upper, {}, &Entry::first);
    // lower_bound gives the first name not less than the one sought, which may be a different name
    // or the end.
    if (it == entries_.end() || it->first != upper) return std::nullopt;
    return it->second;
  }

 private:
  using Entry = std::pair<std::string, KeyCode>;
  void add(std::string name, KeyCode key) { entries_.emplace_back(std::move(name), key); }
  std::vector<Entry> entries_;
};

const KeyNames& key_names() {
  // Built once on the first call, with initialisation guarded by the language against concurrent
  // first calls, and only read afterwards.
  static const KeyNames names;
  return names;
}

Error unrecognised_key(std::string_view token) {
  return Error{"Couldn't recognize \"" + std::string(token) +
               "\" as a valid key for hotkey, if you feel like it should be, please report this to " +
               std::string(kIssueAddress)};
}

Error empty_token(std::string_view text) {
  return Error{"Found empty token while parsing hotkey: " + std::string(text)};
}

Error invalid_format(std::string_view text) {
  return Error{"Invalid hotkey format: \"" + std::string(text) +
               "\", an hotkey should have the modifiers first and only one main key, for example: \"Shift + Alt + K\""};
}

}  // namespace

// White space is not trimmed, so " A" gives nullopt, and modifier names such as "Shift" are not
// found either.
std::optional<KeyCode> parse_key_name(std::string_view name) {
  Upper upper = to_upper(name);
  if (!upper.valid) return std::nullopt;
  return key_names().find(upper.view());
}

Result<KeyCombination> parse_accelerator(std::string_view text) {
  if (text.find('+') == std::string_view::npos) {
    auto key = parse_key_name(text);
    if (!key) return std::unexpected(unrecognised_key(text));
    return KeyCombination::make(0, *key);
  }

  ModifierSet modifiers = 0;
  std::optional<KeyCode> key;
  std::size_t start = 0;
  for (;;) {
    std::size_t plus = text.find('+', start);
    std::string_view token = trim(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
    // Tested before the key check, so "A+" reports an empty token, not a bad format.
    if (token.empty()) return std::unexpected(empty_token(text));
    // A token after the key is refused whatever it says, so "K+Shift" fails just as "K+L" does.
    if (key) return std::unexpected(invalid_format(text));

    Upper upper = to_upper(token);
    auto modifier = upper.valid ? std::ranges::find(kModifierTokens, upper.view(), &NameEntry::first)
                                : std::end(kModifierTokens);
    if (modifier != std::end(kModifierTokens)) {
      // Repeats and aliases merge: "Cmd+Super+K" sets the same single bit as "Cmd+K".
      modifiers |= modifier->second;
    } else {
      key = upper.valid ? key_names().find(upper.view()) : std::nullopt;
      if (!key) return std::unexpected(unrecognised_key(token));
    }

    if (plus == std::string_view::npos) break;
    // After a trailing plus, `start` equals the text size, where substr still gives an empty view,
    // and the next round reports it.
    start = plus + 1;
  }
  // Reached with modifiers alone, as in "Ctrl+Shift".
  if (!key) return std::unexpected(invalid_format(text));
  return KeyCombination::make(modifiers, *key);
}

}  // namespace quorva::shortcuts
