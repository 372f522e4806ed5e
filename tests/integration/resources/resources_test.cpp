// Resource Tables, images, default_window_icon and the path family in the real
// shell and real WebKit, from a local page, under the headless desktop. A
// second web view is opened by the test harness; it calls through the harness.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/integration/support/process.hpp"

namespace quorva::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr auto kTimeout = 20s;

class Resources : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quorva-resources.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
  }
  void TearDown() override {
    if (shell_) {
      shell_->send("exit 0");
      shell_->wait_exit(5s);
      shell_.reset();
    }
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  // Starts the harness on the local test page with this environment (on top of
  // the desktop's) and waits for the page.
  void start(const std::vector<std::string>& env) {
    std::vector<std::string> argv = {"/usr/bin/env"};
    argv.insert(argv.end(), env.begin(), env.end());
    for (std::string arg : {build_path("tests/integration/quorva_test_shell"), std::string("--start-url"),
                            std::string("resources/index.html"), std::string("--assets-dir"),
                            source_path("tests/pages")})
      argv.push_back(arg);
    shell_ = std::make_unique<ChildProcess>(argv);
    ASSERT_TRUE(page("loaded", 30s)) << "the page did not load; stderr: " << shell_->stderr_text();
  }

  // Reads the shell's output until `want` has something.
  bool read_until(const std::function<bool()>& want, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!want()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      auto line = shell_->read_line(left);
      if (!line) return false;
      if (line->starts_with("reply ")) replies_.push_back(json::parse(line->substr(6)));
      if (line->starts_with("page ")) {
        json value = json::parse(line->substr(5), nullptr, false);
        if (!value.is_discarded()) pages_.push_back(std::move(value));
      }
    }
    return true;
  }

  // The page's next report with this tag.
  std::optional<json> page(const std::string& tag, std::chrono::milliseconds timeout = kTimeout) {
    std::optional<json> found;
    auto take = [&] {
      for (auto it = pages_.begin(); it != pages_.end(); ++it)
        if ((*it)["tag"] == tag) {
          found = *it;
          pages_.erase(it);
          return true;
        }
      return false;
    };
    read_until(take, timeout);
    return found;
  }

  // Runs `expression` (a promise) in the main page: {"ok": value} or {"error": text}.
  json attempt(const std::string& expression) {
    const std::string tag = "t" + std::to_string(++tags_);
    shell_->send("eval bridgeTest.attempt('" + tag + "', () => " + expression + ")");
    auto r = page(tag);
    EXPECT_TRUE(r) << "no report for " << expression;
    if (!r) return json{{"missing", true}};
    r->erase("tag");
    return *r;
  }
  json invoke(const std::string& command, const json& args = json::object()) {
    return attempt("__QUORVA_INTERNALS__.invoke('" + command + "', " + args.dump() + ")");
  }
  // The same Command from the web view `label`, through the harness.
  json invoke_as(const std::string& label, const std::string& command, const json& args) {
    shell_->send("invoke " + label + " " + command + " " + args.dump());
    read_until([&] { return !replies_.empty(); }, kTimeout);
    if (replies_.empty()) return json{{"missing", true}};
    json r = replies_.front();
    replies_.pop_front();
    return r;
  }

  static json invalid(const json& id) { return {{"error", "The resource id " + id.dump() + " is invalid."}}; }

  std::string home_;
  std::unique_ptr<ChildProcess> shell_;
  std::deque<json> pages_, replies_;
  int tags_ = 0;
};

