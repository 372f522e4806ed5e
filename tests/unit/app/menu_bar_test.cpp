// The default menu bar: its menus and items in order, with their actions and
// keys, and ids from the process-wide counter that never meet the tray's.
#include <gtest/gtest.h>

#include <set>

#include "app/menu_bar.hpp"
#include "platform/hotkeys.hpp"

namespace quorva::app {
namespace {

using platform::MenuItem;
using platform::MenuItemKind;
using A = platform::PredefinedAction;

// Builds the default menu bar from a small configuration and compares it with a table written out
// here. row_of reduces each built item to a Row, so text, action and key are compared in one step.
// A second test walks the same tree with collect_ids and looks only at the ids. These come from a
// counter shared by the whole process, so they are compared with each other and never with fixed
// numbers.
constexpr std::uint32_t kCtrl = platform::kHotKeyControl;
constexpr std::uint32_t kShift = platform::kHotKeyShift;

// The common form of an expected and a built item. An empty action or key means the item has none.
struct Row {
  std::string text;  // as stored; "-" is a separator
  std::optional<A> action;
  std::optional<platform::MenuAccelerator> key;
};

// What a row of the built menu says, in the same form.
Row row_of(const MenuItem& item) {
  // Separators are reduced to "-", so whatever text or key the built item stores does not affect
  // the comparison.
  if (item.action() == A::Separator) return {"-", A::Separator, {}};
  return {item.text(), item.action(), item.accelerator()};
}

// Needed to compare vectors of rows. Two empty optionals are equal, while an empty one never
// equals a set one, so a missing key is noticed.
bool operator==(const Row& a, const Row& b) {
  return a.text == b.text && a.action == b.action && a.key == b.key;
}
// GoogleTest finds this by its name and argument type and uses it in failure messages in place of
// raw bytes. It prints the text and key but not the action.
void PrintTo(const Row& r, std::ostream* out) {
  *out << r.text << (r.key ? " " + std::to_string(r.key->modifiers) + "+" + r.key->code : "");
}

// Sets only the start address. The version "1.0.0" expected in the About data therefore comes from
// the default inputs.
Config test_config() {
  ConfigInputs inputs;
  inputs.start_url = "https://app.quorva.test/";
  return *build_config(std::move(inputs));
}

TEST(DefaultMenuBar, HasTheSixMenusWithTheirItemsInOrder) {
  Config config = test_config();
  auto bar = build_default_menu_bar(config);
  ASSERT_EQ(bar->kind(), MenuItemKind::Menu);
  const std::vector<std::pair<std::string, std::vector<Row>>> expected = {
      {"QUORVA",
       {{"About QUORVA", A::About, {}},
        {"-", A::Separator, {}},
        {"Hide QUORVA", A::Hide, {{kCtrl, "KeyH"}}},
        {"-", A::Separator, {}},
        {"Quit QUORVA", A::Quit, {{kCtrl, "KeyQ"}}}}},
      {"File", {{"C&lose Window", A::CloseWindow, {{kCtrl, "KeyW"}}}}},
      {"Edit",
       {{"Undo", A::Undo, {{kCtrl, "KeyZ"}}},
        {"Redo", A::Redo, {{kCtrl | kShift, "KeyZ"}}},
        {"-", A::Separator, {}},
        {"Cu&t", A::Cut, {{kCtrl, "KeyX"}}},
        {"&Copy", A::Copy, {{kCtrl, "KeyC"}}},
        {"&Paste", A::Paste, {{kCtrl, "KeyV"}}},
        {"Select &All", A::SelectAll, {{kCtrl, "KeyA"}}}}},
      {"View", {{"Toggle Full Screen", A::Fullscreen, {{0, "F11"}}}}},
      {"Window",
       {{"&Minimize", A::Minimize, {{kCtrl, "KeyM"}}},
        {"Zoom", A::Maximize, {}},
        {"-", A::Separator, {}},
        {"C&lose Window", A::CloseWindow, {{kCtrl, "KeyW"}}}}},
      {"Help", {}},
  };
  // Must stop the test on a mismatch, because the loop uses one index for both lists.
  ASSERT_EQ(bar->children().size(), expected.size());
  for (std::size_t m = 0; m < expected.size(); ++m) {
    const auto& menu = *bar->children()[m];
    EXPECT_EQ(menu.kind(), MenuItemKind::Submenu);
    EXPECT_TRUE(menu.enabled());
    EXPECT_EQ(menu.text(), expected[m].first);
    std::vector<Row> rows;
    for (const auto& item : menu.children()) rows.push_back(row_of(*item));
    EXPECT_EQ(rows, expected[m].second) << menu.text();
  }
  // Row holds no role, so the roles of Window (index 4) and Help (index 5) are checked separately.
  EXPECT_EQ(bar->children()[4]->role(), platform::MenuRole::Window);
  EXPECT_EQ(bar->children()[5]->role(), platform::MenuRole::Help);

  // A reference into the menu tree, valid only while bar is alive.
  const auto& about = bar->children()[0]->children()[0]->about();
  EXPECT_EQ(about.name, "QUORVA");
  EXPECT_EQ(about.version, "1.0.0");
  ASSERT_TRUE(about.icon);
  EXPECT_EQ(std::tie(about.icon->width, about.icon->height), std::tie(config.default_window_icon.width,
                                                                        config.default_window_icon.height));
  // The configuration's own pixels, not a copy of them.
  EXPECT_EQ(about.icon->rgba.data(), config.default_window_icon.rgba.data());
  EXPECT_EQ(about.icon->rgba.size(), config.default_window_icon.rgba.size());
  EXPECT_FALSE(about.license);
  EXPECT_FALSE(about.credits);
  EXPECT_TRUE(about.authors.empty());
}

// Collects a parent's id before those of its children. That is not the order of creation, since
// the bar is first in this list but made last.
void collect_ids(const MenuItem& item, std::vector<std::string>& ids) {
  ids.push_back(item.id());
  for (const auto& child : item.children()) collect_ids(*child, ids);
}

TEST(DefaultMenuBar, IdsAreFreshDecimalCounterValuesInBuildingOrder) {
  Config config = test_config();
  auto bar = build_default_menu_bar(config);
  std::vector<std::string> ids;
  collect_ids(*bar, ids);
  std::set<std::string> unique(ids.begin(), ids.end());
  // A repeated id would make the set smaller than the list.
  EXPECT_EQ(unique.size(), ids.size());
  for (const auto& id : ids) {
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << id;
  }
  // The Window menu's items are made first, the menu bar itself last.
  auto number = [](const std::string& id) { return std::stoull(id); };
  const auto& window_menu = *bar->children()[4];
  // Compared as numbers, because as text "10" would sort before "9".
  EXPECT_LT(number(window_menu.children()[0]->id()), number(bar->children()[0]->children()[0]->id()));
  EXPECT_LT(number(bar->children()[3]->id()), number(bar->id()));
  // A second bar never reuses an id.
  auto again = build_default_menu_bar(config);
  std::vector<std::string> more;
  collect_ids(*again, more);
  // The first bar's ids must not return even though both bars come from the same configuration.
  for (const auto& id : more) EXPECT_FALSE(unique.contains(id)) << id;
}

}  // namespace
}  // namespace quorva::app
