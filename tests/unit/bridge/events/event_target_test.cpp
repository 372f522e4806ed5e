/*
 * Checks how a JSON Event Target becomes a typed value, and how an emit picks its listeners by
 * such values. The first table decodes JSON into targets or exact error texts, then sends each
 * accepted target through to_json and back. The second crosses a fixed list of listener targets
 * with emit filters through passes() and compares the names that get through.
 */
#include "bridge/events/event_target.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorva::bridge::events {
namespace {

using nlohmann::json;

TEST(EventTarget, DecodesEachKindAndRefusesOtherShapes) {
  struct Case {
    json input;
    // An empty target marks a row that must be refused; only then is error compared, so accepted
    // rows leave it blank.
    std::optional<EventTarget> target;
    std::string error;
  };
  // Kinds match by exact case: `window` is an unknown variant. Window needs a label, yet an empty
  // one is accepted, as the Webview row shows, while App takes a stray label and still equals
  // app().
  const std::vector<Case> cases = {
      {{{"kind", "Any"}}, EventTarget::any(), ""},
      {{{"kind", "App"}, {"label", "ignored"}}, EventTarget::app(), ""},
      {{{"kind", "AnyLabel"}, {"label", "main"}}, EventTarget::any_label("main"), ""},
      {{{"kind", "Window"}, {"label", "main"}}, EventTarget::window("main"), ""},
      {{{"kind", "Webview"}, {"label", ""}}, EventTarget::webview(""), ""},
      {{{"kind", "WebviewWindow"}, {"label", "x"}}, EventTarget::webview_window("x"), ""},
      {{{"kind", "Window"}}, std::nullopt, "missing field `label`"},
      {{{"label", "main"}}, std::nullopt, "missing field `kind`"},
      {{{"kind", "window"}, {"label", "main"}}, std::nullopt,
       "unknown variant `window`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`"},
      {{{"kind", 1}}, std::nullopt, "invalid type: integer `1`, expected a string"},
      {{{"kind", "Window"}, {"label", nullptr}}, std::nullopt, "invalid type: null, expected a string"},
      {"Any", std::nullopt, "invalid type: string \"Any\", expected an Event Target object"},
  };
  for (const auto& c : cases) {
    auto decoded = protocol::decode_json<EventTarget>(c.input);
    if (c.target) {
      ASSERT_TRUE(decoded) << c.input << ": " << decoded.error().message;
      EXPECT_EQ(*decoded, *c.target) << c.input;
      EXPECT_EQ(protocol::decode_json<EventTarget>(to_json(*decoded)).value(), *decoded) << c.input;
    } else {
      ASSERT_FALSE(decoded) << c.input;
      EXPECT_EQ(decoded.error().message, c.error) << c.input;
    }
  }
}

// Every listener kind against every kind of emit: which listeners get it.
TEST(EventTarget, FilterTable) {
  const std::vector<std::pair<std::string, EventTarget>> listeners = {
      {"Any", EventTarget::any()},
      {"AnyLabel main", EventTarget::any_label("main")},
      {"App", EventTarget::app()},
      {"Window main", EventTarget::window("main")},
      {"Webview main", EventTarget::webview("main")},
      {"WebviewWindow main", EventTarget::webview_window("main")},
      {"Window other", EventTarget::window("other")},
      {"AnyLabel other", EventTarget::any_label("other")},
  };
  struct Row {
    std::string emit;
    EmitFilter filter;
    std::vector<std::string> receivers;
  };
  // An Any listener passes every filter here, while an App listener passes only everyone, Any and
  // App. An emit to one labelled kind also reaches AnyLabel listeners of that label: Window main
  // gives Any, AnyLabel main and Window main, but not WebviewWindow main. to_window differs: it
  // takes WebviewWindow main and leaves AnyLabel main out.
  const std::vector<Row> rows = {
      {"plain emit", EmitFilter::everyone(),
       {"Any", "AnyLabel main", "App", "Window main", "Webview main", "WebviewWindow main", "Window other",
        "AnyLabel other"}},
      {"target Any", EmitFilter::to(EventTarget::any()),
       {"Any", "AnyLabel main", "App", "Window main", "Webview main", "WebviewWindow main", "Window other",
        "AnyLabel other"}},
      {"AnyLabel main", EmitFilter::to(EventTarget::any_label("main")),
       {"Any", "AnyLabel main", "Window main", "Webview main", "WebviewWindow main"}},
      {"App", EmitFilter::to(EventTarget::app()), {"Any", "App"}},
      {"Window main", EmitFilter::to(EventTarget::window("main")), {"Any", "AnyLabel main", "Window main"}},
      {"Webview main", EmitFilter::to(EventTarget::webview("main")), {"Any", "AnyLabel main", "Webview main"}},
      {"WebviewWindow main", EmitFilter::to(EventTarget::webview_window("main")),
       {"Any", "AnyLabel main", "WebviewWindow main"}},
      {"Window other", EmitFilter::to(EventTarget::window("other")), {"Any", "Window other", "AnyLabel other"}},
      {"to window main", EmitFilter::to_window("main"), {"Any", "Window main", "WebviewWindow main"}},
  };
  for (const auto& row : rows) {
    // Names are gathered in listener order and compared as a vector, so each receivers list must
    // keep that order.
    std::vector<std::string> got;
    for (const auto& [name, target] : listeners)
      if (passes(target, row.filter)) got.push_back(name);
    EXPECT_EQ(got, row.receivers) << row.emit;
  }
}

}  // namespace
}  // namespace quorva::bridge::events
