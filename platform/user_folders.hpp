#pragma once
// The user's standard folders as the system names them, and the process's
// current working folder. Every member may be called from any thread.
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace quorva::platform {

enum class UserFolder {
  Home,
  Audio,
  Cache,
  Config,
  Data,
  LocalData,
  Documents,
  Downloads,
  Pictures,
  Public,
  Videos,
  Desktop,
  Templates,
  Executables,  // the user's own programs
  Fonts,
  Runtime,    // the per-session runtime folder
  Temp,       // the system temporary folder
  Resources,  // the installed program's resource folder
};

class UserFolders {
 public:
  virtual ~UserFolders() = default;
  // The folder as an absolute path without a trailing slash, or nothing when
  // the system names none.
  virtual std::optional<std::string> folder(UserFolder which) const = 0;
  // The folder where the application with this identifier keeps its logs.
  virtual std::optional<std::string> app_log_folder(std::string_view identifier) const = 0;
  // The current working folder; the error is the system's own text.
  virtual Result<std::string> current_dir() const = 0;
};

}  // namespace quorva::platform
