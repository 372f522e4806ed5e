#pragma once
// Operations of the "window" and "webview" families: each acts on one target,
// the window or web view named by its "label" argument (by default the one that
// invoked it). The handler decodes the arguments on delivery and returns at
// once; the action runs on the main thread, and the reply follows when it is done.
#include <functional>
#include <string_view>

#include "app/app.hpp"
#include "bridge/commands/family_table.hpp"
#include "bridge/commands/shapes.hpp"

namespace quorva::bridge::commands {

inline constexpr std::string_view kWindowNotFound = "window not found";
inline constexpr std::string_view kWebviewNotFound = "webview not found";

enum class TargetKind { Window, Webview };

// Acts on the target window (a web view is reached through the window that
// holds it and carries the same label). Main thread.
using TargetAction = std::function<Result<Shape>(app::App&, platform::Window&)>;
// Decodes a Command's own arguments on delivery and returns its action.
using PrepareAction = std::function<Result<TargetAction>(const Call&)>;

Operation targeted(TargetKind kind, PrepareAction prepare);
Operation targeted(TargetKind kind, TargetAction action);

// An operation without a target, whose action runs on the main thread.
Operation on_main_thread(std::function<Result<Shape>(app::App&)> action);

// Answers the call with a shape (success) or an error text.
void answer_shape(const Call& call, const Result<Shape>& result);

}  // namespace quorva::bridge::commands
