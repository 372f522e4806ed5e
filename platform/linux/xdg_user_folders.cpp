/*
 * Finds the user's folders from environment variables, the password database and user-dirs.dirs,
 * reading them solely through the functions in XdgSources. folder() sends the named folders to
 * user_dir(), which parses user-dirs.dirs, and most others to base(), which takes a variable or a
 * path below home(). Variables pass through absolute(), so an unset, empty or relative one counts
 * as missing and the next fallback is tried. Nothing here creates a folder or checks that it
 * exists.
 */
#include "platform/linux/xdg_user_folders.hpp"

#include <pwd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

namespace quorva::platform::linux_backend {
namespace {

constexpr std::string_view kProgramFolder = "quorva";

// "/a/b/" -> "/a/b"; the root stays "/".
std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The filter for paths from outside: missing, empty and relative ones become nothing, so callers
// can go straight to their fallback. "/home/u//" comes out as "/home/u", the form join() expects.
std::optional<std::string> absolute(std::optional<std::string> path) {
  if (!path || path->empty() || path->front() != '/') return std::nullopt;
  return without_trailing_slashes(std::move(*path));
}

// The root already ends in a slash, so "/" and "tmp" give "/tmp", not "//tmp".
std::string join(const std::string& folder, std::string_view rest) {
  return folder == "/" ? folder + std::string(rest) : folder + "/" + std::string(rest);
}

// The named folders of user-dirs.dirs, by the name between "XDG_" and "_DIR".
struct NamedFolder {
  UserFolder folder;
  std::string_view name;
};
// folder() searches this table before its switch, so a folder listed here never reaches the
// switch.
constexpr std::array<NamedFolder, 8> kNamed{{
    {UserFolder::Audio, "MUSIC"},
    {UserFolder::Documents, "DOCUMENTS"},
    {UserFolder::Downloads, "DOWNLOAD"},
    {UserFolder::Pictures, "PICTURES"},
    {UserFolder::Public, "PUBLICSHARE"},
    {UserFolder::Videos, "VIDEOS"},
    {UserFolder::Desktop, "DESKTOP"},
    {UserFolder::Templates, "TEMPLATES"},
}};

}  // namespace

XdgSources system_sources() {
  XdgSources s;
  s.env = [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    // An unset variable gives nothing, a variable set to "" gives an empty string; absolute()
    // later treats both as missing.
    if (!value) return std::nullopt;
    return std::string(value);
  };
  s.read_file = [](const std::string& path) -> std::optional<std::string> {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  s.passwd_home = []() -> std::optional<std::string> {
    // sysconf may return -1 when there is no fixed limit, in which case 16384 bytes are used.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // getpwuid_r returns 0 even when the user has no entry and then leaves found null, so both are
    // checked. The strings of the entry point into buffer, which is why the folder is copied out
    // below.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
      return std::nullopt;
    return std::string(found->pw_dir);
  };
  s.executable = []() -> std::optional<std::string> {
    std::vector<char> buffer(4096);
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink adds no terminating zero and cuts a long path without an error. A completely filled
    // buffer may hold a cut path, so it counts as a failure.
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(n));
  };
  s.current_dir = []() -> Result<std::string> {
    std::vector<char> buffer(4096);
    for (;;) {
      if (getcwd(buffer.data(), buffer.size())) return std::string(buffer.data());
      // ERANGE means the buffer was too small: it doubles, 4096 to 8192 and so on, until the path
      // fits. Other errors end the loop.
      if (errno != ERANGE) return fail(std::strerror(errno));
      buffer.resize(buffer.size() * 2);
    }
  };
  return s;
}

// Reads the text line by line and skips a line at the first thing that does not fit. With home
// "/home/u", the line XDG_MUSIC_DIR="$HOME/Music/" leaves the value "Music/", joined to
// "/home/u/Music/" and returned as "/home/u/Music".
std::optional<std::string> parse_user_dirs(std::string_view text, std::string_view name, std::string_view home) {
  const std::string key = "XDG_" + std::string(name) + "_DIR";
  std::optional<std::string> found;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Moves past the line before it is parsed, so that each continue below goes on to the next
    // line instead of looping on this one.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

    auto skip_blanks = [&line] {
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    };
    skip_blanks();
    if (!line.starts_with(key)) continue;
    line.remove_prefix(key.size());
    skip_blanks();
    // Also turns away longer names that merely begin with the key, such as XDG_MUSIC_DIRS.
    if (!line.starts_with('=')) continue;
    line.remove_prefix(1);
    skip_blanks();
    if (!line.starts_with('"')) continue;
    line.remove_prefix(1);
    bool relative = false;
    if (line.starts_with("$HOME")) {
      line.remove_prefix(5);
      // The slash is dropped because join() puts one back. For "$HOME" alone the closing quote
      // stays, the value ends up empty and the result is home itself.
      if (line.starts_with('/')) line.remove_prefix(1);
      else if (!line.starts_with('"')) continue;  // "$HOMEWORK" is no home-relative path
      relative = true;
    } else if (!line.starts_with('/')) {
      continue;  // neither "$HOME/..." nor absolute
    }
    // The rest up to the closing quote, shell backslash escapes undone.
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      // The escaped character is taken as it is, so \" adds a quote to the value and does not
      // close it.
      if (line[i] == '\\' && i + 1 < line.size()) {
        value += line[++i];
      } else if (line[i] == '"') {
        closed = true;
        break;
      } else {
        value += line[i];
      }
    }
    // A line without a closing quote is ignored, and a value found on an earlier line stands.
    if (!closed) continue;
    if (relative) value = value.empty() ? std::string(home) : join(std::string(home), value);
    found = without_trailing_slashes(std::move(value));  // the last line that sets it wins
  }
  return found;
}

