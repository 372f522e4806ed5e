// Menus as data and the pixel helpers the tray uses.
#include <gtest/gtest.h>

#include "platform/image.hpp"
#include "platform/menu.hpp"

#include <array>

namespace quorva::platform {
namespace {

// Drives menu items through their setters and child edits, then checks what observers hear and
// what the item holds afterwards. An observer is registered with observe(), which returns the
// token that unobserve() needs to stop it. The remaining tests feed the label and pixel helpers
// small inputs whose results can be worked out by hand, with images held as four bytes per pixel
// in red, green, blue, alpha order.
TEST(MenuItem, TellsItsObserversOfEachChange) {
  auto item = MenuItem::check("c", "&Check", false);
  std::vector<MenuChange> heard;
  auto token = item->observe([&](MenuItem&, MenuChange change) { heard.push_back(change); });
  item->set_text("Other");
  item->set_enabled(false);
  item->set_checked(true);
  item->set_accelerator(MenuAccelerator{1u << 1, "KeyK"});
  item->set_image(Image{1, 1, {1, 2, 3, 4}});
  item->append(MenuItem::plain("p", "P"));
  EXPECT_EQ(heard, (std::vector<MenuChange>{MenuChange::Text, MenuChange::Enabled, MenuChange::Checked,
                                            MenuChange::Accelerator, MenuChange::Icon, MenuChange::Children}));
  EXPECT_EQ(item->text(), "Other");
  EXPECT_FALSE(item->enabled());
  EXPECT_TRUE(item->checked());
  item->unobserve(token);
  item->set_text("again");
  EXPECT_EQ(heard.size(), 6u);
}

TEST(MenuItem, InsertsAndRemovesChildrenByPosition) {
  auto menu = MenuItem::menu("m");
  menu->append(MenuItem::plain("b", "B"));
  menu->insert(0, MenuItem::plain("a", "A"));
  // A position past the end, 99 in a list of two, appends instead of failing.
  menu->insert(99, MenuItem::plain("c", "C"));
  std::vector<std::string> ids;
  for (auto& c : menu->children()) ids.push_back(c->id());
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(menu->remove_at(1)->id(), "b");
  // Removing past the end gives null and leaves the children as they are.
  EXPECT_EQ(menu->remove_at(5), nullptr);
  EXPECT_EQ(menu->children().size(), 2u);
}

TEST(MenuItem, AnObserverThatRemovesAnotherStopsIt) {
  auto item = MenuItem::plain("x", "X");
  int second_calls = 0;
  std::uint64_t second = 0;
  // The lambda reads second by reference, because that token exists only after the next line.
  // set_text() then calls this observer first, and the one it removes must be skipped within that
  // same round.
  item->observe([&](MenuItem& i, MenuChange) { i.unobserve(second); });
  second = item->observe([&](MenuItem&, MenuChange) { ++second_calls; });
  item->set_text("Y");
  EXPECT_EQ(second_calls, 0);
}

TEST(MenuDisplayText, DropsMnemonicMarks) {
  EXPECT_EQ(menu_display_text("C&lose Window"), "Close Window");
  EXPECT_EQ(menu_display_text("Select &All"), "Select All");
  // A doubled mark stands for one literal ampersand; a single one at the end has nothing to mark
  // and is dropped.
  EXPECT_EQ(menu_display_text("Salt && Pepper"), "Salt & Pepper");
  EXPECT_EQ(menu_display_text("Trailing&"), "Trailing");
}

Image solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> px) {
  Image image{w, h, {}};
  for (std::uint32_t i = 0; i < w * h; ++i) image.rgba.insert(image.rgba.end(), px.begin(), px.end());
  return image;
}

TEST(ScaleImage, AveragesTheCoveredPixels) {
  // Left half opaque red, right half transparent: the 1x1 result is red at half alpha.
  Image two{2, 1, {255, 0, 0, 255, 0, 0, 0, 0}};
  // Colour is weighted by alpha: red is (255*255 + 0*0) / 255 = 255, where a plain mean would
  // darken it to 128. Alpha itself is the plain mean, 127.5, rounded up to 128.
  EXPECT_EQ(scale_image(two, 1, 1).rgba, (std::vector<std::uint8_t>{255, 0, 0, 128}));
  // A uniform picture stays uniform at any size, up or down.
  for (auto [w, h] : {std::pair{18u, 18u}, {36u, 36u}, {7u, 3u}, {600u, 600u}}) {
    Image out = scale_image(solid(512, 512, {10, 20, 30, 255}), w, h);
    ASSERT_EQ(out.rgba.size(), std::size_t{w} * h * 4);
    EXPECT_EQ(out, solid(w, h, {10, 20, 30, 255})) << w << "x" << h;
  }
  // A source shorter than its size claims gives a blank image, not a read past its end.
  EXPECT_EQ(scale_image(Image{4, 4, {1, 2, 3}}, 2, 2), solid(2, 2, {0, 0, 0, 0}));
}

TEST(Argb32NetworkOrder, PutsAlphaFirstThenRedGreenBlue) {
  Image image{2, 1, {0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB, 0xCC, 0xDD}};
  EXPECT_EQ(argb32_network_order(image), (std::vector<std::uint8_t>{0x44, 0x11, 0x22, 0x33, 0xDD, 0xAA, 0xBB, 0xCC}));
}

}  // namespace
}  // namespace quorva::platform
