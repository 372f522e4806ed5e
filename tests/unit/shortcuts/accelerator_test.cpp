/*
 * These tests check how Accelerator text such as "Shift + Alt + K" becomes a KeyCombination, and
 * which message comes back when it does not. Three small builders write out the full error texts,
 * so the cases can name a text and the token or input it complains about. The cases sit in tables
 * that a loop feeds to parse_accelerator, and to parse_key_name where a key name is looked up
 * alone. Results are compared as whole combinations or whole messages, so a change in wording or
 * in the order of the parser's checks shows up here.
 */
#include "shortcuts/accelerator.hpp"

#include <gtest/gtest.h>

namespace quorva::shortcuts {
namespace {

// The token goes in as the parser saw it, spaces included, so " K" and "K" give different
// messages. Tests compare the whole text, so the wording here has to follow the parser's to the
// letter.
std::string unrecognised(std::string_view token) {
  return "Couldn't recognize \"" + std::string(token) +
         "\" as a valid key for hotkey, if you feel like it should be, please report this to "
         "https://issues.quorva.ai/desktop";
}
// Takes the whole Accelerator, not the token, since an empty token would show the user nothing.
std::string empty_token(std::string_view text) { return "Found empty token while parsing hotkey: " + std::string(text); }
// Quotes the whole input as typed, since the fault lies in the order or number of its tokens and
// not in one of them.
std::string invalid_format(std::string_view text) {
  return "Invalid hotkey format: \"" + std::string(text) +
         "\", an hotkey should have the modifiers first and only one main key, for example: \"Shift + Alt + K\"";
}

// Modifiers are gathered as a set of bits, so a repeat or a second alias adds nothing:
// "Option+Alt+Tab" sets kAlt twice and still equals kAlt. Letter case does not matter for
// modifiers or keys.
TEST(Accelerator, ParsesModifiersAndKey) {
  struct Case {
    std::string_view text;
    ModifierSet modifiers;
    KeyCode key;
  };
  // For "  Ctrl\t+\nKeyQ  " the text is cut at the plus into "  Ctrl\t" and "\nKeyQ  ", and each
  // part is trimmed before it is looked up, which leaves Ctrl and KeyQ.
  const Case cases[] = {
      {"Control+Shift+R", kControl | kShift, KeyCode::KeyR},
      {"Shift + Alt + K", kShift | kAlt, KeyCode::KeyK},
      {"shift+alt+k", kShift | kAlt, KeyCode::KeyK},
      {"  Ctrl\t+\nKeyQ  ", kControl, KeyCode::KeyQ},
      {"Shift+Shift+K", kShift, KeyCode::KeyK},
      {"Option+Alt+Tab", kAlt, KeyCode::Tab},
      // Every command-or-control alias means Super, never Control.
      {"CommandOrControl+K", kSuper, KeyCode::KeyK},
      {"CmdOrCtrl+K", kSuper, KeyCode::KeyK},
      {"CmdOrControl+K", kSuper, KeyCode::KeyK},
      {"commandorctrl+K", kSuper, KeyCode::KeyK},
      {"Cmd+Command+Super+K", kSuper, KeyCode::KeyK},
      {"Control+Alt+Shift+Super+F24", kControl | kAlt | kShift | kSuper, KeyCode::F24},
      // A lone key has no modifiers.
      {"F13", 0, KeyCode::F13},
      {"esc", 0, KeyCode::Escape},
      {"Ctrl+=", kControl, KeyCode::Equal},
      // No trimming is needed inside a token of a one-token text.
      {"PageUp", 0, KeyCode::PageUp},
      // Non-breaking and ideographic spaces are white space too.
      {"\u00A0Ctrl\u3000+ K\u2003", kControl, KeyCode::KeyK},
      // Characters whose upper case is plain ASCII: the long s and dotless i.
      {"\u017Fhift+\u0131nsert", kShift, KeyCode::Insert},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    // Stops the test here, because the next line reads the parsed value and there is none after a
    // failure. The error text is built only when the check fails.
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
    // Equality takes in the id as well as modifiers and key, so the parser has to build its result
    // the way make does.
    EXPECT_EQ(*parsed, KeyCombination::make(c.modifiers, c.key)) << c.text;
  }
}

// Runs each spelling through three routes: the bare lookup, a one-token Accelerator, and a token
// after a modifier. A name that works in one route but not in another fails here.
TEST(Accelerator, EveryKeyNameOfTheTable) {
  struct Case {
    std::string_view names;  // space-separated; '_' stands for nothing
    KeyCode key;
  };
  const Case cases[] = {
      {"` BACKQUOTE", KeyCode::Backquote},     {"\\ BACKSLASH", KeyCode::Backslash},
      {"[ BRACKETLEFT", KeyCode::BracketLeft}, {"] BRACKETRIGHT", KeyCode::BracketRight},
      {", COMMA", KeyCode::Comma},             {"= EQUAL", KeyCode::Equal},
      {"- MINUS", KeyCode::Minus},             {". PERIOD", KeyCode::Period},
      {"' QUOTE", KeyCode::Quote},             {"; SEMICOLON", KeyCode::Semicolon},
      {"/ SLASH", KeyCode::Slash},             {"0 DIGIT0 digit0", KeyCode::Digit0},
      {"9 DIGIT9", KeyCode::Digit9},           {"a A KEYA keya KeyA", KeyCode::KeyA},
      {"Z KEYZ", KeyCode::KeyZ},               {"BACKSPACE", KeyCode::Backspace},
      {"CAPSLOCK", KeyCode::CapsLock},         {"ENTER", KeyCode::Enter},
      {"SPACE", KeyCode::Space},               {"TAB", KeyCode::Tab},
      {"DELETE", KeyCode::Delete},             {"END", KeyCode::End},
      {"HOME", KeyCode::Home},                 {"INSERT", KeyCode::Insert},
      {"PAGEDOWN", KeyCode::PageDown},         {"PAGEUP", KeyCode::PageUp},
      {"PRINTSCREEN", KeyCode::PrintScreen},   {"SCROLLLOCK", KeyCode::ScrollLock},
      {"NUMLOCK", KeyCode::NumLock},           {"PAUSE PAUSEBREAK", KeyCode::Pause},
      {"ESC ESCAPE", KeyCode::Escape},         {"UP ARROWUP", KeyCode::ArrowUp},
      {"DOWN ARROWDOWN", KeyCode::ArrowDown},  {"LEFT ARROWLEFT", KeyCode::ArrowLeft},
      {"RIGHT ARROWRIGHT", KeyCode::ArrowRight}, {"F1 f1", KeyCode::F1},
      {"F12", KeyCode::F12},                   {"F24", KeyCode::F24},
      {"NUM0 NUMPAD0", KeyCode::Numpad0},      {"NUM9 NUMPAD9", KeyCode::Numpad9},
      {"NUMADD NUMPADADD NUMPLUS NUMPADPLUS", KeyCode::NumpadAdd},
      {"NUMDECIMAL NUMPADDECIMAL", KeyCode::NumpadDecimal},
      {"NUMDIVIDE NUMPADDIVIDE", KeyCode::NumpadDivide},
      {"NUMENTER NUMPADENTER", KeyCode::NumpadEnter},
      {"NUMEQUAL NUMPADEQUAL", KeyCode::NumpadEqual},
      {"NUMMULTIPLY NUMPADMULTIPLY", KeyCode::NumpadMultiply},
      {"NUMSUBTRACT NUMPADSUBTRACT", KeyCode::NumpadSubtract},
      {"VOLUMEUP AUDIOVOLUMEUP", KeyCode::AudioVolumeUp},
      {"VOLUMEDOWN AUDIOVOLUMEDOWN", KeyCode::AudioVolumeDown},
      {"VOLUMEMUTE AUDIOVOLUMEMUTE", KeyCode::AudioVolumeMute},
      {"MEDIAPLAY", KeyCode::MediaPlay},       {"MEDIAPAUSE", KeyCode::MediaPause},
      {"MEDIAPLAYPAUSE", KeyCode::MediaPlayPause}, {"MEDIASTOP", KeyCode::MediaStop},
      {"MEDIATRACKNEXT", KeyCode::MediaTrackNext},
      {"MEDIATRACKPREV MEDIATRACKPREVIOUS mediaTrackPrev", KeyCode::MediaTrackPrevious},
  };
  for (const auto& c : cases) {
    std::string_view rest = c.names;
    // Takes one name off the front per turn. "ESC ESCAPE" has its space at 3, giving "ESC" and a
    // rest of "ESCAPE"; the next search finds no space, so substr takes the whole rest and the
    // loop ends with an empty one.
    while (!rest.empty()) {
      auto space = rest.find(' ');
      auto name = rest.substr(0, space);
      rest = space == std::string_view::npos ? "" : rest.substr(space + 1);
      EXPECT_EQ(parse_key_name(name), c.key) << name;
      // A text without a plus is looked up as it stands, without trimming, so this is a different
      // path from the one after "Alt+".
      auto alone = parse_accelerator(name);
      ASSERT_TRUE(alone) << name;
      EXPECT_EQ(alone->key, c.key) << name;
      // The name is copied into a std::string because a literal and a string_view cannot be joined
      // with a plus.
      auto with_modifier = parse_accelerator("Alt+" + std::string(name));
      ASSERT_TRUE(with_modifier) << name;
      EXPECT_EQ(*with_modifier, KeyCombination::make(kAlt, c.key)) << name;
    }
  }
}

// A refusal is an empty optional, not a substitute key. "MediaTrackPrevi" lies between the two
// accepted spellings MEDIATRACKPREV and MEDIATRACKPREVIOUS, so matching on a prefix would let it
// through.
TEST(Accelerator, NamesOutsideTheTableAreRefused) {
  // Real Key Codes without a name, W3C names of keys outside the table, and near misses.
  for (std::string_view name : {"F25", "F35", "F0", "NUMPAD10", "KEY1", "DIGITA", "PLUS", "+", "MediaTrackPrevi",
                                "MediaRewind", "Help", "ContextMenu", "AltLeft", "IntlBackslash", "Numpad", "KEY",
                                "Return", "Del", "\u00DF", "\u212Aey"}) {
    EXPECT_EQ(parse_key_name(name), std::nullopt) << name;
  }
}

// Pins which complaint wins when several could apply. In "Ctrl+K+Nope" the key K has already been
// taken, so anything after it is a format error and Nope is not reported as unrecognised. "K+" has
// a key followed by nothing, and there the empty token is reported instead.
TEST(Accelerator, Errors) {
  struct Case {
    std::string_view text;
    std::string error;
  };
  // "Ctrl+Shift" uses up both tokens as modifiers and ends without a key, which is a format error.
  // A lone "Shift" takes the one-token path and is reported as an unknown key.
  const Case cases[] = {
      // A lone token is not trimmed.
      {" K", unrecognised(" K")},
      {"K ", unrecognised("K ")},
      {"", unrecognised("")},
      // A lone modifier is parsed as a key name.
      {"Shift", unrecognised("Shift")},
      {"F25", unrecognised("F25")},
      // The unrecognised token is the trimmed one.
      {"Ctrl+ Hyper +K", unrecognised("Hyper")},
      {"Ctrl+F25", unrecognised("F25")},
      {"Ctrl+Page Up", unrecognised("Page Up")},
      {"Ctrl+Plus", unrecognised("Plus")},
      {"Ctrl+K+Nope", invalid_format("Ctrl+K+Nope")},
      // Modifiers come first, and there is one key.
      {"K+Shift", invalid_format("K+Shift")},
      {"Ctrl+K+L", invalid_format("Ctrl+K+L")},
      {"Ctrl+Shift", invalid_format("Ctrl+Shift")},
      {"Shift+Shift", invalid_format("Shift+Shift")},
      // Empty tokens, wherever they are; the check comes before the key check.
      {"Ctrl++", empty_token("Ctrl++")},
      {"+", empty_token("+")},
      {"Ctrl+", empty_token("Ctrl+")},
      {"+K", empty_token("+K")},
      {"Ctrl+ \t +K", empty_token("Ctrl+ \t +K")},
      {"K+", empty_token("K+")},
      {"Ctrl+K+ ", empty_token("Ctrl+K+ ")},
  };
  for (const auto& c : cases) {
    auto parsed = parse_accelerator(c.text);
    // Needed before the error is read, since a successful result holds none.
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().message, c.error) << c.text;
  }
}

// Bytes that are not valid UTF-8 must neither match a name nor count as white space. 0xC5 starts a
// two-byte character that is cut off here, and 0xFF cannot occur in UTF-8.
TEST(Accelerator, MalformedUtf8MatchesNothing) {
  EXPECT_EQ(parse_key_name("\xC5"), std::nullopt);
  EXPECT_EQ(parse_key_name("K\xFF"), std::nullopt);
  // 0xC0 0xA0 is an overlong form of the plain space 0x20. A lax decoder would trim it and accept
  // K; here the token stays whole and comes back in the message byte for byte.
  auto parsed = parse_accelerator("Ctrl+\xC0\xA0K");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().message, unrecognised("\xC0\xA0K"));
}

}  // namespace
}  // namespace quorva::shortcuts
