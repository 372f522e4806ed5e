/*
 * Exercises event delivery from listening to the scripts that web views receive, and the mapping
 * of native window events to built-in ones. Listening sends a script to the page and then records
 * an id in the registry; an emit filters those ids per web view and sends a dispatch script
 * carrying the ones that pass. Tests of Events itself go through Pages, whose callbacks record or
 * refuse scripts in place of real web views. Window events take the same path once they have a
 * name, payload and delivery.
 */
#include "bridge/events/events.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "bridge/events/builtin_events.hpp"
#include "bridge/events/event_scripts.hpp"
#include "tests/fake/fake_backend.hpp"

namespace quorva::bridge::events {
namespace {

using nlohmann::json;

// Web views "main" and "other"; scripts are recorded per label, and a label in
// `broken` refuses them.
struct Pages {
  std::vector<std::string> labels = {"main", "other"};
  std::map<std::string, std::vector<std::string>> scripts;
  std::set<std::string> broken;
  // Both lambdas capture this, so a Pages must not be copied or moved: the copy's events would
  // still write into the first object. The members they use are declared above events, so they are
  // built before it and outlive it.
  Events events{[this](const std::string& label, std::string script, std::uint64_t) -> Result<void> {
                  if (broken.contains(label)) return fail("webview `" + label + "` not found");
                  scripts[label].push_back(std::move(script));
                  return {};
                },
                [this] { return labels; }};
};

TEST(Events, ListenRecordsInThePageThenInTheRegistry) {
  Pages p;
  auto first = p.events.listen("main", "greeting", EventTarget::window("main"), 77);
  auto second = p.events.listen("other", "greeting", EventTarget::any(), 78);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, 0u);
  EXPECT_EQ(*second, 1u);
  ASSERT_EQ(p.scripts["main"].size(), 1u);
  EXPECT_EQ(p.scripts["main"][0], listen_script("greeting", 0, EventTarget::window("main"), 77));
  EXPECT_NE(p.scripts["main"][0].find("{target:{\"kind\":\"Window\",\"label\":\"main\"},handlerId:77}"),
            std::string::npos);
  EXPECT_EQ(p.events.registry().ids("main", "greeting"), std::vector<std::uint32_t>{0});

  // A web view that cannot take the script records nothing; the id is used up.
  p.broken.insert("other");
  auto refused = p.events.listen("other", "late", EventTarget::any(), 1);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "webview `other` not found");
  EXPECT_TRUE(p.events.registry().ids("other", "late").empty());
  // Ids 0 and 1 went to the first two listens and the refused one took 2, which leaves 3 for this.
  EXPECT_EQ(*p.events.listen("main", "late", EventTarget::any(), 1), 3u);
}

TEST(Events, EmitSendsOneDispatchToEachWebViewListeningForTheName) {
  Pages p;
  p.labels.push_back("quiet");
  p.events.listen("main", "e", EventTarget::webview("main"), 1).value();      // id 0
  p.events.listen("main", "e", EventTarget::any(), 2).value();                // id 1
  p.events.listen("other", "e", EventTarget::window("other"), 3).value();     // id 2
  p.events.listen("quiet", "unrelated", EventTarget::any(), 4).value();       // id 3
  p.scripts.clear();

  // The target is Window main: id 0 listens as Webview main and id 2 as Window other, so both are
  // filtered out, and id 1 passes as Any. The quiet web view has no listener for `e` and gets no
  // script at all, unlike `other`, whose id list is merely empty.
  ASSERT_TRUE(p.events.emit_to(EventTarget::window("main"), "e", json{{"n", 1}}));
  // Only the "Any" listener of main passes; "other" still gets a dispatch, with no ids.
  EXPECT_EQ(p.scripts["main"], std::vector<std::string>{dispatch_script("e", R"({"n":1})", std::vector<std::uint32_t>{1})});
  EXPECT_EQ(p.scripts["other"], std::vector<std::string>{dispatch_script("e", R"({"n":1})", {})});
  EXPECT_TRUE(p.scripts["quiet"].empty());

  p.scripts.clear();
  // With no target, each listener for the name passes, and a nullptr payload is written as the
  // JSON text null.
  ASSERT_TRUE(p.events.emit("e", nullptr));
  EXPECT_EQ(p.scripts["main"][0], dispatch_script("e", "null", std::vector<std::uint32_t>{0, 1}));
  EXPECT_EQ(p.scripts["other"][0], dispatch_script("e", "null", std::vector<std::uint32_t>{2}));

  // A web view that fails stops the delivery there, and the emit answers with its error.
  p.scripts.clear();
  p.broken.insert("main");
  auto failed = p.events.emit("e", 5);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "webview `main` not found");
  EXPECT_TRUE(p.scripts["other"].empty());
}

