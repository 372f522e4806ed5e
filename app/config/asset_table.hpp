#pragma once
// The Asset Table: files served from the app-protocol address, by path.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorva::app {

struct Asset {
  std::string path;  // relative, no leading '/'
  std::string_view mime_type;
  std::span<const std::uint8_t> bytes;
};

class AssetTable {
 public:
  AssetTable() = default;
  explicit AssetTable(std::vector<Asset> assets, std::shared_ptr<const void> storage = nullptr)
      : assets_(std::move(assets)), storage_(std::move(storage)) {}

  // Looks a path up; a leading '/' and a query or fragment are ignored, and an
  // empty path means index.html.
  std::optional<Asset> find(std::string_view path) const;
  bool empty() const { return assets_.empty(); }
  std::size_t size() const { return assets_.size(); }

 private:
  std::vector<Asset> assets_;
  std::shared_ptr<const void> storage_;  // keeps bytes alive when they are not compiled in
};

// The media type for a file name, by its extension.
std::string_view mime_type_for(std::string_view path);


}  // namespace quorva::app
