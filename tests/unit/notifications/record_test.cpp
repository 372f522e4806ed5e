// The Notification Record decoder, from JSON texts as pages send them (repeated
// members are found by the protocol's parser).
#include "notifications/record.hpp"

#include <gtest/gtest.h>

#include "bridge/protocol/json.hpp"

namespace quorva::notifications {
namespace {

// Turns JSON text into a notification record in two steps: the parser yields the value and a
// separate list of repeated members, and the decoder judges both, with 77 as the fresh id for
// records that bring none. The tests below go through this helper and cover accepted records,
// defaults, the kinds of schedule and the exact wording of refusals. Text that does not parse
// fails the test at once and comes back as an error, so a broken sample is not mistaken for a
// record that the decoder refused.
Result<NotificationRecord> decode(std::string_view text) {
  std::vector<std::string> duplicates;
  auto value = bridge::protocol::parse_json(text, duplicates);
  EXPECT_TRUE(value) << text;
  if (!value) return fail("unparsable test input");
  return decode_notification_record(*value, duplicates, 77);
}

TEST(NotificationRecord, AcceptsEveryMemberAndIgnoresUnknownOnes) {
  // The numbers sit on the edges of their types: the id is the lowest signed 32-bit value and the
  // count, 255, the highest unsigned 8-bit one. "tag" is the unknown member, and the null
  // channelId counts as absent.
  auto r = decode(R"({"id":-2147483648,"channelId":null,"title":"Hi","body":"there","largeBody":"L","summary":"S",
      "actionTypeId":"A","group":"G","groupSummary":true,"sound":"ding","inboxLines":["a","b"],"icon":"i",
      "largeIcon":null,"iconColor":"#fff","attachments":[{"id":"x","url":"https://a.example/p.png"}],
      "extra":{"k":[1,{"n":null}]},"ongoing":true,"autoCancel":false,"silent":true,"tag":"ignored",
      "schedule":{"every":{"interval":"TwoWeeks","count":255,"allowWhileIdle":true}}})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->id, -2147483648);
  EXPECT_EQ(r->title, "Hi");
  EXPECT_EQ(r->body, "there");
  EXPECT_FALSE(r->channel_id);
  EXPECT_EQ(r->sound, "ding");
  EXPECT_EQ(r->icon, "i");
  EXPECT_EQ(r->inbox_lines, (std::vector<std::string>{"a", "b"}));
  ASSERT_EQ(r->attachments.size(), 1u);
  EXPECT_EQ(r->attachments[0].url, "https://a.example/p.png");
  // k[1] is the object {"n":null}. Its size of 1 shows that extra is kept as it came: a null
  // inside it remains a member and is not treated as absent.
  EXPECT_EQ(r->extra["k"][1].size(), 1u);
  EXPECT_TRUE(r->group_summary && r->ongoing && r->silent && !r->auto_cancel);
  ASSERT_TRUE(r->schedule);
  // get_if gives null when the schedule holds another alternative, so the assertion stops the test
  // before every is dereferenced.
  auto* every = std::get_if<EverySchedule>(&*r->schedule);
  ASSERT_NE(every, nullptr);
  EXPECT_EQ(every->interval, RepeatUnit::TwoWeeks);
  EXPECT_EQ(every->count, 255);
}

