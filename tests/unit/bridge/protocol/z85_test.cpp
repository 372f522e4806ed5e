/*
 * Checks the Z85 codec against fixed vectors and then the invoke key built on it. The key tests
 * replace the entropy source with a lambda to get known bytes, a failure or a short read, and use
 * the real source once. The last tests cover how a carried key is compared with the expected one
 * and what the line about a wrong key says.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "bridge/protocol/invoke_key.hpp"
#include "bridge/protocol/z85.hpp"

namespace quorva::bridge::protocol {
namespace {

struct Z85Case {
  platform::Bytes bytes;
  std::string text;
};

TEST(Z85, EncodesAndDecodesKnownVectors) {
  // Each four bytes form one big-endian number written as five base-85 digits. For the first
  // group, 0x864FD26F is 2253378159, whose digits 43, 14, 21, 21 and 24 spell "Hello". Every row
  // is checked in both directions.
  const Z85Case cases[] = {
      {{}, ""},
      {{0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B}, "HelloWorld"},
      {{0, 0, 0, 0}, "00000"},
      {{0xFF, 0xFF, 0xFF, 0xFF}, "%nSc0"},
      {{0x8E, 0x0B, 0xDD, 0x69, 0x76, 0x28, 0xB9, 0x1D, 0x8F, 0x24, 0x55, 0x87, 0xEE, 0x95, 0xC5, 0xB0,
        0x4D, 0x48, 0x96, 0x3F, 0x79, 0x25, 0x98, 0x77, 0xB4, 0x9C, 0xD9, 0x06, 0x3A, 0xEA, 0xD3, 0xB7},
       "JTKVSB%%)wK0E.X)V>+}o?pNmC{O&4W4b!Ni{Lh6"},
  };
  for (const auto& c : cases) {
    auto text = z85_encode(c.bytes);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, c.text);
    auto bytes = z85_decode(c.text);
    ASSERT_TRUE(bytes.has_value()) << c.text;
    EXPECT_EQ(*bytes, c.bytes);
  }
}

TEST(Z85, RefusesMalformedInput) {
  EXPECT_EQ(z85_encode(platform::Bytes{1, 2, 3}).error().message, "Z85 input length must be a multiple of 4");
  EXPECT_EQ(z85_decode("abcd").error().message, "Z85 text length must be a multiple of 5");
  EXPECT_EQ(z85_decode("abc d").error().message, "invalid Z85 character");
  EXPECT_EQ(z85_decode("abc\"d").error().message, "invalid Z85 character");
  // "%nSc1" is 2^32, one past the largest group.
  EXPECT_EQ(z85_decode("%nSc1").error().message, "Z85 group out of range");
}

TEST(InvokeKey, IsSixteenEntropyBytesAsTwentyZ85Characters) {
  platform::Bytes given;
  auto key = make_invoke_key([&](std::size_t n) -> Result<platform::Bytes> {
    given.resize(n);
    // Gives 16 different bytes: 3, 20 and so on up to 241, then 258, which the cast wraps to 2. A
    // swapped or repeated byte would show in the decoded key.
    for (std::size_t i = 0; i < n; ++i) given[i] = static_cast<std::uint8_t>(i * 17 + 3);
    return given;
  });
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(given.size(), kInvokeKeyBytes);
  EXPECT_EQ(key->size(), kInvokeKeyLength);
  EXPECT_EQ(z85_decode(*key).value(), given);
}

TEST(InvokeKey, RealKeysDifferAndUseTheAlphabet) {
  auto a = make_invoke_key(), b = make_invoke_key();
  ASSERT_TRUE(a.has_value() && b.has_value());
  // Two equal keys from 128 random bits are too unlikely to matter, so a failure here points at
  // the entropy source.
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->size(), 20u);
  EXPECT_TRUE(std::all_of(a->begin(), a->end(), [](char c) { return kZ85Alphabet.find(c) != std::string_view::npos; }));
}

TEST(InvokeKey, EntropyFailureIsAnError) {
  auto key = make_invoke_key([](std::size_t) -> Result<platform::Bytes> { return fail("getentropy failed: boom"); });
  ASSERT_FALSE(key.has_value());
  EXPECT_EQ(key.error().message, "failed to create the invoke key: getentropy failed: boom");
  // Four bytes are a valid length for the encoder and would give a five-character key, so the
  // number of bytes has to be checked on its own.
  auto short_read = make_invoke_key([](std::size_t) -> Result<platform::Bytes> { return platform::Bytes(4); });
  EXPECT_FALSE(short_read.has_value());
}

TEST(InvokeKey, CheckComparesEveryByte) {
  const std::string key = "0123456789abcdefghij";
  struct Case {
    std::string carried;
    KeyCheck expected;
  };
  // The near misses differ at the last byte, at the first byte, or in length: one is a prefix of
  // the key and another has the key as its prefix.
  const Case cases[] = {
      {key, KeyCheck::accepted},
      {"0123456789abcdefghiJ", KeyCheck::discarded},
      {"1123456789abcdefghij", KeyCheck::discarded},
      {"0123456789abcdefghi", KeyCheck::discarded},
      {key + "k", KeyCheck::discarded},
      {"", KeyCheck::discarded},
      {std::string(20, '\0'), KeyCheck::discarded},
  };
  for (const auto& c : cases) EXPECT_EQ(check_invoke_key(c.carried, key), c.expected) << c.carried;
}

TEST(InvokeKey, WrongKeyLineShowsNeitherKey) {
  std::string line = wrong_invoke_key_line("main");
  EXPECT_EQ(line, "quorva: discarded an invocation from web view \"main\" that carried a wrong invoke key");
  // The line must stay a single line of output, so it carries no newline of its own.
  EXPECT_EQ(line.find('\n'), std::string::npos);
}

}  // namespace
}  // namespace quorva::bridge::protocol
