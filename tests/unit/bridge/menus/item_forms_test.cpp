// The item-description decoder, the menu accelerator grammar and the system
// icon names: pure functions, checked with tables of cases.
#include "bridge/menus/item_forms.hpp"

#include <gtest/gtest.h>

#include "bridge/menus/menu_accelerator.hpp"
#include "bridge/menus/menu_icons.hpp"
#include "platform/hotkeys.hpp"

namespace quorva::bridge::menus {
namespace {

using nlohmann::json;

// Which of the six forms fits, or -1 for none.
int form_of(const json& value) {
  auto described = decode_menu_item(value);
  return described ? static_cast<int>(described->form.index()) : -1;
}
// form_of returns the index of the chosen alternative in the variant, so these names have to stay
// in the order of that variant's alternatives, counted from 0.
enum Form { kExisting, kPredefined, kCheck, kIcon, kSubmenu, kPlain };

TEST(ItemSpec, TheFirstFormThatFitsWins) {
  // Forms are tried in order, and a field of the wrong type rules out only the form that needs it.
  // So "checked": "yes" fails the check form, finds no icon or items, and ends as kPlain. The
  // result is -1 only when the plain form fails as well, as with a numeric text or a handler that
  // is not a channel reference.
  const struct {
    const char* json;
    int form;
  } cases[] = {
      {R"([7, "Check"])", kExisting},
      {R"([7, "Tray"])", -1},                     // not a menu kind
      {R"([7, "Check", 1])", -1},
      {R"({"item": "Copy"})", kPredefined},
      {R"({"item": "Copy", "text": "Copy it", "checked": true})", kPredefined},  // before check
      {R"({"item": {"About": {"name": "Q", "authors": ["a"]}}})", kPredefined},
      {R"({"item": {"About": null}})", kPredefined},
      {R"({"item": "Print", "text": "x"})", kPlain},  // unknown name: the predefined form does not fit
      {R"({"text": "a", "checked": false, "icon": "Add"})", kCheck},  // check before icon
      {R"({"text": "a", "checked": "yes"})", kPlain},                 // wrong type: not a check item
      {R"({"text": "a", "icon": "Folder", "items": []})", kIcon},      // icon before submenu
      {R"({"text": "a", "icon": {"rgba": [1,2,3,4], "width": 1, "height": 1}})", kIcon},
      {R"({"text": "a", "icon": "no/such/name.png"})", kIcon},  // a path, refused when the item is made
      {R"({"text": "a", "icon": true})", kPlain},
      {R"({"text": "a", "items": [{"text": "b"}, [3, "Menu"]]})", kSubmenu},
      {R"({"text": "a", "items": [{"nope": 1}]})", kPlain},  // a bad child spoils the submenu form only
      {R"({"text": "a", "handler": "__CHANNEL__:9", "id": "x", "enabled": false})", kPlain},
      {R"({"text": "a", "handler": "channel 9"})", -1},
      {R"({"text": "a", "enabled": "no"})", -1},
      {R"({"text": 5})", -1},
      {R"({})", -1},
      {R"("Copy")", -1},
      {R"(null)", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(form_of(json::parse(c.json)), c.form) << c.json;
}

TEST(ItemSpec, FieldsAreReadAndTheNoFormTextIsTheDecodersMessage) {
  auto described = decode_menu_item(json::parse(
      R"({"text": "Save", "id": "save", "enabled": false, "accelerator": "Ctrl+S", "handler": "__CHANNEL__:12"})"));
  ASSERT_TRUE(described);
  // std::get throws when another form was chosen, so this line also checks that an accelerator and
  // a handler leave the description in the plain form.
  const auto& plain = std::get<PlainSpec>(described->form).fields;
  EXPECT_EQ(plain.text, "Save");
  EXPECT_EQ(plain.id, "save");
  EXPECT_EQ(plain.enabled, false);
  EXPECT_EQ(plain.accelerator, "Ctrl+S");
  // The handler is kept as the bare channel number: "__CHANNEL__:12" is read as 12.
  EXPECT_EQ(plain.handler, 12u);

  auto about = decode_menu_item(json::parse(R"({"item": {"About": {"name": "Q", "shortVersion": "1", "authors": ["x", "y"]}}})"));
  ASSERT_TRUE(about);
  const auto& predefined = std::get<PredefinedSpec>(about->form);
  EXPECT_EQ(predefined.action, platform::PredefinedAction::About);
  EXPECT_EQ(predefined.about->short_version, "1");
  EXPECT_EQ(predefined.about->authors, (std::vector<std::string>{"x", "y"}));

  // No form accepts a description with only a label, and the error is the general text for all
  // forms rather than one about the unknown field.
  auto none = decode_menu_item(json::parse(R"({"label": "x"})"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, kNoFormText);
}

TEST(MenuAccelerator, TheGrammarMapsToModifiersAndKeyCodes) {
  using namespace platform;
  // Synonyms fold into one bit: Super, Cmd, Command and Meta together still give just
  // kHotKeySuper, while CmdOrCtrl gives kHotKeyControl here. Spaces around a plus and the case of
  // names do not matter. The code names a key, not a character, so Plus becomes Equal with Shift
  // added, and in "Ctrl++" the second plus is the key instead of a separator. A key without
  // modifiers gives 0.
  const struct {
    const char* text;
    std::uint32_t modifiers;
    const char* code;
  } good[] = {
      {"Ctrl+S", kHotKeyControl, "KeyS"},
      {"CmdOrCtrl+Shift+z", kHotKeyControl | kHotKeyShift, "KeyZ"},
      {"CommandOrControl+1", kHotKeyControl, "Digit1"},
      {"control + alt + Delete", kHotKeyControl | kHotKeyAlt, "Delete"},
      {"Option+Left", kHotKeyAlt, "ArrowLeft"},
      {"Super+Cmd+Command+Meta+F12", kHotKeySuper, "F12"},
      {"F24", 0, "F24"},
      {"Ctrl+Plus", kHotKeyControl | kHotKeyShift, "Equal"},
      {"Ctrl++", kHotKeyControl | kHotKeyShift, "Equal"},
      {"Ctrl+-", kHotKeyControl, "Minus"},
      {"Shift+/", kHotKeyShift, "Slash"},
      {"esc", 0, "Escape"},
  };
  for (const auto& c : good) {
    auto parsed = bridge::menus::parse_menu_accelerator(c.text);
    // Reading *parsed below needs a value, so a failed case has to stop the test here. The
    // streamed error() is evaluated only when the assertion fails, which is the one state in which
    // it may be read.
    ASSERT_TRUE(parsed) << c.text << ": " << parsed.error().message;
    EXPECT_EQ(*parsed, (MenuAccelerator{c.modifiers, c.code})) << c.text;
  }
  // The last name has to be a key and the names before it modifiers, which is why "K+Ctrl" is
  // refused for its K and "Ctrl+Shift" for having no key. F24 is accepted above, while F25 and F0
  // on either side of the range are not.
  const struct {
    const char* text;
    const char* error;
  } bad[] = {
      {"", "menu error: invalid accelerator \"\": it is empty"},
      {"Ctrl+", "menu error: invalid accelerator \"Ctrl+\": a name is missing around \"+\""},
      {"Ctrl+Shift", "menu error: invalid accelerator \"Ctrl+Shift\": it has no key"},
      {"Hyper+K", "menu error: invalid accelerator \"Hyper+K\": \"Hyper\" is not a modifier"},
      {"K+Ctrl", "menu error: invalid accelerator \"K+Ctrl\": \"K\" is not a modifier"},
      {"Ctrl+F25", "menu error: invalid accelerator \"Ctrl+F25\": \"F25\" is not a key"},
      {"Ctrl+F0", "menu error: invalid accelerator \"Ctrl+F0\": \"F0\" is not a key"},
      {"Ctrl+KK", "menu error: invalid accelerator \"Ctrl+KK\": \"KK\" is not a key"},
  };
  for (const auto& c : bad) {
    auto parsed = bridge::menus::parse_menu_accelerator(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().message, c.error);
  }
}

TEST(MenuIcons, SystemNamesMapToThemeNamesWhereTheThemeHasOne) {
  // A null theme marks a name that is known but has no counterpart in the theme. Such a name
  // passes the first check and fails the second, which keeps it apart from an unknown name.
  const struct {
    const char* system;
    const char* theme;  // null: no icon
  } cases[] = {
      {"Add", "list-add"},         {"Folder", "folder"},          {"Home", "user-home"},
      {"GoLeft", "go-previous"},   {"GoRight", "go-next"},        {"Refresh", "view-refresh"},
      {"Remove", "list-remove"},   {"TrashEmpty", "user-trash"},  {"TrashFull", "user-trash-full"},
      {"Info", "dialog-information"}, {"Caution", "dialog-warning"}, {"Computer", "computer"},
      {"Network", "network-workgroup"}, {"LockLocked", "changes-prevent"}, {"LockUnlocked", "changes-allow"},
      {"MobileMe", nullptr},       {"SmartBadge", nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(is_system_icon_name(c.system)) << c.system;
    auto theme = theme_icon_name(c.system);
    if (c.theme) EXPECT_EQ(theme, std::optional<std::string_view>(c.theme)) << c.system;
    else EXPECT_FALSE(theme) << c.system;
  }
  // Matching is case-sensitive, and the mapping runs one way: a theme name is not accepted as a
  // system name.
  EXPECT_FALSE(is_system_icon_name("add"));
  EXPECT_FALSE(theme_icon_name("list-add"));
}

}  // namespace
}  // namespace quorva::bridge::menus