TEST(Events, UnlistenRemovesTheIdFromEveryWebViewAndIgnoresUnknownIds) {
  Pages p;
  p.events.listen("main", "e", EventTarget::any(), 1).value();
  p.events.listen("other", "e", EventTarget::any(), 1).value();
  // Id 0 is the listener in main; no label is passed, so the name and id alone must find it. The
  // two calls after it, with an unknown id and an unknown name, must change nothing.
  p.events.unlisten("e", 0);
  p.events.unlisten("e", 99);
  p.events.unlisten("never", 0);
  EXPECT_TRUE(p.events.registry().ids("main", "e").empty());
  EXPECT_EQ(p.events.registry().ids("other", "e"), std::vector<std::uint32_t>{1});
}

TEST(EventScripts, CarryAnyNameAndPayloadAsValidLiterals) {
  // Names reach these scripts only after the name rule; the payload may hold anything.
  const std::string script = dispatch_script("x", json("a\u2028b\u2029c'\"</script>").dump(), std::vector<std::uint32_t>{4, 5});
  // dump() leaves U+2028 and U+2029 unescaped by default, and older JavaScript engines treat them
  // as line ends inside string literals, so dispatch_script has to escape them itself.
  EXPECT_EQ(script.find("\u2028"), std::string::npos);
  EXPECT_EQ(script.find("\u2029"), std::string::npos);
  EXPECT_NE(script.find("[4,5]"), std::string::npos);
  EXPECT_NE(script.find("\"__internal_unstable_listeners_function_id__\""), std::string::npos);
  // listen_script does not enforce the name rule, so a newline can get this far and must come out
  // escaped.
  const std::string listen = listen_script("a\nb", 3, EventTarget::any_label("l\u2028"), 9);
  EXPECT_EQ(listen.find('\n'), std::string::npos);
  EXPECT_EQ(listen.find("\u2028"), std::string::npos);
}

