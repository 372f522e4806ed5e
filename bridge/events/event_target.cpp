/*
 * Names the kinds of event target, converts targets to and from JSON, and decides which listeners
 * an emit reaches. One table drives both the JSON output and the decoder, so the names agree in
 * the two directions. Matching uses two further tables, one for emits aimed at a target and one
 * for emits to a window, combined with a comparison of labels.
 */
#include "bridge/events/event_target.hpp"

#include <array>
#include <utility>

namespace quorva::bridge::events {
namespace {

struct KindRow {
  TargetKind kind;
  std::string_view name;
  bool has_label;
};

// Rows stand in the order of the TargetKind enumerators, because `row` indexes by the enum value;
// a new kind needs its row at the same place.
constexpr std::array<KindRow, 6> kKinds = {{
    {TargetKind::Any, "Any", false},
    {TargetKind::AnyLabel, "AnyLabel", true},
    {TargetKind::App, "App", false},
    {TargetKind::Window, "Window", true},
    {TargetKind::Webview, "Webview", true},
    {TargetKind::WebviewWindow, "WebviewWindow", true},
}};

const KindRow& row(TargetKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

// For an emit aimed at a target of the row's kind: the listener kinds that pass
// when the labels are equal.
struct FilterRow {
  TargetKind emit;
  std::array<bool, 6> listener_passes;  // indexed by TargetKind
};

//                                         Any    AnyLabel App   Window Webview WebviewWindow
constexpr std::array<FilterRow, 5> kFilter = {{
    {TargetKind::AnyLabel, /*      */ {true, true, false, true, true, true}},
    {TargetKind::App, /*           */ {true, false, true, false, false, false}},
    {TargetKind::Window, /*        */ {true, true, false, true, false, false}},
    {TargetKind::Webview, /*       */ {true, true, false, false, true, false}},
    {TargetKind::WebviewWindow, /* */ {true, true, false, false, false, true}},
}};
// An emit to a window.
constexpr std::array<bool, 6> kWindowEmit = {true, false, false, true, false, true};

}  // namespace

std::string_view kind_name(TargetKind kind) { return row(kind).name; }
bool kind_has_label(TargetKind kind) { return row(kind).has_label; }

nlohmann::json to_json(const EventTarget& target) {
  nlohmann::json out = {{"kind", std::string(kind_name(target.kind))}};
  if (kind_has_label(target.kind)) out["label"] = target.label;
  return out;
}

bool passes(const EventTarget& listener, const EmitFilter& filter) {
  if (listener.kind == TargetKind::Any || filter.mode == EmitFilter::Mode::Everyone) return true;
  const auto index = static_cast<std::size_t>(listener.kind);
  // A listener kind without a label counts as equal here; whether it passes is then left to the
  // tables.
  const bool same_label = !kind_has_label(listener.kind) || listener.label == filter.target.label;
  // Differs from an emit aimed at a Window target: for the label "main", this one reaches
  // WebviewWindow listeners but not AnyLabel ones, while the aimed one reaches AnyLabel but not
  // WebviewWindow.
  if (filter.mode == EmitFilter::Mode::Window) return kWindowEmit[index] && same_label;
  if (filter.target.kind == TargetKind::Any) return true;
  for (const auto& r : kFilter)
    if (r.emit == filter.target.kind) {
      // An App emit carries no label, so its row alone decides. For AnyLabel "main", a Webview
      // listener "main" passes and a Webview listener "other" does not.
      const bool labels_matter = kind_has_label(filter.target.kind);
      return r.listener_passes[index] && (!labels_matter || same_label);
    }
  return false;
}

}  // namespace quorva::bridge::events

namespace quorva::bridge::protocol {

Result<events::EventTarget> JsonDecoder<events::EventTarget>::decode(const nlohmann::json& value) {
  using events::kKinds;
  if (!value.is_object()) return fail(invalid_type(value, "an Event Target object"));
  auto kind = value.find("kind");
  if (kind == value.end()) return fail("missing field `kind`");
  if (!kind->is_string()) return fail(invalid_type(*kind, "a string"));
  const auto& name = kind->get_ref<const std::string&>();
  for (const auto& r : kKinds) {
    if (r.name != name) continue;
    events::EventTarget target{r.kind, {}};
    // A "label" sent with Any or App is ignored, so the result still equals a target built without
    // one.
    if (!r.has_label) return target;
    auto label = value.find("label");
    if (label == value.end()) return fail("missing field `label`");
    if (!label->is_string()) return fail(invalid_type(*label, "a string"));
    target.label = label->get<std::string>();
    return target;
  }
  return fail("unknown variant `" + name +
              "`, expected one of `Any`, `AnyLabel`, `App`, `Window`, `Webview`, `WebviewWindow`");
}

}  // namespace quorva::bridge::protocol
