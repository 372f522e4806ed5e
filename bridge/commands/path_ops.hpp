#pragma once
// The text operations of the "path" family on "/"-separated paths, and the
// base directory numbers of resolve_directory. The file system is never
// consulted.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/protocol/json.hpp"
#include "platform/result.hpp"

namespace quorva::bridge::commands::paths {

inline constexpr std::string_view kNoParent = "path does not have a parent";
inline constexpr std::string_view kNoExtension = "path does not have an extension";
inline constexpr std::string_view kNoBasename = "path does not have a basename";
inline constexpr std::string_view kUnknownPath = "unknown path";

// Drops "." components and lets ".." remove the component before it (at the
// root it removes nothing; at the start of a relative path it stays, as there
// is nothing to remove); keeps a leading root; ends with "/" when the input
// ends with "/" or "\". An input that comes to nothing gives "." ("" for "").
std::string normalize(std::string_view path);
// The pieces joined with "/" (empty pieces left out), then normalized.
std::string join(const std::vector<std::string>& pieces);
// `cwd` with each piece applied in turn (an absolute piece replaces what came
// before), then normalized.
std::string resolve(std::string_view cwd, const std::vector<std::string>& pieces);

// The path without its last component ("." or "/" when nothing is left).
Result<std::string> dirname(std::string_view path);
// The last component's extension, without the dot.
Result<std::string> extname(std::string_view path);
// The last component, with `ext` removed once from its end when it ends with it.
Result<std::string> basename(std::string_view path, std::optional<std::string_view> ext = std::nullopt);
bool is_absolute(std::string_view path);

// `path` appended to `folder`; an absolute `path` replaces it.
std::string append(std::string_view folder, std::string_view path);
// `path` appended to the resource folder component by component so that the
// result stays inside it: the root is written "_root_", ".." as "_up_", "."
// components are dropped.
std::string append_inside(std::string_view folder, std::string_view path);

// A base directory number of resolve_directory (1 to 23).
struct BaseDirectory {
  int number = 0;
};
inline constexpr int kResourceDirectory = 11;
inline constexpr int kLastBaseDirectory = 23;

}  // namespace quorva::bridge::commands::paths

namespace quorva::bridge::protocol {

// A whole number from 1 to 23; another number gives "invalid value: <n>,
// expected one of: 1, 2, ..., 23".
template <>
struct JsonDecoder<commands::paths::BaseDirectory> {
  static Result<commands::paths::BaseDirectory> decode(const nlohmann::json& value);
};

}  // namespace quorva::bridge::protocol
