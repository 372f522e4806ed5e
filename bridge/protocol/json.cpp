#include "bridge/protocol/json.hpp"

#include <array>
#include <set>
#include <string>
#include <string_view>

#include "bridge/protocol/names.hpp"
#include "bridge/protocol/swar.hpp"

namespace quorva::bridge::protocol {
namespace {

// What one pass over a JSON text finds without building anything: the first
// array or object nested deeper than the limit, and how many object members the
// text writes (one ":" outside strings each, in a text that parses). Strings are
// skipped so that brackets and colons inside them do not count.
struct Scan {
  std::optional<std::string> depth_error;
  std::size_t members = 0;
};

// "parse error at line L, column C: ..." for the byte at `at`.
std::string too_deep_at(std::string_view text, std::size_t at) {
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i <= at; ++i) {
    ++column;
    if (text[i] == '\n') {
      ++line;
      column = 0;
    }
  }
  return "parse error at line " + std::to_string(line) + ", column " + std::to_string(column) +
         ": nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels";
}

Scan scan(std::string_view text) {
  Scan out;
  std::size_t depth = 0;
  const char* data = text.data();
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size; ++i) {
    const char c = data[i];
    if (c == '"') {
      // To the closing quote, over escapes; eight plain bytes a step.
      for (++i; i < size; ++i) {
        while (size - i >= 8) {
          const std::uint64_t v = swar::load(data + i);
          if (swar::any_equal(v, '"') | swar::any_equal(v, '\\')) break;
          i += 8;
        }
        if (i >= size) break;
        if (data[i] == '\\') ++i;
        else if (data[i] == '"') break;
      }
    } else if (c == ':') {
      ++out.members;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) {
        out.depth_error = too_deep_at(text, i);
        return out;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return out;
}

// The members of every object in `value`, counted through all levels.
std::size_t count_members(const nlohmann::json& value) {
  std::size_t n = 0;
  if (value.is_object()) {
    n += value.size();
    for (const auto& [name, member] : value.items()) n += count_members(member);
  } else if (value.is_array()) {
    for (const auto& item : value) n += count_members(item);
  }
  return n;
}

// What newer releases of the parser word differently, in the words the system
// gives on every release.
constexpr std::array<std::pair<std::string_view, std::string_view>, 1> kOneWording{{
    {"attempting to parse an empty input; check that your input string or stream contains the expected JSON",
     "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
}};

// The parser's text without its "[json.exception.parse_error.101] " tag.
std::string parser_message(const char* what) {
  std::string_view text(what);
  if (!text.empty() && text.front() == '[') {
    auto end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  for (const auto& [newer, wording] : kOneWording)
    if (text.ends_with(newer)) return std::string(text.substr(0, text.size() - newer.size())) + std::string(wording);
  return std::string(text);
}


// A JSON syntax check (RFC 8259, strings in well-formed UTF-8) that builds
// nothing: replies of a megabyte are checked on every send, and a full parse
// costs many times the reply's own delivery.
class JsonChecker {
 public:
  explicit JsonChecker(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool text() {
    skip_space();
    if (!value(0)) return false;
    skip_space();
    return p_ == end_;
  }

 private:
  // Nesting beyond this is refused (the check recurses); every text the shell
  // parses is limited to kMaxJsonDepth already.
  static constexpr std::size_t kMaxDepth = 10000;

  void skip_space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    return true;
  }
  bool digits() {
    const char* start = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return p_ > start;
  }
  bool number() {
    if (p_ < end_ && *p_ == '-') ++p_;
    if (p_ < end_ && *p_ == '0') {
      ++p_;
    } else if (!digits()) {
      return false;
    }
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (!digits()) return false;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digits()) return false;
    }
    return true;
  }
  static bool hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
  // One UTF-8 sequence of two to four bytes at p_ (its lead byte is >= 0x80).
  bool utf8() {
    auto byte = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
    const unsigned char lead = byte(0);
    std::ptrdiff_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (end_ - p_ < length || byte(1) < low || byte(1) > high) return false;
    for (std::ptrdiff_t i = 2; i < length; ++i)
      if ((byte(i) & 0xC0) != 0x80) return false;
    p_ += length;
    return true;
  }
  bool string() {
    ++p_;  // the opening quote
    for (;;) {
      // Runs of printable ASCII other than the quote and the backslash, eight bytes a step.
      while (end_ - p_ >= 8) {
        const std::uint64_t v = swar::load(p_);
        if (swar::any_equal(v, '"') | swar::any_equal(v, '\\') | swar::any_below(v, 0x20) | swar::any_high(v)) break;
        p_ += 8;
      }
      while (p_ < end_ && static_cast<unsigned char>(*p_) >= 0x20 && static_cast<unsigned char>(*p_) < 0x80 &&
             *p_ != '"' && *p_ != '\\')
        ++p_;
      if (p_ == end_) return false;
      const unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return false;
      if (c >= 0x80) {
        if (!utf8()) return false;
        continue;
      }
      // A backslash escape; \u escapes must pair surrogates as the parser requires.
      if (++p_ == end_) return false;
      const char e = *p_++;
      if (e == 'u') {
        auto unit = [&]() -> int {
          if (end_ - p_ < 4 || !hex(p_[0]) || !hex(p_[1]) || !hex(p_[2]) || !hex(p_[3])) return -1;
          int v = 0;
          for (int i = 0; i < 4; ++i) {
            const char h = *p_++;
            v = v * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
          }
          return v;
        };
        const int first = unit();
        if (first < 0) return false;
        if (first >= 0xDC00 && first <= 0xDFFF) return false;
        if (first >= 0xD800 && first <= 0xDBFF) {
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
          p_ += 2;
          const int second = unit();
          if (second < 0xDC00 || second > 0xDFFF) return false;
        }
      } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
        return false;
      }
    }
  }
  bool value(std::size_t depth) {
    if (p_ == end_ || depth > kMaxDepth) return false;
    switch (*p_) {
      case '"':
        return string();
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      case '[':
        return container(depth, ']');
      case '{':
        return container(depth, '}');
      default:
        return number();
    }
  }
  bool container(std::size_t depth, char close) {
    ++p_;
    skip_space();
    if (p_ < end_ && *p_ == close) {
      ++p_;
      return true;
    }
    for (;;) {
      if (close == '}') {
        if (p_ == end_ || *p_ != '"' || !string()) return false;
        skip_space();
        if (p_ == end_ || *p_ != ':') return false;
        ++p_;
        skip_space();
      }
      if (!value(depth + 1)) return false;
      skip_space();
      if (p_ == end_) return false;
      if (*p_ == close) {
        ++p_;
        return true;
      }
      if (*p_ != ',') return false;
      ++p_;
      skip_space();
    }
  }

  const char* p_;
  const char* end_;
};

}  // namespace

