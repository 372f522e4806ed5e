/*
 * Decodes arguments that several Commands share, handing a decoding error back unchanged and
 * treating an empty label like a missing one.
 */
#include "bridge/commands/arguments.hpp"

namespace quorva::bridge::commands {

Result<std::optional<std::string>> target_label(const protocol::Arguments& args) {
  auto label = args.optional<std::string>("label");
  if (!label) return std::unexpected(label.error());
  if (*label && (*label)->empty()) return std::optional<std::string>();
  return label;
}

Result<platform::PointF> point_argument(const protocol::Arguments& args) {
  // Decoded first, so x's error is the one returned when both are bad.
  auto x = args.required<double>("x");
  if (!x) return std::unexpected(x.error());
  auto y = args.required<double>("y");
  if (!y) return std::unexpected(y.error());
  return platform::PointF{*x, *y};
}

}  // namespace quorva::bridge::commands