TEST(NotificationRecord, AbsentMembersTakeTheirDefaults) {
  // A null title reads as no title. The boolean members are stricter and refuse null, as the
  // refusals further down show.
  auto r = decode(R"({"title":null})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->id, 77);  // the fresh id
  EXPECT_FALSE(r->title);
  EXPECT_FALSE(r->schedule);
  EXPECT_TRUE(r->attachments.empty() && r->inbox_lines.empty() && r->extra.empty());
  EXPECT_FALSE(r->silent || r->ongoing || r->auto_cancel || r->group_summary);
}

TEST(NotificationRecord, OtherSchedulesDecode) {
  struct Case {
    const char* text;
    // The index of the alternative that the schedule variant holds: 0 for "at", 1 for "interval",
    // 2 for "every".
    std::size_t kind;
  };
  for (const Case& c : {
           // The dates vary what the format leaves open: the offset as Z, +05:30 or -0800, a small
           // t, a fraction of a second, and no seconds at all. 29 February is valid here because
           // 2024 is a leap year. An interval may have null parts or none, and a count of 0 is
           // accepted.
           Case{R"({"schedule":{"at":{"date":"2026-12-15T19:41:00Z"}}})", 0},
           Case{R"({"schedule":{"at":{"date":"2024-02-29T23:59:59.125+05:30","repeating":true}}})", 0},
           Case{R"({"schedule":{"at":{"date":"2026-01-01t00:00-0800","allowWhileIdle":false}}})", 0},
           Case{R"({"schedule":{"interval":{"interval":{"hour":9,"minute":null}}}})", 1},
           Case{R"({"schedule":{"interval":{"interval":{}}}})", 1},
           Case{R"({"schedule":{"every":{"interval":"minute","count":0}}})", 2},
           Case{R"({"schedule":null})", std::variant_npos},
       }) {
    auto r = decode(c.text);
    ASSERT_TRUE(r) << c.text << ": " << r.error().message;
    // variant_npos stands for a record without a schedule. It cannot be confused with a real kind,
    // since a variant that holds a value never has that index.
    EXPECT_EQ(r->schedule ? r->schedule->index() : std::variant_npos, c.kind) << c.text;
  }
}

TEST(NotificationRecord, RefusesWithTheDecoderMessage) {
  struct Case {
    const char* text;
    // Compared in full, so a change of wording in the decoder must be made here too.
    const char* message;
  };
  // Range cases lie one step outside the type: 2147483648 and -2147483649 for the id, 256 for the
  // count. A date is refused when it has no offset or names a day that does not exist, such as 29
  // February 2023. A schedule must have exactly one of its three members, so none, two, or the
  // same one twice all give the same message about its shape. Elsewhere a repeated member is
  // named, and where an outer and an inner one both repeat, the outer one wins.
  for (const Case& c : {
           // nulls where they are rejected
           Case{R"({"silent":null})", "invalid type: null, expected a boolean"},
           Case{R"({"ongoing":null})", "invalid type: null, expected a boolean"},
           Case{R"({"autoCancel":null})", "invalid type: null, expected a boolean"},
           Case{R"({"groupSummary":null})", "invalid type: null, expected a boolean"},
           Case{R"({"id":null})", "invalid type: null, expected a signed 32-bit integer"},
           Case{R"({"inboxLines":null})", "invalid type: null, expected an array"},
           // ranges and types
           Case{R"({"id":2147483648})", "invalid value: integer `2147483648`, expected a signed 32-bit integer"},
           Case{R"({"id":-2147483649})", "invalid value: integer `-2147483649`, expected a signed 32-bit integer"},
           Case{R"({"id":1.5})", "invalid type: floating point `1.5`, expected a signed 32-bit integer"},
           Case{R"({"title":3})", "invalid type: integer `3`, expected a string"},
           Case{R"({"inboxLines":["a",1]})", "invalid type: integer `1`, expected a string"},
           Case{R"({"extra":[]})", "invalid type: array, expected a map"},
           Case{R"("hello")", "invalid type: string \"hello\", expected a notification record"},
           // schedules
           Case{R"({"schedule":{"every":{"interval":"day","count":256}}})",
                "invalid value: integer `256`, expected an unsigned 8-bit integer"},
           Case{R"({"schedule":{"every":{"interval":"TWOWEEKS"}}})", "missing field `count`"},
           Case{R"({"schedule":{"every":{"interval":"Fortnight","count":1}}})", "unknown every kind 'Fortnight'"},
           Case{R"({"schedule":{"every":{"interval":7,"count":1}}})", "invalid type: integer `7`, expected a string"},
           Case{R"({"schedule":{"at":{"repeating":true}}})", "missing field `date`"},
           Case{R"({"schedule":{"at":{"date":"2026-12-15T19:41:00"}}})",
                "invalid value: string \"2026-12-15T19:41:00\", expected an ISO 8601 date and time with offset"},
           Case{R"({"schedule":{"at":{"date":"2023-02-29T10:00:00Z"}}})",
                "invalid value: string \"2023-02-29T10:00:00Z\", expected an ISO 8601 date and time with offset"},
           Case{R"({"schedule":{"interval":{"interval":{"hour":24.5}}}})",
                "invalid type: floating point `24.5`, expected an unsigned 8-bit integer"},
           Case{R"({"schedule":{"interval":{"interval":{"day":300}}}})",
                "invalid value: integer `300`, expected an unsigned 8-bit integer"},
           Case{R"({"schedule":{"interval":{}}})", "missing field `interval`"},
           Case{R"({"schedule":{"at":"soon"}})", "invalid type: string \"soon\", expected an object"},
           Case{R"({"schedule":{"weekly":{}}})", "unknown variant `weekly`, expected one of `at`, `interval`, `every`"},
           Case{R"({"schedule":{}})",
                "invalid type: object, expected a schedule object with one of `at`, `interval` or `every`"},
           Case{R"({"schedule":{"at":{"date":"2026-12-15T19:41:00Z"},"every":{"interval":"day","count":1}}})",
                "invalid type: object, expected a schedule object with one of `at`, `interval` or `every`"},
           // attachments
           Case{R"({"attachments":[{"id":"a","url":"picture.png"}]})",
                "invalid value: string \"picture.png\", expected an absolute URL"},
           Case{R"({"attachments":[{"url":"file:///tmp/a.png"}]})", "missing field `id`"},
           Case{R"({"attachments":[{"id":"a"}]})", "missing field `url`"},
           Case{R"({"attachments":{}})", "invalid type: object, expected an array"},
           // repeated members, at every level of the record
           Case{R"({"title":"a","title":"b"})", "duplicate field `title`"},
           Case{R"({"silent":true,"body":"x","silent":true})", "duplicate field `silent`"},
           Case{R"({"schedule":{"at":{"date":"2026-12-15T19:41:00Z","date":"2026-12-15T19:41:00Z"}}})",
                "duplicate field `date`"},
           Case{R"({"attachments":[{"id":"a","url":"https://x.example/"},{"id":"b","id":"c","url":"https://x.example/"}]})",
                "duplicate field `id`"},
           // a repeat inside a member the record repeats: the outer one is named
           Case{R"({"attachments":[{"id":"a","id":"b","url":"https://x.example/"}],"attachments":[]})",
                "duplicate field `attachments`"},
           Case{R"({"schedule":{"every":{"interval":"day","count":1},"every":{"interval":"day","count":1}}})",
                "invalid type: object, expected a schedule object with one of `at`, `interval` or `every`"},
       }) {
    // A sample with several members still has one expected message, so these cases also fix which
    // fault is reported first.
    auto r = decode(c.text);
    // Stops the test when a record is accepted, because the result then has no error for the next
    // line to read.
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
}

TEST(NotificationRecord, RepeatsOfUnknownMembersOrInsideExtraAreAccepted) {
  // The parser's list may name repeats that do not concern the record. Only members that the
  // decoder knows, at the level where it expects them, make it refuse.
  EXPECT_TRUE(decode(R"({"tag":"a","tag":"b"})"));
  // The contents of extra belong to the page, so a repeat in there is not the record's to judge.
  EXPECT_TRUE(decode(R"({"extra":{"k":1,"k":2}})"));
  // A member named like a record member but deeper down is not a repeat of it.
  EXPECT_TRUE(decode(R"({"title":"a","extra":{"title":"b"}})"));
}

}  // namespace
}  // namespace quorva::notifications
