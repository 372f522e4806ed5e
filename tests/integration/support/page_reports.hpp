#pragma once
// What a test page posts to the harness's "test" message handler comes out as
// "page <json>" lines, each object with a "tag". PageReports reads them by tag
// and keeps the reports of other tags for later.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/integration/support/process.hpp"

namespace quorva::testing {

class PageReports {
 public:
  // The next report with this tag, or nothing after `timeout`.
  std::optional<nlohmann::json> next(ChildProcess& shell, const std::string& tag, std::chrono::milliseconds timeout) {
    for (auto it = pending_.begin(); it != pending_.end(); ++it)
      if ((*it)["tag"] == tag) {
        nlohmann::json found = *it;
        pending_.erase(it);
        return found;
      }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      auto line = shell.read_line(left);
      if (!line) return std::nullopt;
      if (!line->starts_with("page ")) continue;
      nlohmann::json value = nlohmann::json::parse(line->substr(5), nullptr, false);
      if (value.is_discarded()) continue;
      if (value["tag"] == tag) return value;
      pending_.push_back(std::move(value));
    }
  }
  // Forgets the reports kept so far (a new page, a new shell).
  void clear() { pending_.clear(); }

 private:
  std::vector<nlohmann::json> pending_;
};

}  // namespace quorva::testing