bool is_empty_object_text(std::string_view text) {
  constexpr std::string_view kWhitespace = " \t\n\r";
  const std::size_t open = text.find_first_not_of(kWhitespace);
  if (open == std::string_view::npos || text[open] != '{') return false;
  const std::size_t close = text.find_first_not_of(kWhitespace, open + 1);
  if (close == std::string_view::npos || text[close] != '}') return false;
  return text.find_first_not_of(kWhitespace, close + 1) == std::string_view::npos;
}

Result<nlohmann::json> parse_json(std::string_view text) {
  if (auto deep = scan(text).depth_error) return fail(std::move(*deep));
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return fail(parser_message(e.what()));
  }
}

Result<nlohmann::json> parse_json(std::string_view text, std::vector<std::string>& duplicates) {
  Scan scanned = scan(text);
  if (scanned.depth_error) return fail(std::move(*scanned.depth_error));
  // Most texts repeat no member name: a plain parse then says all there is to
  // say. A parse that kept fewer members than the text writes met a repeat, and
  // the parse below, which follows every member, says where.
  Result<nlohmann::json> plain = [&]() -> Result<nlohmann::json> {
    try {
      return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
      return fail(parser_message(e.what()));
    }
  }();
  if (!plain || count_members(*plain) == scanned.members) return plain;
  // The parser reports every event; a stack of the open objects and arrays gives
  // the path of each member, and each object's names seen so far its repeats.
  struct Open {
    bool object = false;
    std::set<std::string, std::less<>> names;
    std::string name;        // the member being read (objects)
    std::size_t index = 0;   // the element being read (arrays)
  };
  std::vector<Open> open;
  std::vector<std::string> found;
  auto pointer = [&] {
    std::string path;
    for (const auto& level : open) {
      path += '/';
      if (!level.object) {
        path += std::to_string(level.index);
        continue;
      }
      for (char c : level.name) {
        if (c == '~') path += "~0";
        else if (c == '/') path += "~1";
        else path += c;
      }
    }
    return path;
  };
  auto element_done = [&] {
    if (!open.empty() && !open.back().object) ++open.back().index;
  };
  using Event = nlohmann::json::parse_event_t;
  auto callback = [&](int, Event event, nlohmann::json& parsed) {
    switch (event) {
      case Event::object_start:
        open.push_back(Open{true, {}, {}, 0});
        break;
      case Event::array_start:
        open.push_back(Open{false, {}, {}, 0});
        break;
      case Event::key: {
        auto& level = open.back();
        level.name = parsed.get<std::string>();
        if (!level.names.insert(level.name).second) found.push_back(pointer());
        break;
      }
      case Event::object_end:
      case Event::array_end:
        open.pop_back();
        element_done();
        break;
      case Event::value:
        element_done();
        break;
    }
    return true;
  };
  try {
    auto value = nlohmann::json::parse(text, callback);
    duplicates.insert(duplicates.end(), found.begin(), found.end());
    return value;
  } catch (const nlohmann::json::exception& e) {
    return fail(parser_message(e.what()));
  }
}

bool is_json_text(std::string_view text) { return JsonChecker(text).text(); }

std::string to_json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string describe_json(const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::null:
      return "null";
    case T::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case T::number_integer:
    case T::number_unsigned:
      return "integer `" + to_json_text(value) + "`";
    case T::number_float:
      return "floating point `" + to_json_text(value) + "`";
    case T::string:
      return "string " + to_json_text(value);
    case T::array:
      return "array";
    case T::object:
      return "object";
    case T::binary:
      return "bytes";
    case T::discarded:
      break;
  }
  return "nothing";
}

std::string invalid_type(const nlohmann::json& found, std::string_view expected) {
  return "invalid type: " + describe_json(found) + ", expected " + std::string(expected);
}

std::string invalid_value(const nlohmann::json& found, std::string_view expected) {
  return "invalid value: " + describe_json(found) + ", expected " + std::string(expected);
}

}  // namespace quorva::bridge::protocol
