/*
 * Holds a version as three numbers and two optional texts.
 */
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace quorva::app {

// A semantic version: MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD].
struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre_release;
  std::string build;
  std::string to_string() const;
  // The build text counts too, so 1.0.0+a and 1.0.0+b are unequal.
  friend bool operator==(const SemVer&, const SemVer&) = default;
};

Result<SemVer> parse_semver(std::string_view text);

}  // namespace quorva::app
