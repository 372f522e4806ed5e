// The ScreenCast portal's Start results, read from their GVariant text form as
// a portal would send them, and the store of the restore tokens it returns.
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/linux/screencast_results.hpp"
#include "platform/linux/screencast_tokens.hpp"

namespace quorva::platform::linux_backend {
namespace {

// Checks what is read from portal replies written as GVariant text, then exercises the file that
// keeps one restore token per origin. parse() turns text into a variant, hands it to
// parse_screencast_start() and releases it before returning, so the result must own its strings. A
// text that does not parse fails the test and passes null on. The token tests work in a fresh
// temporary folder and go through put(), get() and forget() to the file on disk.
Result<ScreenCastStart> parse(const char* text) {
  GError* error = nullptr;
  GVariant* value = g_variant_parse(nullptr, text, nullptr, nullptr, &error);
  EXPECT_NE(value, nullptr) << (error ? error->message : "");
  if (error) g_error_free(error);
  auto result = parse_screencast_start(value);
  if (value) g_variant_unref(value);
  return result;
}

TEST(ScreenCastStartResults, ReadsEveryStreamItsSizeTypeAndTheToken) {
  auto start = parse(
      "{'streams': <[(uint32 47, {'size': <(1920, 1080)>, 'source_type': <uint32 1>, 'id': <'m0'>,"
      " 'position': <(0, 0)>}), (uint32 48, @a{sv} {})]>, 'restore_token': <'tok-1'>, 'persist_mode': <uint32 2>}");
  ASSERT_TRUE(start) << start.error().message;
  // The second stream has no properties, so its optional fields stay empty; position and
  // persist_mode are accepted but do not show in the result.
  EXPECT_EQ(*start, (ScreenCastStart{{{47, 1920, 1080, kSourceMonitor, "m0"}, {48, {}, {}, {}, {}}}, "tok-1"}));
}

TEST(ScreenCastStartResults, TokenIsLeftOutUnlessAUsableString) {
  struct Case {
    const char* token;
    bool kept;
  };
  // An object path is text too, but its GVariant type is o and not s, so it is dropped like the
  // number.
  for (const auto& [token, kept] : {Case{"<'abc'>", true}, Case{"<''>", false}, Case{"<uint32 5>", false},
                                    Case{"<objectpath '/a'>", false}}) {
    const std::string text = std::string("{'streams': <[(uint32 1, @a{sv} {})]>, 'restore_token': ") + token + "}";
    auto start = parse(text.c_str());
    ASSERT_TRUE(start) << text;
    EXPECT_EQ(start->restore_token.has_value(), kept) << text;
  }
  // An overlong token costs only the token: the start itself still succeeds.
  std::string long_token(4097, 'x');
  auto start = parse(("{'streams': <[(uint32 1, @a{sv} {})]>, 'restore_token': <'" + long_token + "'>}").c_str());
  ASSERT_TRUE(start);
  EXPECT_FALSE(start->restore_token);
}

TEST(ScreenCastStartResults, RefusesResultsOfUnexpectedShapesWithAClearText) {
  struct Case {
    const char* results;
    const char* says;
  };
  // An unmarked 47 parses as a signed integer, so that stream list has type a(ia{sv}) and is
  // refused. A negative height is reported as size zero.
  for (const auto& [results, says] : {
           Case{"@a{sv} {}", "no streams"},
           Case{"{'streams': <@a(ua{sv}) []>}", "no streams"},
           Case{"{'streams': <'none'>}", "streams that are not a(ua{sv})"},
           Case{"{'streams': <[(47, {'size': <(1, 2)>})]>}", "streams that are not a(ua{sv})"},
           Case{"{'streams': <[(uint32 1, {'size': <(0, 1080)>})]>}", "a stream of size zero"},
           Case{"{'streams': <[(uint32 1, {'size': <(1920, -1)>})]>}", "a stream of size zero"},
           Case{"{'streams': <[(uint32 1, {'size': <(uint32 1, uint32 2)>})]>}", "a stream size that is not (ii)"},
           Case{"{'streams': <[(uint32 1, {'source_type': <uint32 3>})]>}", "an unknown source type 3"},
           Case{"{'streams': <[(uint32 1, {'source_type': <'monitor'>})]>}", "a source type that is not u"},
           Case{"('streams', 1)", "results that are not a{sv}"},
       }) {
    auto start = parse(results);
    ASSERT_FALSE(start) << results;
    EXPECT_EQ(start.error().message, std::string("the desktop portal answered with ") + says) << results;
  }
  EXPECT_FALSE(parse_screencast_start(nullptr));
}

class RestoreTokens : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp() writes the folder's name over the Xs, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/quorva-tokens-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

TEST_F(RestoreTokens, KeepsOneTokenPerOriginInAFileOnlyItsOwnerReads) {
  // Neither data nor app exists yet, so the first put() has to create them.
  RestoreTokenStore store(dir + "/data/app/screen-share-tokens");
  EXPECT_EQ(store.get("https://app.quorva.ai"), std::nullopt);
  ASSERT_TRUE(store.put("https://app.quorva.ai", "tok-1"));
  ASSERT_TRUE(store.put("quorva://localhost", "tok-2"));
  ASSERT_TRUE(store.put("https://app.quorva.ai", "tok-3"));

  RestoreTokenStore again(store.file());  // as a later run reads it
  EXPECT_EQ(again.get("https://app.quorva.ai"), "tok-3");
  EXPECT_EQ(again.get("quorva://localhost"), "tok-2");
  EXPECT_EQ(again.get("https://app.quorva.ai:8443"), std::nullopt);
  struct stat info {};
  ASSERT_EQ(stat(store.file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir + "/data/app"), {}), 1) << "no temporary file left";

