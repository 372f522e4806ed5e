// Resource Tables: id draws, kinds, take and close, release of objects, the
// lookup order of close, and tables dropped with their window.
#include "bridge/resources/resource_table.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "bridge/resources/image.hpp"
#include "bridge/resources/resource_tables.hpp"

namespace quorva::bridge::resources {
namespace {

// Hands out the given ids in order.
IdSource ids(std::deque<ResourceId> sequence) {
  // The queue is shared, so copies of the returned function draw from one sequence. The tests with
  // several tables rely on this: ids follow the order of the adds, whichever table is used.
  auto shared = std::make_shared<std::deque<ResourceId>>(std::move(sequence));
  return [shared]() -> Result<ResourceId> {
    // An extra draw fails the add instead of reading from an empty queue.
    if (shared->empty()) return fail("no more ids");
    auto id = shared->front();
    shared->pop_front();
    return id;
  };
}

// A new object on each call. The tests also store it as a Menu or a Tray, since the kind is given
// to add() apart from the object.
std::shared_ptr<Image> pixel() { return std::make_shared<Image>(std::vector<std::uint8_t>{1, 2, 3, 4}, 1, 1); }

// The first add takes 7. The second draws 7 twice, finds it taken each time, and ends with 9.
TEST(ResourceTable, DrawsAgainWhileTheIdIsTaken) {
  ResourceTable table(ids({7, 7, 7, 9}));
  EXPECT_EQ(table.add(ResourceKind::Image, pixel()), 7u);
  EXPECT_EQ(table.add(ResourceKind::Image, pixel()), 9u);
  EXPECT_EQ(table.size(), 2u);
}

// The source's own text must come back unchanged, and the table must not draw forever.
TEST(ResourceTable, AFailingRandomSourceFailsTheAdd) {
  ResourceTable table([]() -> Result<ResourceId> { return fail("failed to draw a resource id: no entropy"); });
  auto added = table.add(ResourceKind::Image, pixel());
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error().message, "failed to draw a resource id: no entropy");
}

// Without a given source the table draws its ids itself.
TEST(ResourceTable, RandomIdsDiffer) {
  ResourceTable table;
  auto a = table.add(ResourceKind::Image, pixel());
  auto b = table.add(ResourceKind::Image, pixel());
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
}

// The first id is above 2147483647, the largest signed 32-bit number, so the texts below also show
// that ids are printed as unsigned.
TEST(ResourceTable, GetChecksTheKindTakeAndCloseRemove) {
  ResourceTable table(ids({4000000000u, 12}));
  auto image = pixel();
  // Watches the image without owning it. Moving `image` into the table leaves the table as its
  // only owner.
  std::weak_ptr<Image> watch = image;
  ASSERT_TRUE(table.add(ResourceKind::Image, std::move(image)));
  ASSERT_TRUE(table.add(ResourceKind::Menu, pixel()));

  EXPECT_EQ(table.get<Image>(4000000000u, ResourceKind::Image).value().get(), watch.lock().get());
  // Another kind, or an id that is not there: the same text.
  EXPECT_EQ(table.get<Image>(4000000000u, ResourceKind::Tray).error().message,
            "The resource id 4000000000 is invalid.");
  EXPECT_EQ(table.get<Image>(5, ResourceKind::Image).error().message, "The resource id 5 is invalid.");

  // take hands the object over and leaves the table without it.
  auto taken = table.take<Image>(4000000000u, ResourceKind::Image);
  ASSERT_TRUE(taken);
  EXPECT_FALSE(table.contains(4000000000u));
  EXPECT_FALSE(table.take<Image>(4000000000u, ResourceKind::Image));
  // Drops the last owner; had the table kept a reference, the watch would not expire.
  taken->reset();
  EXPECT_TRUE(watch.expired());

  // close: any kind; the second time the invalid-id text.
  EXPECT_TRUE(table.close(12));
  EXPECT_EQ(table.close(12).error().message, "The resource id 12 is invalid.");
}

// One id source feeds each table, so the adds below receive 1 to 4 in that order.
TEST(ResourceTables, CloseLooksInTheWebViewThenTheWindowThenTheApplication) {
  ResourceTables tables(ids({1, 2, 3, 4}));
  tables.open("main");
  tables.open("second");
  ASSERT_TRUE(tables.webview("main")->add(ResourceKind::Image, pixel()));   // 1
  ASSERT_TRUE(tables.window("main")->add(ResourceKind::Menu, pixel()));     // 2
  ASSERT_TRUE(tables.application().add(ResourceKind::Tray, pixel()));       // 3
  ASSERT_TRUE(tables.webview("second")->add(ResourceKind::Image, pixel()));  // 4

  // Id 4 belongs to the web view of "second", which a close from "main" does not search. It must
  // survive this refusal for the last line to succeed.
  EXPECT_EQ(tables.close("main", 4).error().message, "The resource id 4 is invalid.");
  // Each id lies one level further out: web view, window, application.
  for (ResourceId id : {1u, 2u, 3u}) EXPECT_TRUE(tables.close("main", id)) << id;
  EXPECT_EQ(tables.close("main", 3).error().message, "The resource id 3 is invalid.");
  EXPECT_TRUE(tables.close("second", 4));
}

// A label has a web view table and a window table; drop has to remove both and release what they
// hold.
TEST(ResourceTables, DroppingALabelReleasesItsObjects) {
  ResourceTables tables(ids({1, 2}));
  tables.open("main");
  auto image = pixel();
  std::weak_ptr<Image> watch = image;
  ASSERT_TRUE(tables.webview("main")->add(ResourceKind::Image, std::move(image)));
  ASSERT_TRUE(tables.window("main")->add(ResourceKind::Image, pixel()));
  tables.drop("main");
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(tables.webview("main"), nullptr);
  EXPECT_EQ(tables.window("main"), nullptr);
  // Closing under a dropped label gives the ordinary invalid-id text, although there is no table
  // left to search.
  EXPECT_EQ(tables.close("main", 1).error().message, "The resource id 1 is invalid.");
}

}  // namespace
}  // namespace quorva::bridge::resources
