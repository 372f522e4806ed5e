/*
 * Builds the web view operations: one lists a reference for each window label, and two answer the
 * geometry of a target's web view, scaled by its window's factor. The list needs no target, so it
 * cannot fail with "webview not found".
 */
#include "bridge/commands/webview_family.hpp"

#include "bridge/commands/targets.hpp"

namespace quorva::bridge::commands {

Family webview_family() {
  Family family{std::string(kWebviewFamily), {}};
  // Each window holds one web view with the window's label.
  family.operations["get_all_webviews"] = on_main_thread([](app::App& a) -> Result<Shape> {
    // Without windows the answer is an empty array, not null.
    Shape all = Shape::array();
    for (const auto& label : a.window_labels()) all.push_back(webview_reference(label, label));
    return all;
  });
  family.operations["webview_position"] =
      targeted(TargetKind::Webview, [](app::App&, platform::Window& w) -> Result<Shape> {
        return position_shape(w.webview_position(), w.scale_factor());
      });
  family.operations["webview_size"] =
      targeted(TargetKind::Webview, [](app::App&, platform::Window& w) -> Result<Shape> {
        return size_shape(w.webview_size(), w.scale_factor());
      });
  return family;
}

}  // namespace quorva::bridge::commands
