/*
 * Reads command arguments out of a body through Arguments and checks both the typed values and the
 * exact error texts. An Arguments pairs a Body with a command name; required and optional look a
 * key up and decode it, and both key and command appear in the message when that fails. A bytes
 * body and a JSON body that is not an object have their own outcomes, and a caller can pass its
 * own decoder.
 */
#include <gtest/gtest.h>

#include "bridge/protocol/args.hpp"

namespace quorva::bridge::protocol {
namespace {

// The numbers sit around type limits: 5000000000 is above the 32-bit maximum of 4294967295 but
// fits 64 bits, and 300 fits 32 bits but not 8. Smaller values would turn the range errors
// expected below into successes.
const Body kBody = nlohmann::json{{"label", "main"},
                                  {"count", 3},
                                  {"negative", -4},
                                  {"big", 5000000000},
                                  {"ratio", 0.5},
                                  {"flag", true},
                                  {"nothing", nullptr},
                                  {"list", {1, 2, 300}},
                                  {"nested", {{"a", 1}}}};

TEST(Arguments, DecodesMembersByType) {
  Arguments args(kBody, "show");
  EXPECT_EQ(args.required<std::string>("label").value(), "main");
  EXPECT_EQ(args.required<std::uint32_t>("count").value(), 3u);
  EXPECT_EQ(args.required<std::int32_t>("negative").value(), -4);
  EXPECT_EQ(args.required<std::uint64_t>("big").value(), 5000000000u);
  EXPECT_EQ(args.required<double>("ratio").value(), 0.5);
  EXPECT_EQ(args.required<double>("count").value(), 3.0);
  EXPECT_TRUE(args.required<bool>("flag").value());
  EXPECT_EQ(args.required<std::vector<std::uint32_t>>("list").value(), (std::vector<std::uint32_t>{1, 2, 300}));
  EXPECT_EQ(args.required<nlohmann::json>("nested").value(), nlohmann::json({{"a", 1}}));
  // Null satisfies required when the target type is itself an optional; with a plain string target
  // the same member is an error.
  EXPECT_EQ(args.required<std::optional<std::string>>("nothing").value(), std::nullopt);
  EXPECT_EQ(args.optional<std::string>("label").value(), "main");
  EXPECT_EQ(args.optional<std::string>("absent").value(), std::nullopt);
  EXPECT_EQ(args.optional<std::string>("nothing").value(), std::nullopt);
}

template <class T>
std::string error_of(const Result<T>& r) {
  return r ? std::string("(no error)") : r.error().message;
}

TEST(Arguments, ErrorsCarryTheInvalidArgsText) {
  Arguments a(kBody, "set_title");
  EXPECT_EQ(error_of(a.required<std::string>("title")),
            "invalid args `title` for command `set_title`: command set_title missing required key title");
  EXPECT_EQ(error_of(a.required<std::string>("count")),
            "invalid args `count` for command `set_title`: invalid type: integer `3`, expected a string");
  EXPECT_EQ(error_of(a.required<std::string>("nothing")),
            "invalid args `nothing` for command `set_title`: invalid type: null, expected a string");
  EXPECT_EQ(error_of(a.required<std::uint32_t>("big")),
            "invalid args `big` for command `set_title`: invalid value: integer `5000000000`, expected an unsigned "
            "32-bit integer");
  // optional excuses an absent or null member, but one that is present must still decode, so -4
  // fails for an unsigned type.
  EXPECT_EQ(error_of(a.optional<std::uint8_t>("negative")),
            "invalid args `negative` for command `set_title`: invalid value: integer `-4`, expected an unsigned "
            "8-bit integer");
  EXPECT_EQ(error_of(a.required<std::int64_t>("ratio")),
            "invalid args `ratio` for command `set_title`: invalid type: floating point `0.5`, expected a signed "
            "64-bit integer");
  // The message quotes the offending element, 300, rather than the list, while the key still names
  // the whole argument.
  EXPECT_EQ(error_of(a.required<std::vector<std::uint8_t>>("list")),
            "invalid args `list` for command `set_title`: invalid value: integer `300`, expected an unsigned 8-bit "
            "integer");
  EXPECT_EQ(error_of(a.optional<bool>("nested")),
            "invalid args `nested` for command `set_title`: invalid type: object, expected a boolean");
  EXPECT_EQ(error_of(a.required<std::vector<int>>("label")),
            "invalid args `label` for command `set_title`: invalid type: string \"main\", expected an array");
}

TEST(Arguments, BytesBodyRefusesEveryKey) {
  const Body bytes = platform::Bytes{1, 2, 3};
  Arguments args(bytes, "set_icon");
  const std::string expected =
      "invalid args `icon` for command `set_icon`: command set_icon expected a value for key icon but the IPC call "
      "used a bytes payload";
  EXPECT_EQ(args.required<nlohmann::json>("icon").error().message, expected);
  // optional fails here as well: a bytes body gives an error for the key, not the nullopt that an
  // absent member gives.
  EXPECT_EQ(args.optional<nlohmann::json>("icon").error().message, expected);
}

TEST(Arguments, BodyThatIsNotAnObjectHasNoMembers) {
  const Body list = nlohmann::json::array({1});
  Arguments args(list, "show");
  // A JSON array is treated like an object that lacks the key, so optional yields nullopt and
  // required reports the key as missing.
  EXPECT_EQ(args.optional<std::string>("label").value(), std::nullopt);
  EXPECT_EQ(args.required<std::string>("label").error().message,
            "invalid args `label` for command `show`: command show missing required key label");
}

TEST(Arguments, CustomDecoder) {
  Arguments args(kBody, "emit");
  auto even = [](const nlohmann::json& v) -> Result<int> {
    auto n = decode_json<int>(v);
    if (!n) return n;
    // Comparing with 0 also catches negative odd numbers, since -3 % 2 is -1 in C++.
    if (*n % 2 != 0) return fail("expected an even number");
    return *n;
  };
  // The decoder returns a bare reason; the key and command are put in front of it by
  // required_with.
  EXPECT_EQ(args.required_with("count", even).error().message,
            "invalid args `count` for command `emit`: expected an even number");
  EXPECT_EQ(args.optional_with("absent", even).value(), std::nullopt);
  EXPECT_EQ(args.optional_with("negative", even).value(), -4);
}

}  // namespace
}  // namespace quorva::bridge::protocol
