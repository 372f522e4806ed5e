#pragma once
// Argument decoding shared by the "window" and "webview" families.
#include <optional>
#include <string>

#include "bridge/protocol/args.hpp"
#include "platform/monitor.hpp"
#include "platform/result.hpp"

namespace quorva::bridge::commands {

// "label": the window or web view a Command acts on. Absent, null or the empty
// text give nothing: the invoking window or web view. A value that is not text
// gives the invalid-args text.
Result<std::optional<std::string>> target_label(const protocol::Arguments& args);

// "x" and "y", both required numbers: a point in physical screen coordinates.
Result<platform::PointF> point_argument(const protocol::Arguments& args);

}  // namespace quorva::bridge::commands
