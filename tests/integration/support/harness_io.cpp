/*
 * Prints lines for programs that read this output through a pipe, and builds an asset table by
 * reading a folder's files into shared storage that is handed over with it.
 */
#include "tests/integration/support/harness_io.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace quorva::testing {

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  // Piped output is otherwise held back until the buffer fills.
  std::fflush(stdout);
}

app::AssetTable load_assets(const std::filesystem::path& dir) {
  auto storage = std::make_shared<std::vector<std::vector<std::uint8_t>>>();
  // Keeps indexes, not references, because a growing vector moves its elements.
  std::vector<std::pair<std::string, std::size_t>> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    storage->emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    names.emplace_back(std::filesystem::relative(entry.path(), dir).generic_string(), storage->size() - 1);
  }
  std::vector<app::Asset> assets;
  for (const auto& [name, index] : names) assets.push_back({name, app::mime_type_for(name), (*storage)[index]});
  return app::AssetTable(std::move(assets), storage);
}

}  // namespace quorva::testing
