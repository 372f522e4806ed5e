/*
 * Compiles a glob pattern into tokens and matches text against them byte by byte, with no special
 * treatment of "/" or other separators. compile reports malformed patterns, so matches has no
 * error case. A pattern without wildcards is also kept as plain text with its escapes removed,
 * which lets matches settle it with one comparison.
 */
#include "bridge/acl/glob.hpp"

namespace quorva::bridge::acl {
namespace {

// Plain char may be signed, so a byte such as 0xE9 would otherwise become a negative value and
// then a huge index.
std::size_t index_of(char c) { return static_cast<unsigned char>(c); }

}  // namespace

Result<GlobPattern> GlobPattern::compile(std::string_view pattern) {
  auto invalid = [&](std::string_view reason) {
    std::string text = "invalid glob pattern `";
    text.append(pattern).append("`: ").append(reason);
    return fail(std::move(text));
  };

  GlobPattern out;
  out.source_ = std::string(pattern);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    Token token;
    if (c == '\\') {
      if (++i == pattern.size()) return invalid("dangling escape");
      token.byte = pattern[i];
    } else if (c == '*') {
      out.is_literal_ = false;
      // Adjacent stars collapse into one token, since "a**b" accepts the same texts as "a*b".
      if (!out.tokens_.empty() && out.tokens_.back().kind == Token::Kind::AnyRun) continue;
      token.kind = Token::Kind::AnyRun;
    } else if (c == '?') {
      out.is_literal_ = false;
      token.kind = Token::Kind::AnyByte;
    } else if (c == '[') {
      out.is_literal_ = false;
      token.kind = Token::Kind::Class;
      std::size_t j = i + 1;
      bool negate = j < pattern.size() && (pattern[j] == '!' || pattern[j] == '^');
      if (negate) ++j;
      bool first = true;
      bool closed = false;
      while (j < pattern.size()) {
        char lo = pattern[j];
        // A "]" in first place, also after "!" or "^", is a member: "[]a]" matches "]" or "a". The
        // class therefore needs a later "]" to close it.
        if (lo == ']' && !first) {
          closed = true;
          break;
        }
        first = false;
        if (lo == '\\') {
          if (++j == pattern.size()) return invalid("dangling escape");
          lo = pattern[j];
        }
        ++j;
        // A range "lo-hi"; a "-" right before the closing "]" is a member.
        if (j + 1 < pattern.size() && pattern[j] == '-' && pattern[j + 1] != ']') {
          std::size_t k = j + 1;
          char hi = pattern[k];
          if (hi == '\\') {
            if (++k == pattern.size()) return invalid("dangling escape");
            hi = pattern[k];
          }
          if (index_of(hi) < index_of(lo)) {
            std::string range = "invalid range `";
            range.append(pattern.substr(j - 1, k - j + 2)).append("`");
            return invalid(range);
          }
          // The counter is wider than a byte, so a range ending at 255 still terminates.
          for (std::size_t b = index_of(lo); b <= index_of(hi); ++b) token.members.set(b);
          j = k + 1;
        } else {
          token.members.set(index_of(lo));
        }
      }
      if (!closed) return invalid("unclosed character class");
      if (negate) token.members.flip();
      // i now stands on the closing "]", and the outer loop's increment steps past it.
      i = j;
    } else {
      token.byte = c;
    }
    if (token.kind == Token::Kind::Byte) out.literal_.push_back(token.byte);
    out.tokens_.push_back(std::move(token));
  }
  // For a wildcard pattern the collected bytes are only fragments: "a*b" would leave "ab".
  if (!out.is_literal_) out.literal_.clear();
  return out;
}

bool GlobPattern::single_matches(const Token& token, char c) const {
  switch (token.kind) {
    case Token::Kind::Byte: return token.byte == c;
    case Token::Kind::AnyByte: return true;
    case Token::Kind::Class: return token.members.test(index_of(c));
    case Token::Kind::AnyRun: return false;
  }
  return false;
}

// On a mismatch the latest star absorbs one more byte and matching resumes behind it. With "a*bc"
// and "abbc", the star first takes nothing, "b" matches, and "c" fails on the second "b"; the star
// then takes the first "b" and "bc" fits the rest. Earlier stars need no retry, because the latest
// one can absorb whatever they would have.
bool GlobPattern::matches(std::string_view text) const {
  if (is_literal_) return text == literal_;
  // One pass with a single back-track point: the latest "*" and where it began.
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::size_t p = 0, t = 0, star = none, star_text = 0;
  const std::size_t n = tokens_.size();
  while (t < text.size()) {
    if (p < n && tokens_[p].kind == Token::Kind::AnyRun) {
      star = p++;
      star_text = t;
    } else if (p < n && single_matches(tokens_[p], text[t])) {
      ++p;
      ++t;
    } else if (star != none) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < n && tokens_[p].kind == Token::Kind::AnyRun) ++p;
  // Leftover tokens other than a star still need a byte, so "ab?" does not match "ab".
  return p == n;
}

}  // namespace quorva::bridge::acl
