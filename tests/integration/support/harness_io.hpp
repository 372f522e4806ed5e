#pragma once
// Shared by the test programs that run the real shell: their output lines and
// an Asset Table read from a folder at run time.
#include <filesystem>
#include <string>

#include "app/config/asset_table.hpp"

namespace quorva::testing {

// Writes one line to standard output and flushes it.
void say(const std::string& line);

// Reads every file below `dir` into an Asset Table.
app::AssetTable load_assets(const std::filesystem::path& dir);

}  // namespace quorva::testing
