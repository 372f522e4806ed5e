// The path family's text operations and the base directory numbers.
#include "bridge/commands/path_ops.hpp"

#include <gtest/gtest.h>

namespace quorva::bridge::commands::paths {
namespace {

using nlohmann::json;

// Pins down how path text is cleaned, joined, split and attached to a base folder, and which JSON
// numbers decode to a base directory. The functions receive all they need as arguments, the
// current folder of resolve included, so no application is started. The tables pair an input with
// its result or error text and repeat the input in the failure message. Trailing slashes are the
// detail to watch: normalize, join and resolve keep one, while append_inside drops it.
TEST(PathOps, Normalize) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a/./b/../c/", "a/c/"},  // "." dropped, ".." takes "b", trailing slash kept
      {".", "."},
      {"..", ".."},
      {"", ""},
      {"/", "/"},
      {"/a//b/./c/..", "/a/b"},
      {"/../a", "/a"},          // nothing above the root
      {"../../a/b/..", "../../a"},  // nothing to remove at the start of a relative path
      {"a/..", "."},
      {"a/../", "./"},
      {"./", "./"},
      {"a\\", "a\\/"},          // a trailing backslash also asks for a trailing slash
      {"a/b\\c", "a/b\\c"},     // elsewhere it is an ordinary character
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize(in), out) << "normalize(\"" << in << "\")";
}

// Both put the pieces together and normalize the result; they differ in what an absolute piece
// does.
TEST(PathOps, JoinAndResolve) {
  // Joined as "a/b/../c/d/", where ".." removes "b".
  EXPECT_EQ(join({"a", "b/../c", "d/"}), "a/c/d/");
  // An empty piece is skipped and leaves no double slash.
  EXPECT_EQ(join({"/a", "", "b"}), "/a/b");
  EXPECT_EQ(join({"a", "/b"}), "a/b");  // join never lets a piece replace the rest
  EXPECT_EQ(join({}), "");

  EXPECT_EQ(resolve("/home/u", {"a", "../b"}), "/home/u/b");
  EXPECT_EQ(resolve("/home/u", {"a", "/etc", "x/./y"}), "/etc/x/y");  // an absolute piece replaces
  EXPECT_EQ(resolve("/home/u", {}), "/home/u");
  // ".." at the root stays at the root, and the slash of the last piece is kept.
  EXPECT_EQ(resolve("/", {"..", "tmp/"}), "/tmp/");
}

TEST(PathOps, PartsOfAPath) {
  struct Case {
    std::string path;
    Result<std::string> dir, ext, base;
  };
  // Builds an expected failure, so that a row can hold a value or an error text in the same
  // column.
  auto none = [](std::string_view text) { return Result<std::string>(fail(std::string(text))); };
  // A trailing "/" or "/." is ignored, so "a/b/." has the parent "a" and the name "b". A final
  // ".." is no name: "a/.." has a parent but no basename. A dot that starts or ends the name gives
  // no extension.
  const std::vector<Case> cases = {
      {"/home/u/notes.tar.gz", "/home/u", "gz", "notes.tar.gz"},
      {"/", none(kNoParent), none(kNoExtension), none(kNoBasename)},
      {"", none(kNoParent), none(kNoExtension), none(kNoBasename)},
      {"a", ".", none(kNoExtension), "a"},
      {"/a", "/", none(kNoExtension), "a"},
      {"a/b/", "a", none(kNoExtension), "b"},
      {"a/b/.", "a", none(kNoExtension), "b"},
      {"a/..", "a", none(kNoExtension), none(kNoBasename)},
      {"x/.bashrc", "x", none(kNoExtension), ".bashrc"},
      {"x/name.", "x", none(kNoExtension), "name."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dirname(c.path), c.dir) << "dirname(\"" << c.path << "\")";
    EXPECT_EQ(extname(c.path), c.ext) << "extname(\"" << c.path << "\")";
    EXPECT_EQ(basename(c.path), c.base) << "basename(\"" << c.path << "\")";
  }
  // "ext" is removed once, from the end only.
  EXPECT_EQ(basename("/a/file.txt.txt", ".txt"), "file.txt");
  // The ending is compared with the end of the name only, so a match at its start is left alone.
  EXPECT_EQ(basename("/a/txt.file", "txt"), "txt.file");
  EXPECT_EQ(basename("/a/file.md", ".txt"), "file.md");
  EXPECT_EQ(basename("/a/file.txt", ""), "file.txt");

  EXPECT_TRUE(is_absolute("/a"));
  EXPECT_FALSE(is_absolute("a/b"));
  EXPECT_FALSE(is_absolute(""));
}

// append lets an absolute path replace the folder, whereas append_inside turns the same input into
// names below it.
TEST(PathOps, AppendingToAFolder) {
  EXPECT_EQ(append("/home/u", "docs/a.txt"), "/home/u/docs/a.txt");
  EXPECT_EQ(append("/home/u", "/etc/x"), "/etc/x");
  EXPECT_EQ(append("/home/u", ""), "/home/u");
  EXPECT_EQ(append("/", "x"), "/x");
  // The resource folder is never left.
  EXPECT_EQ(append_inside("/opt/q/share/quorva", "../x"), "/opt/q/share/quorva/_up_/x");
  // The leading slash becomes the name "_root_", and "." is dropped.
  EXPECT_EQ(append_inside("/r", "/etc/./passwd"), "/r/_root_/etc/passwd");
  // Each ".." becomes its own "_up_" and does not cancel the "a" before it.
  EXPECT_EQ(append_inside("/r", "a/../../b/"), "/r/a/_up_/_up_/b");
  EXPECT_EQ(append_inside("/r", ""), "/r");
}

TEST(PathOps, BaseDirectoryNumbers) {
  const std::string expected =
      "expected one of: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23";
  // Both ends of the range and one number between them.
  for (int n : {1, 11, 23}) EXPECT_EQ(protocol::decode_json<BaseDirectory>(n)->number, n);
  // Whole numbers out of range are quoted in the "expected one of" text; other JSON types get a
  // different one. The largest unsigned 64-bit number must be quoted as it is, not as the -1 that
  // a signed conversion would give.
  const std::vector<std::pair<json, std::string>> refused = {
      {24, "invalid value: 24, " + expected},
      {0, "invalid value: 0, " + expected},
      {-3, "invalid value: -3, " + expected},
      {json(18446744073709551615ull), "invalid value: 18446744073709551615, " + expected},
      {"3", "invalid type: string \"3\", expected a base directory number"},
      {2.5, "invalid type: floating point `2.5`, expected a base directory number"},
  };
  for (const auto& [value, text] : refused) {
    auto decoded = protocol::decode_json<BaseDirectory>(value);
    // Stops at a value that decoded, since a result holding a value has no error to read below.
    ASSERT_FALSE(decoded) << value;
    EXPECT_EQ(decoded.error().message, text);
  }
}

}  // namespace
}  // namespace quorva::bridge::commands::paths