  ASSERT_TRUE(again.forget("https://app.quorva.ai"));
  // The token was removed through the other object, so get() must look at the file again and not
  // at a copy kept from before.
  EXPECT_EQ(store.get("https://app.quorva.ai"), std::nullopt);
  EXPECT_EQ(store.get("quorva://localhost"), "tok-2");
}

TEST_F(RestoreTokens, RefusesTextThatWouldBreakTheFileAndSkipsBrokenLines) {
  RestoreTokenStore store(dir + "/tokens");
  // A tab parts origin from token and a newline ends the entry, so either inside a value would be
  // read back as something else.
  for (const auto& [origin, token] : {std::pair{"https://a", "x\ny"}, {"https://a", "x\ty"}, {"", "x"}, {"a\nb", "x"},
                                      {"https://a", ""}}) {
    auto put = store.put(origin, token);
    ASSERT_FALSE(put) << origin << " " << token;
    EXPECT_EQ(put.error().message, "a screen share's restore token must be one line of text");
  }
  // The temporary stream closes at the end of the statement, so the file is complete before get().
  // Three of the four lines are broken, by a missing tab, an empty origin and an empty token; only
  // the last counts.
  std::ofstream(dir + "/tokens") << "no tab here\n\tempty origin\nhttps://b\t\nhttps://a\tgood\n";
  EXPECT_EQ(store.get("https://a"), "good");
  EXPECT_EQ(store.get("https://b"), std::nullopt);
  ASSERT_TRUE(store.put("https://c", "t"));
  EXPECT_EQ(store.get("https://a"), "good");
}

TEST_F(RestoreTokens, ReportsAFolderItCannotWriteTo) {
  // A plain file stands where the folder should be, so the path fails even for root, whom
  // permission bits would not stop.
  std::ofstream(dir + "/file") << "x";
  RestoreTokenStore store(dir + "/file/tokens");
  auto put = store.put("https://a", "t");
  ASSERT_FALSE(put);
  EXPECT_TRUE(put.error().message.starts_with("could not ")) << put.error().message;
}

}  // namespace
}  // namespace quorva::platform::linux_backend