// The built-in event of each window event kind: name, payload and delivery.
TEST(BuiltinEvents, WindowEventTable) {
  using platform::WindowEvent;
  using platform::WindowEventKind;
  using Delivery = BuiltinEvent::Delivery;
  // Starts from an event with default fields, so a row sets just what it needs: ThemeChanged
  // without dark gives `light`, and DragDrop without a position gives 0, 0.
  auto with = [](WindowEventKind kind, auto&& set) {
    WindowEvent e{kind};
    set(e);
    return e;
  };
  auto none = [](WindowEvent&) {};
  struct Row {
    WindowEvent event;
    std::optional<std::string> name;
    json payload;
    Delivery delivery;
  };
  // Sizes and positions go in as logical and come out as physical pixels: 400 x 300 at the factor
  // 2.0 passed below becomes 800 x 600. ScaleFactorChanged uses the new factor in the event
  // instead, so 10 x 20 at 3 becomes 30 x 60.
  const std::vector<Row> rows = {
      {with(WindowEventKind::Resized, [](auto& e) { e.size = {400, 300}; }), "quorva://resize",
       {{"width", 800}, {"height", 600}}, Delivery::ToWindow},
      {with(WindowEventKind::Moved, [](auto& e) { e.position = {-10, 20}; }), "quorva://move",
       {{"x", -20}, {"y", 40}}, Delivery::ToWindow},
      {with(WindowEventKind::CloseRequested, none), "quorva://close-requested", nullptr, Delivery::ToWindow},
      {with(WindowEventKind::Destroyed, none), "quorva://destroyed", nullptr, Delivery::ToWindow},
      {with(WindowEventKind::Focused, none), "quorva://focus", nullptr, Delivery::ToWindow},
      {with(WindowEventKind::Blurred, none), "quorva://blur", nullptr, Delivery::ToWindow},
      {with(WindowEventKind::ScaleFactorChanged,
            [](auto& e) {
              e.scale_factor = 3;
              e.size = {10, 20};
            }),
       "quorva://scale-change", {{"scaleFactor", 3.0}, {"size", {{"width", 30}, {"height", 60}}}}, Delivery::ToWindow},
      {with(WindowEventKind::ThemeChanged, [](auto& e) { e.dark = true; }), "quorva://theme-changed", "dark",
       Delivery::ToWindow},
      {with(WindowEventKind::ThemeChanged, none), "quorva://theme-changed", "light", Delivery::ToWindow},
      {with(WindowEventKind::DragEnter,
            [](auto& e) {
              e.paths = {"/tmp/a b.txt"};
              e.position = {1, 2};
            }),
       "quorva://drag-enter", {{"paths", {"/tmp/a b.txt"}}, {"position", {{"x", 2}, {"y", 4}}}}, Delivery::ToAnyLabel},
      {with(WindowEventKind::DragOver, [](auto& e) { e.position = {5, 6}; }), "quorva://drag-over",
       {{"position", {{"x", 10}, {"y", 12}}}}, Delivery::ToAnyLabel},
      {with(WindowEventKind::DragDrop, [](auto& e) { e.paths = {"/x", "/y"}; }), "quorva://drag-drop",
       {{"paths", {"/x", "/y"}}, {"position", {{"x", 0}, {"y", 0}}}}, Delivery::ToAnyLabel},
      {with(WindowEventKind::DragLeave, none), "quorva://drag-leave", nullptr, Delivery::ToAnyLabel},
      {with(WindowEventKind::PageLoadStarted, none), std::nullopt, nullptr, Delivery::ToWindow},
      {with(WindowEventKind::WebProcessTerminated, none), std::nullopt, nullptr, Delivery::ToWindow},
  };
  for (const auto& row : rows) {
    auto got = builtin_event(row.event, 2.0);  // a scale factor of 2: physical = 2 x logical
    // Stops the test on a mismatch, since the lines below dereference both optionals. For kinds
    // without a built-in event, the row's payload and delivery are not compared.
    ASSERT_EQ(got.has_value(), row.name.has_value()) << static_cast<int>(row.event.kind);
    if (!got) continue;
    EXPECT_EQ(got->name, *row.name);
    EXPECT_EQ(got->payload, row.payload) << *row.name;
    EXPECT_EQ(got->delivery, row.delivery) << *row.name;
  }
  // The extra parentheses keep the preprocessor from splitting the braces at the comma.
  EXPECT_EQ(window_created("w").payload, (json{{"label", "w"}}));
  EXPECT_EQ(webview_created("w").delivery, Delivery::ToAll);
}

// A window whose page listens for close-requested keeps its native close; an
// "Any" listener does not count, and the event goes out either way.
TEST(BuiltinEvents, CloseRequestIsRefusedOnlyForAWindowListener) {
  fake::FakeBackend backend;
  platform::WindowSpec window_spec;
  window_spec.label = "main";
  auto* window = backend.create_window(window_spec, [](platform::Window&, platform::WindowEvent&) {}).value();

  Pages p;
  p.events.listen("main", std::string(kCloseRequested), EventTarget::any(), 1).value();
  platform::WindowEvent close{platform::WindowEventKind::CloseRequested};
  handle_window_event(p.events, *window, close);
  EXPECT_FALSE(close.prevent_close);
  EXPECT_EQ(p.scripts["main"].back(), dispatch_script(kCloseRequested, "null", std::vector<std::uint32_t>{0}));

  // What counts is the target and not where the listener lives: this one is registered by web view
  // `other` but names main, so it holds back main's close.
  p.events.listen("other", std::string(kCloseRequested), EventTarget::webview_window("main"), 2).value();
  platform::WindowEvent again{platform::WindowEventKind::CloseRequested};
  handle_window_event(p.events, *window, again);
  EXPECT_TRUE(again.prevent_close);
  EXPECT_EQ(p.scripts["other"].back(), dispatch_script(kCloseRequested, "null", std::vector<std::uint32_t>{1}));
}

}  // namespace
}  // namespace quorva::bridge::events
