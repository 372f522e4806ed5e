// The Built-in Configuration: the Window Record's keys and defaults, the Main
// Window's record, identity, package information, icon and Asset Table.
#include <gtest/gtest.h>

#include <set>

#include "app/app.hpp"
#include "app/config/config.hpp"
#include "app/config/semver.hpp"
#include "app/config/window_record.hpp"
#include "tests/fake/fake_backend.hpp"

namespace quorva::app {
namespace {

using nlohmann::json;

// Checks the configuration layer from outside. JSON goes through window_record_from_json and
// addresses through parse_window_url and window_load_address, while build_config joins a start
// address, a version and an Asset Table with the identity, package data and icon. Most tests call
// one of these and compare the result with literals, so a changed default must be changed here
// too. The parsers return a result that tests false on bad input, so tests assert on it before
// reading the value. One asset test goes further and runs an App on the fake backend, making its
// requests while the app is running.
TEST(WindowRecord, HasSixtyOneDistinctKeysAndAcceptsEachOfThem) {
  // The set drops repeats, so a key listed twice is counted once. Adding a key to the record means
  // raising this number.
  std::set<std::string_view> keys(kWindowRecordKeys.begin(), kWindowRecordKeys.end());
  EXPECT_EQ(keys.size(), 61u);
  // Every key is known to the reader (a wrong type is an error, an unknown key another).
  for (auto key : kWindowRecordKeys) {
    // The array [1, 2] is a value each key must refuse, even one that takes an array, such as
    // dataStoreIdentifier. The reader therefore has to recognise the name first and then fail on
    // the value.
    auto r = window_record_from_json(json{{std::string(key), json::array({1, 2})}});
    ASSERT_FALSE(r) << key;
    EXPECT_EQ(r.error().message.find("unknown key"), std::string::npos) << key << ": " << r.error().message;
  }
  auto unknown = window_record_from_json(json{{"colour", "red"}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "window record: unknown key \"colour\"");
}

TEST(WindowRecord, AbsentKeysTakeTheirDefaults) {
  auto r = window_record_from_json(json::object());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->label, "main");
  EXPECT_TRUE(r->create);
  // Stops the test if the address is not an app path, since the next line reads app_path().
  ASSERT_TRUE(r->url.is_app());
  EXPECT_EQ(r->url.app_path(), "index.html");
  EXPECT_EQ(r->width, 800);
  EXPECT_EQ(r->height, 600);
  // Joined with ||, a single limit or position that is set by default fails the whole line.
  EXPECT_FALSE(r->min_width || r->min_height || r->max_width || r->max_height || r->x || r->y);
  EXPECT_FALSE(r->title);
  EXPECT_TRUE(r->resizable && r->maximizable && r->minimizable && r->closable && r->focus && r->focusable);
  EXPECT_TRUE(r->visible && r->decorations && r->shadow && r->drag_drop_enabled && r->allow_link_preview);
  EXPECT_TRUE(r->general_autofill_enabled);
  EXPECT_FALSE(r->center || r->fullscreen || r->transparent || r->maximized || r->always_on_top);
  EXPECT_FALSE(r->incognito || r->zoom_hotkeys_enabled || r->use_https_scheme || r->javascript_disabled);
  EXPECT_FALSE(r->theme);
  EXPECT_EQ(r->title_bar_style, TitleBarStyle::Visible);
  EXPECT_EQ(r->scroll_bar_style, ScrollBarStyle::Default);
  EXPECT_FALSE(r->devtools);
}

// The enumerated keys treat an unlisted text in two ways. theme and titleBarStyle ignore case and
// fall back, so "sepia" gives Light and "other" gives Visible, while scrollBarStyle and
// backgroundThrottling refuse the whole record.
TEST(WindowRecord, EnumeratedTextsFollowTheirRules) {
  struct Case {
    json value;
    std::optional<Theme> theme;
  };
  for (const auto& [text, expected] : std::vector<std::pair<std::string, Theme>>{
           {"dark", Theme::Dark}, {"DARK", Theme::Dark}, {"Dark", Theme::Dark}, {"light", Theme::Light},
           {"sepia", Theme::Light}}) {
    auto r = window_record_from_json(json{{"theme", text}});
    ASSERT_TRUE(r) << text;
    // theme is optional, and an empty optional never equals a value, so this also proves that the
    // key was stored.
    EXPECT_EQ(r->theme, expected) << text;
  }
  for (const auto& [text, expected] : std::vector<std::pair<std::string, TitleBarStyle>>{
           {"Overlay", TitleBarStyle::Overlay}, {"TRANSPARENT", TitleBarStyle::Transparent},
           {"visible", TitleBarStyle::Visible}, {"other", TitleBarStyle::Visible}}) {
    auto r = window_record_from_json(json{{"titleBarStyle", text}});
    ASSERT_TRUE(r) << text;
    EXPECT_EQ(r->title_bar_style, expected) << text;
  }
  EXPECT_FALSE(window_record_from_json(json{{"scrollBarStyle", "fancy"}}));
  EXPECT_FALSE(window_record_from_json(json{{"backgroundThrottling", "sometimes"}}));
  // Refused although it is an array of numbers, so the reader checks more than the type of the
  // elements.
  EXPECT_FALSE(window_record_from_json(json{{"dataStoreIdentifier", json::array({1, 2, 3})}}));
  // The accepted counterpart to the key test: preventOverflow takes an object with width and
  // height but refuses an array.
  EXPECT_TRUE(window_record_from_json(json{{"preventOverflow", json{{"width", 4}, {"height", 5}}}}));
}

// A text that is no absolute address becomes a path without its leading slash, so "/app/page.html"
// gives "app/page.html" and an empty text gives "index.html". In "a/b:c.html" the colon follows a
// slash, so what stands before it cannot be a scheme and the text stays a path.
TEST(WindowUrl, AbsoluteAddressesAreExternalAndTheRestArePathsInTheAssetTable) {
  auto external = parse_window_url("https://app.quorva.ai/");
  ASSERT_TRUE(external);
  EXPECT_FALSE(external->is_app());
  EXPECT_EQ(window_load_address(*external), "https://app.quorva.ai/");
  for (const auto& [text, path] : std::vector<std::pair<std::string, std::string>>{
           {"index.html", "index.html"}, {"/app/page.html", "app/page.html"}, {"", "index.html"},
           {"a/b:c.html", "a/b:c.html"}}) {
    auto local = parse_window_url(text);
    ASSERT_TRUE(local) << text;
    ASSERT_TRUE(local->is_app()) << text;
    EXPECT_EQ(local->app_path(), path);
  }
  EXPECT_EQ(window_load_address(*parse_window_url("index.html")), "quorva://localhost/index.html");
  // The space makes the host invalid. The text must be refused, not taken for a path in the Asset
  // Table.
  EXPECT_FALSE(parse_window_url("https://exa mple.com/"));
}

TEST(BuiltInConfiguration, HoldsTheShellsIdentityAndMainWindow) {
  // The braces give the start address, the version and the Asset Table, in that order; the table
  // is empty here.
  auto config = build_config({"https://app.quorva.ai/", "1.0.0", {}});
  ASSERT_TRUE(config);
  EXPECT_EQ(config->identity.product_name, "QUORVA");
  EXPECT_EQ(config->identity.version, "1.0.0");
  EXPECT_EQ(config->identity.identifier, "ai.quorva.app");
  EXPECT_EQ(config->package.name, "QUORVA");
  // The two empty strings are the pre-release and build parts.
  EXPECT_EQ(config->package.version, (SemVer{1, 0, 0, "", ""}));
  EXPECT_EQ(config->package.description, "QUORVA desktop");
  EXPECT_EQ(config->package.crate_name, "quorva-desktop");
  EXPECT_EQ(config->package.authors, "");
  EXPECT_EQ(config->bundle.icons, (std::vector<std::string>{"icons/icon.png", "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_TRUE(config->service_settings.empty());
  EXPECT_TRUE(config->assets.empty());
  EXPECT_FALSE(config->build.dev_url || config->build.frontend_dist);

  ASSERT_EQ(config->windows.size(), 1u);
  const WindowRecord* main = config->window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(config->window("other"), nullptr);
  // It differs from a default record only in url, title, width, height, minWidth and minHeight.
  WindowRecord expected = *window_record_from_json(json::object());
  expected.url = *parse_window_url("https://app.quorva.ai/");
  expected.title = "QUORVA";
  expected.width = 1280;
  expected.height = 800;
  expected.min_width = 900;
  expected.min_height = 600;
  // Both records go through the same conversion, so address, title and sizes are compared in the
  // form a window is created from. The flags further down are compared on the records themselves.
  auto window_spec = window_spec_from_record(*main);
  auto expected_spec = window_spec_from_record(expected);
  EXPECT_EQ(window_spec.url, expected_spec.url);
  EXPECT_EQ(window_spec.title, "QUORVA");
  // The maximum sizes were not changed on the expected record, so here they are compared at their
  // defaults.
  EXPECT_EQ(std::tie(window_spec.width, window_spec.height, window_spec.min_width, window_spec.min_height, window_spec.max_width, window_spec.max_height),
            std::tie(expected_spec.width, expected_spec.height, expected_spec.min_width, expected_spec.min_height,
                     expected_spec.max_width, expected_spec.max_height));
  EXPECT_EQ(std::tie(main->resizable, main->visible, main->focus, main->center, main->decorations, main->fullscreen),
            std::tie(expected.resizable, expected.visible, expected.focus, expected.center, expected.decorations,
                     expected.fullscreen));
}

TEST(DefaultWindowIcon, IsFiveHundredTwelveSquareWithTransparentCornersAndIsNotCopied) {
  auto icon = default_window_icon();
  EXPECT_EQ(icon.width, 512u);
  EXPECT_EQ(icon.height, 512u);
  // 512 * 512 * 4 bytes. It is asserted because the corner (511, 511) reads the very last byte, at
  // index 1,048,575.
  ASSERT_EQ(icon.rgba.size(), 1'048'576u);
  // Four bytes per pixel, row by row, with alpha as the fourth. For (511, 0) the index is 511 * 4
  // + 3 = 2047.
  auto alpha = [&](std::size_t x, std::size_t y) { return icon.rgba[(y * 512 + x) * 4 + 3]; };
  for (auto [x, y] : std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}, {511, 0}, {0, 511}, {511, 511}})
    EXPECT_EQ(alpha(x, y), 0) << x << "," << y;
  EXPECT_EQ(alpha(256, 256), 255);
  auto config = build_config({"https://app.quorva.ai/", "1.0.0", {}});
  ASSERT_TRUE(config);
  // Equal addresses show that the configuration refers to the same pixels; a copy would lie
  // elsewhere.
  EXPECT_EQ(config->default_window_icon.rgba.data(), icon.rgba.data());
}

TEST(DefaultWindowIcon, IsDrawnAtEveryDesktopSizeWithoutCopies) {
  auto icon = default_window_icon();
  std::vector<std::uint32_t> sizes;
  for (const auto& drawn : icon.drawn) {
    sizes.push_back(drawn.size);
    // Guards the two reads below. At size 16 there must be 1024 bytes, and the middle pixel's
    // alpha is at (8 * 16 + 8) * 4 + 3 = 547.
    ASSERT_EQ(drawn.rgba.size(), std::size_t{drawn.size} * drawn.size * 4) << drawn.size;
    // Transparent outside the rounded tile, opaque in the middle, as at full size.
    EXPECT_EQ(drawn.rgba[3], 0) << drawn.size;
    EXPECT_EQ(drawn.rgba[((drawn.size / 2) * drawn.size + drawn.size / 2) * 4 + 3], 255) << drawn.size;
  }
  // Compared in order, so a new size must be entered here at the place where the icon lists it.
  EXPECT_EQ(sizes, (std::vector<std::uint32_t>{16, 18, 24, 32, 36, 48, 64, 128, 256}));
  ASSERT_NE(icon.drawn_at(36, 36), nullptr);
  EXPECT_EQ(icon.drawn_at(36, 36)->size, 36u);
  EXPECT_EQ(icon.drawn_at(36, 18), nullptr);
  // Only an exact square match counts: 20 lies between the drawn sizes 18 and 24 but is not
  // rounded to either.
  EXPECT_EQ(icon.drawn_at(20, 20), nullptr);
  // A second call reads the same compiled-in pixels.
  EXPECT_EQ(default_window_icon().drawn_at(16, 16)->rgba.data(), icon.drawn_at(16, 16)->rgba.data());
}

TEST(IconRenditions, ReadsWholeRecordsAndStopsAtTheFirstBrokenOne) {
  // Builds one record: the size as four bytes, lowest first, then filler pixels. The pixel count
  // is passed separately so that a case can make it disagree with the size. Size 2 needs 2 * 2 * 4
  // = 16 bytes and size 3 needs 36.
  auto record = [](std::uint32_t size, std::size_t pixel_bytes) {
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                                  static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
    out.resize(4 + pixel_bytes, 0x7f);
    return out;
  };
  auto join = [](std::vector<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
    // The sizes that must still be read, which are those before the first broken record.
    std::vector<std::uint32_t> sizes;
  };
  // In the zero-size case a whole record follows the broken one and still nothing is expected: the
  // reader stops there and does not skip ahead. The cut-short cases keep the good record that came
  // before.
  const Case cases[] = {
      {"empty", {}, {}},
      {"two whole records", join({record(2, 16), record(3, 36)}), {2, 3}},
      {"pixels cut short", join({record(2, 16), record(3, 35)}), {2}},
      {"a size cut short", join({record(2, 16), {3, 0}}), {2}},
      {"a zero size", join({record(0, 0), record(2, 16)}), {}},
      {"a size beyond any icon", join({record(70000, 64)}), {}},
  };
  for (const auto& c : cases) {
    auto renditions = read_icon_renditions(c.data);
    std::vector<std::uint32_t> sizes;
    for (const auto& r : renditions) {
      sizes.push_back(r.size);
      EXPECT_EQ(r.rgba.size(), std::size_t{r.size} * r.size * 4) << c.what;
    }
    EXPECT_EQ(sizes, c.sizes) << c.what;
  }
}

TEST(SemVer, ParsesTheStandardFormAndRefusesTheRest) {
  auto v = parse_semver("1.2.3-rc.1+build.5");
  ASSERT_TRUE(v);
  EXPECT_EQ(*v, (SemVer{1, 2, 3, "rc.1", "build.5"}));
  EXPECT_EQ(v->to_string(), "1.2.3-rc.1+build.5");
  // A lone zero is a valid number, as in "0.0.0" and the pre-release "0.3.7".
  for (const char* good : {"0.0.0", "1.0.0", "10.20.30", "1.0.0-alpha", "1.0.0-0.3.7", "1.0.0+20130313144700"})
    EXPECT_TRUE(parse_semver(good)) << good;
  // Covers missing and surplus parts, leading zeros (also in a numeric pre-release), empty
  // identifiers, a prefix or space in front, and characters outside ASCII.
  for (const char* bad : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.00.0", "v1.0.0", "1.0.0-", "1.0.0-01", "1.0.0+",
                          "1.0.0-a..b", "1.0.x", " 1.0.0", "1.0.0-é"})
    EXPECT_FALSE(parse_semver(bad)) << bad;
}

TEST(AssetTable, ServesItsFilesAtTheAppProtocolAddressAndNothingElse) {
  // Static, so the bytes outlive any table that refers to them. A brace list adds no terminating
  // zero, so the body is exactly three bytes.
  static const std::uint8_t page[] = {'<', 'p', '>'};
  fake::FakeBackend fake;
  App app(fake, [](const std::string&) {});
  auto config = build_config({"index.html", "1.0.0", AssetTable({{"index.html", "text/html", page}})});
  ASSERT_TRUE(config);
  // Must be set before run, which calls it once the main window exists. Capturing locals by
  // reference works because run returns within this scope.
  fake.while_running = [&](fake::FakeBackend& f) {
    // The query is not part of the lookup: "index.html?x=1" finds "index.html".
    auto hit = f.request("quorva", "main", {"GET", "quorva://localhost/index.html?x=1", {}, {}, {}});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->status, 200);
    EXPECT_EQ(hit->body, platform::Bytes(std::begin(page), std::end(page)));
    EXPECT_EQ(hit->headers, (platform::Headers{{"content-type", "text/html"}}));
    for (const char* missing : {"quorva://localhost/other.html", "quorva://localhost/../index.htm"}) {
      auto miss = f.request("quorva", "main", {"GET", missing, {}, {}, {}});
      // A path that is not in the table still gets an answer, with status 404, and not an empty
      // result.
      ASSERT_TRUE(miss);
      EXPECT_EQ(miss->status, 404) << missing;
    }
  };
  // The configuration is moved into the shared pointer, so config must not be read after this
  // line.
  app.run(std::make_shared<const Config>(std::move(*config)), {});
  EXPECT_EQ(fake.window("main")->window_spec().url, "quorva://localhost/index.html");
}

TEST(AssetTable, TheProductionTableIsEmpty) {
  auto config = build_config({"https://app.quorva.ai/", "1.0.0", {}});
  ASSERT_TRUE(config);
  EXPECT_FALSE(config->assets.find("index.html"));
  EXPECT_FALSE(config->assets.find("/"));
}

}  // namespace
}  // namespace quorva::app
