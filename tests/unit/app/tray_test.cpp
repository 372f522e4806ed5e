// The tray on the fake window shell: where it comes in the Setup Step, what it
// is made of, the Tray Menu Handler and the failures that end start-up.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/tray.hpp"
#include "platform/process.hpp"
#include "src/startup.hpp"
#include "tests/fake/fake_backend.hpp"

namespace quorva {
namespace {

// Runs the real start-up against a fake window shell and judges it by what the fake records: a log
// of text lines, the open trays and the diagnostics. The constructor fills the inputs, start_shell
// hands them to start and runs a test's own steps inside the loop, and at turns a log prefix into
// a position so that order can be compared. The inputs are given away with std::move, so a test
// calls start_shell once at most. The parameterised tests at the end reuse the same fixture to
// activate menu items by id and read the log lines that follow.
class TrayStartup : public ::testing::Test {
 protected:
  TrayStartup() {
    inputs.config.start_url = "https://app.quorva.test/";
    inputs.diagnostics = [this](const std::string& line) { diagnostics.push_back(line); };
  }
  // Starts the shell; `body` acts inside the loop, which then ends with 0 unless
  // something ended it already.
  int start_shell(std::function<void(fake::FakeBackend&)> body = {}) {
    // A failed ASSERT inside body returns from body alone, so the quit below still runs and the
    // loop cannot hang on a failing test.
    fake.while_running = [body = std::move(body)](fake::FakeBackend& f) {
      if (body) body(f);
      f.loop().quit(0);
    };
    return start(fake, std::move(inputs));
  }
  // Gives the index of the first log line that starts with the prefix, or -1 when there is none.
  // In EXPECT_LT(at(a), at(b)) a missing b fails the test, because no index is below -1.
  std::ptrdiff_t at(const std::string& prefix) const {
    auto it = std::find_if(fake.log.begin(), fake.log.end(), [&](const auto& l) { return l.starts_with(prefix); });
    return it == fake.log.end() ? -1 : it - fake.log.begin();
  }