// FNV-1a over the compiled-in icon's pixels, as the page computes it.
json icon_digest() {
  std::ifstream in(QUORVA_ICON_RGBA, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::uint32_t h = 0x811c9dc5u;
  for (unsigned char b : bytes) h = (h ^ b) * 0x01000193u;
  return {{"length", bytes.size()}, {"fnv1a", h}};
}

TEST_F(Resources, IconImagesAndTheirTables) {
  start({});
  // Each call puts a new copy of the icon into the page's table.
  auto first = invoke("plugin:app|default_window_icon");
  auto second = invoke("plugin:app|default_window_icon");
  ASSERT_TRUE(first["ok"].is_number_unsigned()) << first;
  ASSERT_TRUE(second["ok"].is_number_unsigned()) << second;
  EXPECT_NE(first["ok"], second["ok"]);
  const json id = first["ok"];
  const json expected = icon_digest();
  ASSERT_EQ(expected["length"], 512u * 512u * 4u);
  EXPECT_EQ(attempt("resourcesTest.digest(" + id.dump() + ")"), json({{"ok", expected}}));
  EXPECT_EQ(attempt("resourcesTest.sizeKeys(" + id.dump() + ")"),
            json({{"ok", {{"keys", {"width", "height"}}, {"width", 512}, {"height", 512}}}}));

  // Closing twice: the second time the id is invalid; the other copy stays.
  EXPECT_EQ(invoke("plugin:resources|close", {{"rid", id}}), json({{"ok", nullptr}}));
  EXPECT_EQ(invoke("plugin:resources|close", {{"rid", id}}), invalid(id));
  EXPECT_EQ(invoke("plugin:image|size", {{"rid", id}}), invalid(id));
  EXPECT_EQ(invoke("plugin:image|size", {{"rid", second["ok"]}}),
            json({{"ok", {{"width", 512}, {"height", 512}}}}));

  // Images from the page, and fixed refusals.
  auto made = invoke("plugin:image|new", {{"rgba", {1, 2, 3, 4, 5, 6, 7, 8}}, {"width", 2}, {"height", 1}});
  ASSERT_TRUE(made["ok"].is_number_unsigned()) << made;
  EXPECT_EQ(invoke("plugin:image|rgba", {{"rid", made["ok"]}}), json({{"ok", {1, 2, 3, 4, 5, 6, 7, 8}}}));
  EXPECT_EQ(invoke("plugin:image|new", {{"rgba", {1}}, {"width", "2"}, {"height", 1}}),
            json({{"error", "invalid args `width` for command `new`: invalid type: string \"2\", expected an "
                            "unsigned 32-bit integer"}}));
  EXPECT_EQ(invoke("plugin:image|from_path", {{"path", "/x.png"}}),
            json({{"error", "reading images from a path is not available in this build"}}));
  EXPECT_EQ(invoke("plugin:image|from_bytes", {{"bytes", {137, 80}}}),
            json({{"error", "decoding images from bytes is not available in this build"}}));

  // A second web view has a table of its own: ids of one are invalid for the other.
  shell_->send("open second resources/index.html");
  ASSERT_TRUE(page("loaded", 30s)) << "the second page did not load";
  const json mine = second["ok"];
  EXPECT_EQ(invoke_as("second", "plugin:image|rgba", {{"rid", mine}}), invalid(mine));
  EXPECT_EQ(invoke_as("second", "plugin:resources|close", {{"rid", mine}}), invalid(mine));
  auto theirs = invoke_as("second", "plugin:app|default_window_icon", json::object());
  ASSERT_TRUE(theirs["ok"].is_number_unsigned()) << theirs;
  EXPECT_EQ(invoke("plugin:image|size", {{"rid", theirs["ok"]}}), invalid(theirs["ok"]));
  EXPECT_EQ(invoke("plugin:resources|close", {{"rid", theirs["ok"]}}), invalid(theirs["ok"]));
  EXPECT_EQ(invoke_as("second", "plugin:image|size", {{"rid", theirs["ok"]}}),
            json({{"ok", {{"width", 512}, {"height", 512}}}}));
  // Untouched by the other web view's attempts.
  EXPECT_EQ(invoke("plugin:image|size", {{"rid", mine}}), json({{"ok", {{"width", 512}, {"height", 512}}}}));
}

TEST_F(Resources, PathsFollowTheUsersFolders) {
  fs::create_directories(home_ + "/cfg");
  std::ofstream(home_ + "/cfg/user-dirs.dirs") << "XDG_MUSIC_DIR=\"$HOME/Muziek\"\n"
                                                  "XDG_DESKTOP_DIR=\"" + home_ + "/desk\"\n";
  start({"-u", "XDG_DATA_HOME", "-u", "XDG_RUNTIME_DIR", "-u", "TMPDIR", "HOME=" + home_,
         "XDG_CONFIG_HOME=" + home_ + "/cfg", "XDG_CACHE_HOME=" + home_ + "/cache"});
  const std::string& h = home_;
  // The test shell is run from its build folder: its resources are beside it.
  const std::string resources = build_path("tests/integration");
  const std::vector<std::pair<int, std::string>> folders = {
      {1, h + "/Muziek"},
      {2, h + "/cache"},
      {3, h + "/cfg"},
      {4, h + "/.local/share"},
      {5, h + "/.local/share"},
      {6, h},  // not named in user-dirs.dirs: the home folder
      {7, h},
      {11, resources},
      {12, "/tmp"},
      {13, h + "/cfg/ai.quorva.app"},
      {14, h + "/.local/share/ai.quorva.app"},
      {16, h + "/cache/ai.quorva.app"},
      {17, h + "/.local/share/ai.quorva.app/logs"},
      {18, h + "/desk"},
      {19, h + "/.local/bin"},
      {20, h + "/.local/share/fonts"},
      {21, h},
      {23, h},
  };
  for (const auto& [number, folder] : folders)
    EXPECT_EQ(invoke("plugin:path|resolve_directory", {{"directory", number}}), json({{"ok", folder}})) << number;
  EXPECT_EQ(invoke("plugin:path|resolve_directory", {{"directory", 14}, {"path", "db/x.sqlite"}}),
            json({{"ok", h + "/.local/share/ai.quorva.app/db/x.sqlite"}}));
  EXPECT_EQ(invoke("plugin:path|resolve_directory", {{"directory", 11}, {"path", "../x"}}),
            json({{"ok", resources + "/_up_/x"}}));
  EXPECT_EQ(invoke("plugin:path|resolve_directory", {{"directory", 22}}), json({{"error", "unknown path"}}));
  EXPECT_EQ(invoke("plugin:path|resolve_directory", {{"directory", 24}}),
            json({{"error", "invalid args `directory` for command `resolve_directory`: invalid value: 24, expected "
                            "one of: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, "
                            "23"}}));
  // The text operations.
  EXPECT_EQ(invoke("plugin:path|normalize", {{"path", "a/./b/../c/"}}), json({{"ok", "a/c/"}}));
  EXPECT_EQ(invoke("plugin:path|basename", {{"path", "/a/b.tar.gz"}, {"ext", ".gz"}}), json({{"ok", "b.tar"}}));
  EXPECT_EQ(invoke("plugin:path|dirname", {{"path", "/"}}), json({{"error", "path does not have a parent"}}));
  auto cwd = invoke("plugin:path|resolve", {{"paths", {"x", "../y"}}});
  EXPECT_EQ(cwd, json({{"ok", fs::current_path().string() + "/y"}}));
}

}  // namespace
}  // namespace quorva::testing
