/*
 * Finds built-in files by request path with a linear search and derives media types from file name
 * endings.
 */
#include "app/config/asset_table.hpp"

#include <array>
#include <utility>

namespace quorva::app {

std::optional<Asset> AssetTable::find(std::string_view path) const {
  // Without a query or fragment the search gives npos and substr keeps everything. "/app.js?v=2"
  // becomes "/app.js", then "app.js".
  path = path.substr(0, path.find_first_of("?#"));
  while (path.starts_with('/')) path.remove_prefix(1);
  if (path.empty()) path = "index.html";
  for (const auto& asset : assets_)
    if (asset.path == path) return asset;
  return std::nullopt;
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
      {".html", "text/html"}, {".htm", "text/html"}, {".js", "text/javascript"}, {".mjs", "text/javascript"},
      {".css", "text/css"}, {".json", "application/json"}, {".png", "image/png"}, {".svg", "image/svg+xml"},
      {".jpg", "image/jpeg"}, {".gif", "image/gif"}, {".ico", "image/x-icon"}, {".wasm", "application/wasm"},
      {".txt", "text/plain"}, {".woff2", "font/woff2"},
  }};
  // The comparison is case-sensitive, so "logo.PNG" falls through to the generic type.
  for (const auto& [ext, type] : kTypes)
    if (path.ends_with(ext)) return type;
  return "application/octet-stream";
}

}  // namespace quorva::app