  fake::FakeBackend fake;
  StartupInputs inputs;
  std::vector<std::string> diagnostics;
};

TEST_F(TrayStartup, SetupRegistersTheSummonShortcutThenAttachesTheHandlerThenCreatesTheTray) {
  // Filled while the loop runs, because the fake's list of trays is empty again once start has
  // returned.
  platform::TraySpec seen;
  EXPECT_EQ(start_shell([&](fake::FakeBackend& f) {
              ASSERT_EQ(f.trays.size(), 1u);
              seen = f.trays[0]->tray_spec();
            }),
            0);
  EXPECT_TRUE(diagnostics.empty());
  // Rules out -1, so the later comparison with this line on the left cannot pass just because the
  // shortcut was never grabbed.
  ASSERT_GE(at("grab KeyR"), 0);
  EXPECT_LT(at("create_window main"), at("grab KeyR"));
  EXPECT_LT(at("grab KeyR"), at("set_menu_event_sink"));
  // The trailing space makes the prefix end at the whole word, with the tray id following it.
  EXPECT_LT(at("set_menu_event_sink"), at("create_tray "));

  // Id "<pid>-<counter>", the two items in order, tooltip, no title, the icon at
  // 18 and 36 pixels, every click opens the menu.
  const std::string prefix = std::to_string(platform::current_process_id()) + "-";
  EXPECT_TRUE(seen.id.starts_with(prefix)) << seen.id;
  EXPECT_EQ(fake.log[at("create_tray ")], "create_tray " + seen.id);
  ASSERT_TRUE(seen.menu);
  EXPECT_EQ(seen.menu->kind(), platform::MenuItemKind::Menu);
  ASSERT_EQ(seen.menu->children().size(), 2u);
  const auto& open = *seen.menu->children()[0];
  const auto& quit = *seen.menu->children()[1];
  EXPECT_EQ(std::make_tuple(open.id(), open.text()), std::make_tuple(std::string("open"), std::string("Open QUORVA")));
  EXPECT_EQ(std::make_tuple(quit.id(), quit.text()), std::make_tuple(std::string("quit"), std::string("Quit")));
  for (const auto* item : {&open, &quit}) {
    EXPECT_EQ(item->kind(), platform::MenuItemKind::Plain);
    EXPECT_TRUE(item->enabled());
    EXPECT_FALSE(item->accelerator());
    EXPECT_TRUE(item->children().empty());
  }
  EXPECT_EQ(seen.tooltip, "QUORVA");
  EXPECT_FALSE(seen.title);
  EXPECT_FALSE(seen.icon_as_template);
  EXPECT_TRUE(seen.menu_on_left_click);
  ASSERT_EQ(seen.icons.size(), 2u);
  EXPECT_EQ(std::tie(seen.icons[0].width, seen.icons[0].height), std::make_tuple(18u, 18u));
  EXPECT_EQ(std::tie(seen.icons[1].width, seen.icons[1].height), std::make_tuple(36u, 36u));
  // Four bytes for each pixel: 36 * 36 * 4 = 5184.
  EXPECT_EQ(seen.icons[1].rgba.size(), 36u * 36u * 4u);
  // The copies of the Default Window Icon drawn at those sizes.
  const auto icon = app::default_window_icon();
  for (const auto& image : seen.icons) {
    // The result is a pointer that may be null, so the assertion below must come before it is
    // read. The four-iterator std::equal then compares lengths as well as bytes.
    const auto* drawn = icon.drawn_at(image.width, image.height);
    ASSERT_NE(drawn, nullptr) << image.width;
    EXPECT_TRUE(std::equal(image.rgba.begin(), image.rgba.end(), drawn->rgba.begin(), drawn->rgba.end()));
  }
  // The middle of the icon is the white ring of the "Q"... or the tile: opaque either way.
  EXPECT_EQ(seen.icons[0].rgba[(9 * 18 + 9) * 4 + 3], 255);
  // The corner is outside the rounded tile: transparent.
  EXPECT_EQ(seen.icons[0].rgba[3], 0);

  // The exit handling takes the tray away and stops menu events.
  EXPECT_LT(at("loop ended"), at("remove_tray " + seen.id));
  EXPECT_GE(at("clear_menu_event_sink"), 0);
  EXPECT_TRUE(fake.trays.empty());
}

TEST_F(TrayStartup, EachTrayGetsTheNextCounterValue) {
  // Only the difference between two ids is tested, so it does not matter how many ids were taken
  // earlier in the process.
  auto first = app::next_tray_id();
  auto second = app::next_tray_id();
  // Reads the digits after the first dash: "412-7" gives 7.
  auto number = [](const std::string& id) { return std::stoull(id.substr(id.find('-') + 1)); };
  EXPECT_EQ(number(second), number(first) + 1);
}

TEST_F(TrayStartup, TrayThatCannotBeCreatedFailsTheSetup) {
  fake.fail_create_tray = "the session bus cannot be reached: no bus";
  bool ran = false;
  // The body runs inside the loop, so the flag staying false shows that the loop was never
  // entered.
  EXPECT_EQ(start_shell([&](fake::FakeBackend&) { ran = true; }), 101);
  EXPECT_EQ(diagnostics, std::vector<std::string>{"Failed to setup app: the session bus cannot be reached: no bus"});
  EXPECT_FALSE(ran);
  // The failed attempt is logged too; without that line the right side would be -1 and this would
  // fail.
  EXPECT_LT(at("grab KeyR"), at("create_tray "));
}

// Runs an App directly instead of going through start, so that the built config can have its icon
// emptied before the run. The tray creation is installed as the setup step itself.
TEST_F(TrayStartup, AMissingDefaultWindowIconStopsTheSetupBeforeAnyTray) {
  app::ConfigInputs config_inputs;
  config_inputs.start_url = "https://app.quorva.test/";
  auto config = app::build_config(std::move(config_inputs));
  ASSERT_TRUE(config);
  config->default_window_icon = {};
  app::App application(fake, [this](const std::string& line) { diagnostics.push_back(line); });
  application.set_setup(app::create_tray);
  EXPECT_EQ(application.run(std::make_shared<const app::Config>(std::move(*config)), {}), 101);
  EXPECT_EQ(diagnostics, std::vector<std::string>{"Failed to setup app: the Default Window Icon is missing"});
  EXPECT_EQ(at("create_tray "), -1);
}

// The text has another prefix than a setup failure, though the status is 101 in both cases. No
// tray line is logged either, so the menu bar comes before the tray.
TEST_F(TrayStartup, MenuBarThatCannotBeInstalledIsFatalBeforeTheLoop) {
  fake.fail_set_application_menu = "no menu today";
  EXPECT_EQ(start_shell(), 101);
  EXPECT_EQ(diagnostics, std::vector<std::string>{"error while running QUORVA: no menu today"});
  EXPECT_EQ(at("run loop"), -1);
  EXPECT_EQ(at("create_tray "), -1);
}

// The Tray Menu Handler hears every menu of the application; only the exact ids act.
struct HandlerCase {
  std::string id;
  bool summons;
  // Empty when the item must leave the loop running; 0 is a real quit request and not the same as
  // empty.
  std::optional<int> exit_status;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. The quotes make
// "quit " and the empty id readable.
void PrintTo(const HandlerCase& c, std::ostream* out) { *out << "\"" << c.id << "\""; }

class TrayMenuHandler : public TrayStartup, public ::testing::WithParamInterface<HandlerCase> {};

TEST_P(TrayMenuHandler, ActsOnExactIdsOnly) {
  std::vector<std::string> ops;
  std::optional<int> quit_status;
  start_shell([&](fake::FakeBackend& f) {
    auto* main = f.window("main");
    main->minimize();
    main->hide();
    // The log already holds the start-up lines and the minimize and hide above, so only lines from
    // this index on belong to the activated item.
    auto mark = f.log.size();
    f.activate_menu_item(GetParam().id);
    for (auto i = mark; i < f.log.size(); ++i) ops.push_back(f.log[i]);
    // Must be read here: start_shell calls quit(0) right after the body, and a later read could
    // not tell that from the "quit" item.
    quit_status = f.fake_loop().quit_status();
    if (GetParam().summons) {
      EXPECT_TRUE(main->is_visible());
      EXPECT_FALSE(main->is_minimized());
      EXPECT_TRUE(main->is_focused());
    }
  });
  const std::vector<std::string> summon = {"show main", "unminimize main", "set_focus main"};
  // The whole vector is compared, so the order show, unminimize, focus counts, and so does any
  // extra operation.
  EXPECT_EQ(ops, GetParam().summons ? summon : std::vector<std::string>{});
  EXPECT_EQ(quit_status, GetParam().exit_status);
}

// Besides the two real ids, the values are near misses: other case, a trailing space, empty and a
// digit. Test names use the index because GoogleTest does not accept names with spaces or other
// punctuation.
INSTANTIATE_TEST_SUITE_P(Ids, TrayMenuHandler,
                         ::testing::Values(HandlerCase{"open", true, std::nullopt}, HandlerCase{"quit", false, 0},
                                           HandlerCase{"Open", false, std::nullopt},
                                           HandlerCase{"quit ", false, std::nullopt},
                                           HandlerCase{"", false, std::nullopt},
                                           HandlerCase{"1", false, std::nullopt}),
                         [](const ::testing::TestParamInfo<HandlerCase>& p) { return "case" + std::to_string(p.index); });

}  // namespace
}  // namespace quorva
