// Reply shapes in physical pixels with their field order, the monitor rules,
// argument decoding and the installer-kind marker.
#include "bridge/commands/shapes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/commands/app_family.hpp"
#include "bridge/commands/arguments.hpp"

namespace quorva::bridge::commands {
namespace {

using platform::Monitor;

// Calls the helpers behind the window commands directly, without an application: conversion to
// physical pixels, JSON shapes, the choice of a monitor, argument decoding and the bundle marker.
// Monitors are plain values built in the tests, and the functions that choose one return a
// pointer, null when none fits. Shapes are compared as serialized text because field order is part
// of what is checked.
TEST(Shapes, LogicalUnitsBecomeRoundedPhysicalPixelsHeldToTheirRange) {
  EXPECT_EQ(physical_coordinate(100, 1.5), 150);
  EXPECT_EQ(physical_coordinate(-3, 1.5), -5);  // -4.5 rounds away from zero
  // 2e9 * 2 is 4e9, beyond the 32-bit signed maximum of 2147483647, so the result stops at the
  // limit instead of wrapping.
  EXPECT_EQ(physical_coordinate(2e9, 2), std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(physical_coordinate(-2e9, 2), std::numeric_limits<std::int32_t>::min());
  // NaN has no nearest integer and would pass through a plain clamp, so it is given a result of
  // its own, 0.
  EXPECT_EQ(physical_coordinate(1, std::nan("")), 0);
  EXPECT_EQ(physical_extent(-10, 1), 0u);
  EXPECT_EQ(physical_extent(3e9, 2), std::numeric_limits<std::uint32_t>::max());
  // 801 * 1.25 is 1001.25, which rounds down to 1001.
  EXPECT_EQ(physical_extent(801, 1.25), 1001u);
}

TEST(Shapes, FieldsKeepTheirOrder) {
  EXPECT_EQ(shape_text(size_shape({1280, 800}, 2)), R"({"width":2560,"height":1600})");
  EXPECT_EQ(shape_text(position_shape({-10, 20}, 1)), R"({"x":-10,"y":20})");
  // A cursor position is scaled but not rounded: 10.25 * 2 stays 20.5, and a whole value is still
  // written as a floating-point number, `6.0`.
  EXPECT_EQ(shape_text(cursor_shape({10.25, 3}, 2)), R"({"x":20.5,"y":6.0})");
  EXPECT_EQ(shape_text(webview_reference("main", "view")), R"({"window_label":"main","label":"view"})");
  const Monitor m{"HDMI-1", {{1920, 0}, {1280, 1024}}, {{1920, 24}, {1280, 1000}}, 2.0, false};
  // Every length, the work area included, is multiplied by the monitor's own scale: x 1920 becomes
  // 3840 and the work area's top edge 24 becomes 48.
  EXPECT_EQ(shape_text(monitor_shape(m)),
            R"({"name":"HDMI-1","size":{"width":2560,"height":2048},"position":{"x":3840,"y":0},)"
            R"("workArea":{"position":{"x":3840,"y":48},"size":{"width":2560,"height":2000}},"scaleFactor":2.0})");
  EXPECT_EQ(shape_text(monitor_or_null(nullptr)), "null");
  Monitor unnamed = m;
  unnamed.name.reset();
  EXPECT_TRUE(shape_text(monitor_shape(unnamed)).starts_with(R"({"name":null,"size")"));
  // A name that is not UTF-8 cannot break the reply.
  unnamed.name = std::string("bad\xff");
  // The stray byte 0xff is replaced by U+FFFD, whose UTF-8 bytes are EF BF BD, and the rest of the
  // name is kept.
  EXPECT_TRUE(shape_text(monitor_shape(unnamed)).starts_with("{\"name\":\"bad\xEF\xBF\xBD\""));
}

// Two displays side by side: a 1920x1080 one and, to its right, a 1280x800
// one at scale 1.
const std::vector<Monitor> kTwo = {
    Monitor{"left", {{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1050}}, 1.0, false},
    Monitor{"right", {{1920, 0}, {1280, 800}}, {{1920, 0}, {1280, 800}}, 1.0, false},
};

TEST(Shapes, PrimaryIsTheMarkedMonitorElseTheFirst) {
  // Comparing addresses shows that the result points into the caller's vector, so it is valid only
  // as long as that vector is.
  EXPECT_EQ(primary_monitor(kTwo), &kTwo[0]);
  auto marked = kTwo;
  marked[1].primary = true;
  EXPECT_EQ(primary_monitor(marked)->name, "right");
  EXPECT_EQ(primary_monitor({}), nullptr);
}

TEST(Shapes, MonitorFromPointFindsEachDisplayAndNothingOutside) {
  struct Case {
    double x, y;
    const char* name;  // null: no monitor
  };
  // Left and top edges belong to a monitor, right and bottom edges do not. So x 1919.9 is on the
  // left display, 1920 on the right one and 3200 on none. NaN compares false with everything and
  // finds no monitor.
  const Case cases[] = {
      {0, 0, "left"},          {1919.9, 1079.9, "left"}, {1920, 0, "right"}, {3199, 799, "right"},
      {3200, 0, nullptr},      {2000, 800, nullptr},     {-1, 0, nullptr},   {0, 1080, nullptr},
      {1e300, 1e300, nullptr}, {std::nan(""), 0, nullptr},
  };
  for (const auto& c : cases) {
    const Monitor* m = monitor_at_physical_point(kTwo, c.x, c.y);
    if (c.name) {
      ASSERT_NE(m, nullptr) << c.x << "," << c.y;
      EXPECT_EQ(m->name, c.name) << c.x << "," << c.y;
    } else {
      EXPECT_EQ(m, nullptr) << c.x << "," << c.y;
    }
  }
  // Physical coordinates: a display at scale 2 covers twice its logical extent.
  const std::vector<Monitor> scaled = {Monitor{"hidpi", {{0, 0}, {1280, 800}}, {{0, 0}, {1280, 800}}, 2.0, true}};
  // The point lies outside the logical 1280 by 800 but inside the physical 2560 by 1600. The next
  // check sits exactly on the excluded right edge.
  EXPECT_NE(monitor_at_physical_point(scaled, 2000, 1500), nullptr);
  EXPECT_EQ(monitor_at_physical_point(scaled, 2560, 0), nullptr);
}

TEST(Shapes, AWindowBelongsToTheMonitorItOverlapsMost) {
  EXPECT_EQ(monitor_of_window(kTwo, {{100, 100}, {800, 600}})->name, "left");
  // Across the edge: 420 columns on the left display against 380, then 320 against 480.
  EXPECT_EQ(monitor_of_window(kTwo, {{1500, 100}, {800, 600}})->name, "left");
  EXPECT_EQ(monitor_of_window(kTwo, {{1600, 100}, {800, 600}})->name, "right");
  EXPECT_EQ(monitor_of_window(kTwo, {{4000, 0}, {800, 600}}), nullptr);
  // A window without area overlaps nothing, so it has no monitor even though its corner lies on
  // the left display.
  EXPECT_EQ(monitor_of_window(kTwo, {{0, 0}, {0, 0}}), nullptr);
}

TEST(Shapes, TheCursorIsScaledByTheMonitorUnderIt) {
  const std::vector<Monitor> mixed = {Monitor{"a", {{0, 0}, {100, 100}}, {{0, 0}, {100, 100}}, 1.0, true},
                                      Monitor{"b", {{100, 0}, {100, 100}}, {{100, 0}, {100, 100}}, 2.0, false}};
  EXPECT_EQ(scale_at(mixed, {50, 50}), 1.0);
  // The point is in logical units, unlike in the physical lookup above: x 150 falls within the
  // second monitor's logical span of 100 to 200. A point on no monitor gets 1.0.
  EXPECT_EQ(scale_at(mixed, {150, 50}), 2.0);
  EXPECT_EQ(scale_at(mixed, {500, 50}), 1.0);
}

TEST(Arguments, LabelAndPointDecoding) {
  struct Case {
    const char* body;
    std::optional<std::string> label;
    const char* error;  // null: decodes
  };
  // Missing, null and empty labels all decode to no label, as does a body that is an array and so
  // has no keys. A value of another type is an error naming the key, the command and the type
  // found.
  const Case cases[] = {
      {R"({})", std::nullopt, nullptr},
      {R"({"label":null})", std::nullopt, nullptr},
      {R"({"label":""})", std::nullopt, nullptr},
      {R"({"label":"main"})", "main", nullptr},
      {R"([1,2])", std::nullopt, nullptr},
      {R"({"label":5})", std::nullopt, "invalid args `label` for command `title`: invalid type: integer `5`, expected a string"},
      {R"({"label":["main"]})", std::nullopt, "invalid args `label` for command `title`: invalid type: array, expected a string"},
  };
  for (const auto& c : cases) {
    protocol::Body body = nlohmann::json::parse(c.body);
    protocol::Arguments args(body, "title");
    auto label = target_label(args);
    if (c.error) {
      ASSERT_FALSE(label) << c.body;
      EXPECT_EQ(label.error().message, c.error);
    } else {
      ASSERT_TRUE(label) << c.body << ": " << label.error().message;
      EXPECT_EQ(*label, c.label) << c.body;
    }
  }
  // A raw byte payload is an error, unlike the JSON array above, which merely counts as having no
  // label.
  protocol::Body bytes = platform::Bytes{1, 2};
  EXPECT_EQ(target_label(protocol::Arguments(bytes, "title")).error().message,
            "invalid args `label` for command `title`: command title expected a value for key label but the IPC call "
            "used a bytes payload");

  protocol::Body point = nlohmann::json::parse(R"({"x":1,"y":2.5})");
  EXPECT_EQ(point_argument(protocol::Arguments(point, "monitor_from_point")), (platform::PointF{1, 2.5}));
  // Here y is missing as well, but x is decoded first and its error is the one reported.
  protocol::Body bad = nlohmann::json::parse(R"({"x":"1"})");
  EXPECT_EQ(point_argument(protocol::Arguments(bad, "monitor_from_point")).error().message,
            "invalid args `x` for command `monitor_from_point`: invalid type: string \"1\", expected a number");
  protocol::Body no_y = nlohmann::json::parse(R"({"x":1})");
  EXPECT_EQ(point_argument(protocol::Arguments(no_y, "monitor_from_point")).error().message,
            "invalid args `y` for command `monitor_from_point`: command monitor_from_point missing required key y");
}

TEST(BundleType, TheMarkerOfThisBuildIsUnsetAndKnownKindsAreRead) {
  const std::string marker = bundle_type_marker();
  // The marker carries the word `unset` after its prefix, which reads as no known kind, hence
  // nullopt below.
  EXPECT_TRUE(marker.starts_with(std::string(kBundleTypePrefix) + "unset"));
  EXPECT_EQ(bundle_type_from_marker(marker), std::nullopt);
  const std::string prefix(kBundleTypePrefix);
  // The NUL bytes after the kind are padding and are not part of the result.
  EXPECT_EQ(bundle_type_from_marker(prefix + "deb" + std::string(30, '\0')), "deb");
  EXPECT_EQ(bundle_type_from_marker(prefix + "appimage"), "appimage");
  // The kind must match in full, so `rpm2` is not taken for `rpm`; without the prefix even a known
  // kind is rejected.
  EXPECT_EQ(bundle_type_from_marker(prefix + "rpm2"), std::nullopt);
  EXPECT_EQ(bundle_type_from_marker("deb"), std::nullopt);
}

}  // namespace
}  // namespace quorva::bridge::commands
