#include "bridge/protocol/json.hpp"

#include "bridge/protocol/names.hpp"

namespace quorva::bridge::protocol {
namespace {

// Finds the first array or object nested deeper than the limit, without
// building anything; strings are skipped so brackets inside them do not count.
std::optional<std::string> depth_error(std::string_view text) {
  std::size_t depth = 0, line = 1, column = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    ++column;
    if (c == '\n') {
      ++line;
      column = 0;
    }
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth)
        return "parse error at line " + std::to_string(line) + ", column " + std::to_string(column) +
               ": nesting deeper than " + std::to_string(kMaxJsonDepth) + " levels";
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

// The parser's text without its "[json.exception.parse_error.101] " tag.
std::string parser_message(const char* what) {
  std::string_view text(what);
  if (!text.empty() && text.front() == '[') {
    auto end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

}  // namespace

Result<nlohmann::json> parse_json(std::string_view text) {
  if (auto deep = depth_error(text)) return fail(std::move(*deep));
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return fail(parser_message(e.what()));
  }
}

bool is_json_text(std::string_view text) { return nlohmann::json::accept(text); }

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
