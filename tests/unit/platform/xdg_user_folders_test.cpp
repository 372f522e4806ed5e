// The user's folders on Linux from the XDG base and user-dirs rules, with the
// environment, files and password entry given by the test.
#include "platform/linux/xdg_user_folders.hpp"

#include <gtest/gtest.h>

#include <map>

namespace quorva::platform::linux_backend {
namespace {

// Checks how the user's folders are worked out from environment variables, the user-dirs file, the
// password entry and the program's path. World holds these as plain data and folders() wraps them
// in lookups, so the results do not depend on the real machine's settings. The lookups capture
// this, so a World must outlive the XdgUserFolders made from it. Tests change the data and then
// ask for a new object.
struct World {
  std::map<std::string, std::string> env;
  std::map<std::string, std::string> files;
  std::optional<std::string> passwd_home = "/home/pw";
  std::optional<std::string> exe = "/usr/bin/quorva";

  XdgUserFolders folders() const {
    return XdgUserFolders(XdgSources{
        .env = [this](const std::string& n) -> std::optional<std::string> {
          auto it = env.find(n);
          // An unset variable gives nullopt, while one set to nothing gives an empty string; the
          // folder rules meet both.
          return it == env.end() ? std::nullopt : std::optional(it->second);
        },
        .read_file = [this](const std::string& p) -> std::optional<std::string> {
          auto it = files.find(p);
          return it == files.end() ? std::nullopt : std::optional(it->second);
        },
        .passwd_home = [this] { return passwd_home; },
        .executable = [this] { return exe; },
        .current_dir = [] { return Result<std::string>("/cwd"); },
    });
  }
};

TEST(UserDirsFile, Lines) {
  const std::string text =
      "# written by xdg-user-dirs-update\n"
      "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
      "  XDG_MUSIC_DIR = \"/srv/music/\"\n"
      "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"\n"
      "XDG_PICTURES_DIR=\"$HOME/\"\n"
      "XDG_VIDEOS_DIR=\"$HOMEWORK/v\"\n"
      "XDG_TEMPLATES_DIR=\"relative/t\"\n"
      "XDG_PUBLICSHARE_DIR=\"$HOME/Public\n"
      "#XDG_DOWNLOAD_DIR=\"$HOME/Commented\"\n"
      "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n";
  // MUSIC may have spaces around the equals sign and loses its end slash. VIDEOS is refused
  // because $HOME must be followed by a slash, so $HOMEWORK is a different name. DOWNLOAD occurs
  // only in a comment line.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"DESKTOP", "/home/u/Schreibtisch"},  // the last line wins
      {"MUSIC", "/srv/music"},
      {"DOCUMENTS", "/home/u/My \"Docs\""},
      {"PICTURES", "/home/u"},  // "$HOME/" is the home folder itself
      {"VIDEOS", std::nullopt},
      {"TEMPLATES", std::nullopt},  // neither $HOME-relative nor absolute
      {"PUBLICSHARE", std::nullopt},  // no closing quote
      {"DOWNLOAD", std::nullopt},
  };
  for (const auto& [name, folder] : cases) EXPECT_EQ(parse_user_dirs(text, name, "/home/u"), folder) << name;
}

TEST(XdgUserFolders, BaseFoldersFollowTheVariablesOrTheirDefaults) {
  World w;
  // HOME ends in a slash here, and the folders built on it must not show a doubled one.
  w.env = {{"HOME", "/home/u/"}, {"XDG_CONFIG_HOME", "/cfg"}, {"XDG_DATA_HOME", "relative/data"},
           {"XDG_CACHE_HOME", ""}, {"XDG_RUNTIME_DIR", "/run/user/1000"}};
  auto f = w.folders();
  EXPECT_EQ(f.folder(UserFolder::Home), "/home/u");
  EXPECT_EQ(f.folder(UserFolder::Config), "/cfg");
  EXPECT_EQ(f.folder(UserFolder::Data), "/home/u/.local/share");  // a relative value is ignored
  EXPECT_EQ(f.folder(UserFolder::LocalData), "/home/u/.local/share");
  EXPECT_EQ(f.folder(UserFolder::Cache), "/home/u/.cache");  // so is an empty one
  EXPECT_EQ(f.folder(UserFolder::Fonts), "/home/u/.local/share/fonts");
  EXPECT_EQ(f.folder(UserFolder::Executables), "/home/u/.local/bin");
  EXPECT_EQ(f.folder(UserFolder::Runtime), "/run/user/1000");
  EXPECT_EQ(f.folder(UserFolder::Temp), "/tmp");
  EXPECT_EQ(f.app_log_folder("ai.quorva.app"), "/home/u/.local/share/ai.quorva.app/logs");
  EXPECT_EQ(f.current_dir(), "/cwd");

  // Assigning replaces the whole map, so the earlier XDG_CONFIG_HOME is gone and Config falls back
  // to the default under the home folder.
  w.env = {{"TMPDIR", "/var/tmp/"}, {"XDG_RUNTIME_DIR", "run"}};  // no HOME: the password entry
  auto g = w.folders();
  EXPECT_EQ(g.folder(UserFolder::Home), "/home/pw");
  EXPECT_EQ(g.folder(UserFolder::Config), "/home/pw/.config");
  EXPECT_EQ(g.folder(UserFolder::Temp), "/var/tmp");
  // Runtime has no default to fall back on: a relative value leaves it without a folder.
  EXPECT_EQ(g.folder(UserFolder::Runtime), std::nullopt);

  w.passwd_home = std::nullopt;  // no home anywhere
  auto h = w.folders();
  EXPECT_EQ(h.folder(UserFolder::Home), std::nullopt);
  EXPECT_EQ(h.folder(UserFolder::Documents), std::nullopt);
  EXPECT_EQ(h.app_log_folder("ai.quorva.app"), std::nullopt);
}

TEST(XdgUserFolders, NamedFoldersComeFromUserDirsElseTheHomeFolder) {
  World w;
  w.env = {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}};
  // The file is looked up in the config folder, which is /cfg here and not the default under the
  // home folder.
  w.files = {{"/cfg/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Musik\"\nXDG_DOWNLOAD_DIR=\"/data/dl\"\n"}};
  auto f = w.folders();
  EXPECT_EQ(f.folder(UserFolder::Audio), "/home/u/Musik");
  EXPECT_EQ(f.folder(UserFolder::Downloads), "/data/dl");
  // Folders the file does not name become the home folder itself; Desktop, below, gets its own
  // subfolder instead.
  for (auto named : {UserFolder::Documents, UserFolder::Pictures, UserFolder::Public, UserFolder::Videos,
                     UserFolder::Templates})
    EXPECT_EQ(f.folder(named), "/home/u") << static_cast<int>(named);
  EXPECT_EQ(f.folder(UserFolder::Desktop), "/home/u/Desktop");