// HOME comes first; the password database is asked only when HOME gives no absolute path.
std::optional<std::string> XdgUserFolders::home() const {
  if (auto home = absolute(sources_.env("HOME"))) return home;
  return absolute(sources_.passwd_home());
}

// An XDG base folder: the variable when it holds an absolute path (relative
// ones are invalid and ignored), else home + the fallback.
std::optional<std::string> XdgUserFolders::base(const char* variable, const char* fallback) const {
  if (auto set = absolute(sources_.env(variable))) return set;
  auto h = home();
  if (!h) return std::nullopt;
  return join(*h, fallback);
}

// An unreadable file and a file without the entry both end at the fallback in the last line.
// Without a home folder the result is nothing, even if the file holds an absolute path.
std::optional<std::string> XdgUserFolders::user_dir(std::string_view name) const {
  auto h = home();
  if (!h) return std::nullopt;
  if (auto config = base("XDG_CONFIG_HOME", ".config"))
    if (auto text = sources_.read_file(join(*config, "user-dirs.dirs")))
      if (auto dir = parse_user_dirs(*text, name, *h)) return dir;
  return name == "DESKTOP" ? join(*h, "Desktop") : *h;
}

std::optional<std::string> XdgUserFolders::folder(UserFolder which) const {
  for (const auto& named : kNamed)
    if (named.folder == which) return user_dir(named.name);
  switch (which) {
    case UserFolder::Home:
      return home();
    case UserFolder::Cache:
      return base("XDG_CACHE_HOME", ".cache");
    case UserFolder::Config:
      return base("XDG_CONFIG_HOME", ".config");
    case UserFolder::Data:
    case UserFolder::LocalData:
      return base("XDG_DATA_HOME", ".local/share");
    case UserFolder::Executables: {
      auto h = home();
      if (!h) return std::nullopt;
      return join(*h, ".local/bin");
    }
    case UserFolder::Fonts: {
      auto data = base("XDG_DATA_HOME", ".local/share");
      if (!data) return std::nullopt;
      return join(*data, "fonts");
    }
    case UserFolder::Runtime:
      // Has no fallback: without the variable there is no runtime folder.
      return absolute(sources_.env("XDG_RUNTIME_DIR"));
    case UserFolder::Temp:
      if (auto tmp = absolute(sources_.env("TMPDIR"))) return tmp;
      return std::string("/tmp");
    case UserFolder::Resources: {
      // An installed program lives in <prefix>/bin and its resources in
      // <prefix>/share/quorva; a program run from its build folder keeps
      // them beside itself.
      auto exe = absolute(sources_.executable());
      if (!exe) return std::nullopt;
      // The path is absolute, so a slash is always found; at position 0 the program lies directly
      // in the root.
      auto slash = exe->rfind('/');
      std::string dir = slash == 0 ? "/" : exe->substr(0, slash);
      auto parent_slash = dir.rfind('/');
      // "/usr/bin/app" has the folder "/usr/bin", ends in "bin" and gives "/usr/share/quorva";
      // "/bin/app" gives "/share/quorva". "/work/build/app" gives "/work/build".
      if (dir != "/" && dir.substr(parent_slash + 1) == "bin") {
        std::string prefix = parent_slash == 0 ? "/" : dir.substr(0, parent_slash);
        return join(prefix, "share/" + std::string(kProgramFolder));
      }
      return dir;
    }
    default:
      return std::nullopt;
  }
}

std::optional<std::string> XdgUserFolders::app_log_folder(std::string_view identifier) const {
  auto data = base("XDG_DATA_HOME", ".local/share");
  if (!data) return std::nullopt;
  return join(*data, std::string(identifier) + "/logs");
}

}  // namespace quorva::platform::linux_backend
