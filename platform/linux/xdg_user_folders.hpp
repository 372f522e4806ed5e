#pragma once
// The user's folders on Linux: the XDG Base Directory rules for the cache,
// configuration, data and runtime folders, and the user-dirs rules
// ($XDG_CONFIG_HOME/user-dirs.dirs) for the named folders (music, documents,
// desktop, ...), with their fallbacks: a named folder the file does not name is
// the home folder (the desktop: home + "/Desktop").
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/user_folders.hpp"

namespace quorva::platform::linux_backend {

// Where the rules read from; tests replace them.
struct XdgSources {
  std::function<std::optional<std::string>(const std::string& name)> env;   // set variables only
  std::function<std::optional<std::string>(const std::string& path)> read_file;
  std::function<std::optional<std::string>()> passwd_home;  // the password database's home folder
  std::function<std::optional<std::string>()> executable;   // the running program's absolute path
  std::function<Result<std::string>()> current_dir;
};

// The process's environment, files, password entry and /proc/self/exe.
XdgSources system_sources();

class XdgUserFolders final : public UserFolders {
 public:
  explicit XdgUserFolders(XdgSources sources = system_sources()) : sources_(std::move(sources)) {}
  std::optional<std::string> folder(UserFolder which) const override;
  std::optional<std::string> app_log_folder(std::string_view identifier) const override;
  Result<std::string> current_dir() const override { return sources_.current_dir(); }

 private:
  std::optional<std::string> home() const;
  std::optional<std::string> base(const char* variable, const char* fallback) const;
  std::optional<std::string> user_dir(std::string_view name) const;
  XdgSources sources_;
};

// The folder that user-dirs.dirs text gives for XDG_<name>_DIR ("MUSIC",
// "DESKTOP", ...), "$HOME" expanded to `home`; nothing when no line sets it.
std::optional<std::string> parse_user_dirs(std::string_view text, std::string_view name, std::string_view home);

}  // namespace quorva::platform::linux_backend