  w.files.clear();  // a bare server: no user-dirs.dirs at all
  EXPECT_EQ(w.folders().folder(UserFolder::Audio), "/home/u");
  EXPECT_EQ(w.folders().folder(UserFolder::Desktop), "/home/u/Desktop");
}

TEST(XdgUserFolders, ResourcesOfAnInstalledOrABuiltProgram) {
  World w;
  // For a program in a bin folder, share/quorva takes the place of bin and the file name, so the
  // prefix before bin decides where the resources are.
  EXPECT_EQ(w.folders().folder(UserFolder::Resources), "/usr/share/quorva");
  w.exe = "/opt/q/bin/quorva";
  EXPECT_EQ(w.folders().folder(UserFolder::Resources), "/opt/q/share/quorva");
  w.exe = "/bin/quorva";
  // With bin at the root the prefix is empty, and the path must still start with a single slash.
  EXPECT_EQ(w.folders().folder(UserFolder::Resources), "/share/quorva");
  w.exe = "/work/build/ci/src/quorva";
  // Outside a bin folder, as in a build tree, the program's own folder is used.
  EXPECT_EQ(w.folders().folder(UserFolder::Resources), "/work/build/ci/src");
  w.exe = std::nullopt;
  EXPECT_EQ(w.folders().folder(UserFolder::Resources), std::nullopt);
}

}  // namespace
}  // namespace quorva::platform::linux_backend
