#pragma once
// Shell-wildcard patterns for window and web view labels, compiled once.
//   "*"      any run of bytes, the empty one included
//   "?"      exactly one byte
//   "[...]"  one byte of the class: single bytes and ranges "a-z"; "!" or "^"
//            first negates; "]" first is a member; "-" first or last is a member
//   "\x"     the byte x itself
// Matching is byte-wise and case-sensitive.
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace quorva::bridge::acl {

class GlobPattern {
 public:
  // Errors: "invalid glob pattern `P`: " + "unclosed character class",
  // "dangling escape" or "invalid range `z-a`".
  static Result<GlobPattern> compile(std::string_view pattern);

  bool matches(std::string_view text) const;
  const std::string& source() const { return source_; }

  friend bool operator==(const GlobPattern& a, const GlobPattern& b) { return a.source_ == b.source_; }

 private:
  struct Token {
    enum class Kind : std::uint8_t { Byte, AnyByte, AnyRun, Class };
    Kind kind = Kind::Byte;
    char byte = 0;
    std::bitset<256> members;  // Class only
  };
  bool single_matches(const Token& token, char c) const;

  std::string source_;
  std::string literal_;  // the whole pattern when it has no wildcard
  bool is_literal_ = true;
  std::vector<Token> tokens_;
};

}  // namespace quorva::bridge::acl
