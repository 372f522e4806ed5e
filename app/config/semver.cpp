/*
 * Parses semantic versions and writes them back as text. parse_semver() cuts the text from the
 * right, first the build part and then the pre-release, and checks each with identifiers() before
 * it reads the three numbers that remain.
 */
#include "app/config/semver.hpp"

#include <algorithm>
#include <vector>

namespace quorva::app {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    // An empty field is kept, so "1..2" gives "1", "" and "2", and the callers can refuse it.
    auto at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

// A numeric part: digits, no leading zero, fits 64 bits.
bool numeric(std::string_view s, std::uint64_t& out) {
  // Nineteen nines are still below 2^64, so stoull cannot overflow.
  if (s.empty() || s.size() > 19 || !std::all_of(s.begin(), s.end(), is_digit)) return false;
  if (s.size() > 1 && s.front() == '0') return false;
  out = std::stoull(std::string(s));
  return true;
}

// With numeric_rule set, an all-digit part must not start with zero: "rc.01" fails, while "01"
// passes as build text. An empty string gives one empty part and fails, so "1.0.0-" is refused.
bool identifiers(std::string_view s, bool numeric_rule) {
  for (auto part : split(s, '.')) {
    if (part.empty() || !std::all_of(part.begin(), part.end(), is_ident_char)) return false;
    if (numeric_rule && std::all_of(part.begin(), part.end(), is_digit) && part.size() > 1 && part.front() == '0')
      return false;
  }
  return true;
}

}  // namespace

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre_release.empty()) s += "-" + pre_release;
  if (!build.empty()) s += "+" + build;
  return s;
}

Result<SemVer> parse_semver(std::string_view text) {
  auto bad = [&] { return fail("invalid semantic version \"" + std::string(text) + "\""); };
  SemVer v;
  std::string_view rest = text;
  // The build part goes first because it may contain '-'. "1.2.3-rc.1+b-7" yields "b-7", then
  // "rc.1", then "1.2.3".
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    v.build = std::string(rest.substr(plus + 1));
    if (!identifiers(v.build, false)) return bad();
    rest = rest.substr(0, plus);
  }
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    v.pre_release = std::string(rest.substr(dash + 1));
    if (!identifiers(v.pre_release, true)) return bad();
    rest = rest.substr(0, dash);
  }
  auto core = split(rest, '.');
  if (core.size() != 3 || !numeric(core[0], v.major) || !numeric(core[1], v.minor) || !numeric(core[2], v.patch))
    return bad();
  return v;
}

}  // namespace quorva::app
