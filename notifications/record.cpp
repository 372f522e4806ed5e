/*
 * Turns the JSON of one notification into a NotificationRecord, or into the message of the first
 * problem met. Constant tables pair member names with decoder functions; decode_object walks such
 * a table, and the decoders of nested values call it again with a table of their own. A Place
 * travels down with the value, so that repeats, which the parsed JSON no longer shows, can be
 * looked up by pointer. Results are built in local objects, so a failure hands out no half-filled
 * record. The date reader near the end backs the `at` schedule.
 */
#include "notifications/record.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

#include "bridge/protocol/json.hpp"
#include "platform/url.hpp"

namespace quorva::notifications {
namespace {

using bridge::protocol::decode_json;
using bridge::protocol::invalid_type;
using bridge::protocol::invalid_value;
using nlohmann::json;

// Where a value sits in the record, to find its repeated members.
struct Place {
  // Borrowed from the caller of decode_notification_record and shared by each Place derived from
  // the root, so the list must outlive the decoding.
  std::span<const std::string> duplicates;
  std::string pointer;  // JSON pointer of the value

  // Escapes the name as JSON pointers require, because the result is compared as text with the
  // caller's list: below `/x`, the name `a/b~c` gives `/x/a~1b~0c`.
  Place child(std::string_view name) const {
    std::string p = pointer + '/';
    for (char c : name) {
      if (c == '~') p += "~0";
      else if (c == '/') p += "~1";
      else p += c;
    }
    return Place{duplicates, std::move(p)};
  }
  bool repeated(std::string_view name) const {
    auto p = child(name).pointer;
    return std::find(duplicates.begin(), duplicates.end(), p) != duplicates.end();
  }
};

// One member of a JSON object that decodes into T.
template <class T>
struct Member {
  std::string_view name;
  // Concerns presence alone: a member that is there as null still goes to `decode`, which decides
  // whether null will do.
  bool required;
  // A plain function pointer, which lets the tables be constexpr. `place` is the member's own, not
  // that of the object around it.
  Result<void> (*decode)(const json& value, T& out, const Place& place);
};

// Decodes an object member by member: repeats of known members, then each member
// present (others are ignored), then the required ones that are missing.
template <class T, std::size_t N>
Result<void> decode_object(const json& value, const std::array<Member<T>, N>& members, std::string_view expected,
                           const Place& place, T& out) {
  if (!value.is_object()) return fail(invalid_type(value, expected));
  // Runs ahead of all decoding, so a repeat is reported even when another member of the object has
  // a bad value.
  for (const auto& m : members)
    if (place.repeated(m.name)) return fail("duplicate field `" + std::string(m.name) + "`");
  for (const auto& m : members) {
    auto it = value.find(m.name);
    // An absent member leaves what `out` already holds, which is how the defaults of the structs
    // survive.
    if (it == value.end()) continue;
    // Members decoded before the failure are already written, so a caller must drop `out` on
    // error. Table order decides which of two bad values is reported.
    if (auto ok = m.decode(*it, out, place.child(m.name)); !ok) return ok;
  }
  // Coming last, this lets an attachment `{"url": 5}` fail on the type of url and not on the
  // missing id.
  for (const auto& m : members)
    if (m.required && !value.contains(m.name)) return fail("missing field `" + std::string(m.name) + "`");
  return {};
}

// Splits a pointer-to-member type so that `plain` needs only the field as its argument: for
// &Attachment::id, Owner is Attachment and Type is std::string.
template <class>
struct MemberPointer;
template <class C, class M>
struct MemberPointer<M C::*> {
  using Owner = C;
  using Type = M;
};

// A member decoded with the protocol's decoder for its C++ type: strings and
// counts that may be null are std::optional, booleans and integers refuse null.
template <auto Field>
Result<void> plain(const json& value, typename MemberPointer<decltype(Field)>::Owner& out, const Place&) {
  auto decoded = decode_json<typename MemberPointer<decltype(Field)>::Type>(value);
  if (!decoded) return std::unexpected(decoded.error());
  out.*Field = std::move(*decoded);
  return {};
}

// --- Attachment Entry ---

Result<void> attachment_url(const json& value, Attachment& out, const Place&) {
  auto text = decode_json<std::string>(value);
  if (!text) return std::unexpected(text.error());
  // The parsed form serves only as a check; the record keeps the text as it was sent.
  if (!platform::parse_url(*text)) return fail(invalid_value(value, "an absolute URL"));
  out.url = std::move(*text);
  return {};
}

constexpr std::array<Member<Attachment>, 2> kAttachmentMembers{{
    {"id", true, plain<&Attachment::id>},
    {"url", true, attachment_url},
}};

// --- Delivery Schedule ---

Result<void> at_date(const json& value, AtSchedule& out, const Place&) {
  auto text = decode_json<std::string>(value);
  if (!text) return std::unexpected(text.error());
  // Checks form and calendar ranges only. The moment is not compared with the clock, so a past
  // date passes.
  if (!is_iso8601_date_time_with_offset(*text))
    return fail(invalid_value(value, "an ISO 8601 date and time with offset"));
  out.date = std::move(*text);
  return {};
}

constexpr std::array<Member<AtSchedule>, 3> kAtMembers{{
    {"date", true, at_date},
    {"repeating", false, plain<&AtSchedule::repeating>},
    {"allowWhileIdle", false, plain<&AtSchedule::allow_while_idle>},
}};

// No member is required, so `{}` decodes to an interval with every field unset.
constexpr std::array<Member<CalendarInterval>, 7> kCalendarMembers{{
    {"year", false, plain<&CalendarInterval::year>},
    {"month", false, plain<&CalendarInterval::month>},
    {"day", false, plain<&CalendarInterval::day>},
    {"weekday", false, plain<&CalendarInterval::weekday>},
    {"hour", false, plain<&CalendarInterval::hour>},
    {"minute", false, plain<&CalendarInterval::minute>},
    {"second", false, plain<&CalendarInterval::second>},
}};

// Hands its own place on, so a repeated hour is looked up as `/schedule/interval/interval/hour`:
// first the schedule kind, then that kind's member.
Result<void> calendar_interval(const json& value, IntervalSchedule& out, const Place& place) {
  return decode_object(value, kCalendarMembers, "a calendar interval", place, out.interval);
}

constexpr std::array<Member<IntervalSchedule>, 2> kIntervalMembers{{
    {"interval", true, calendar_interval},
    {"allowWhileIdle", false, plain<&IntervalSchedule::allow_while_idle>},
}};

// Names must be lower case here, since repeat_unit lowers the input before comparing.
constexpr std::array<std::pair<std::string_view, RepeatUnit>, 8> kRepeatUnits{{
    {"year", RepeatUnit::Year},
    {"month", RepeatUnit::Month},
    {"twoweeks", RepeatUnit::TwoWeeks},
    {"week", RepeatUnit::Week},
    {"day", RepeatUnit::Day},
    {"hour", RepeatUnit::Hour},
    {"minute", RepeatUnit::Minute},
    {"second", RepeatUnit::Second},
}};

// Matching ignores case: `TwoWeeks` becomes `twoweeks` and is found. A failure quotes the text as
// sent.
Result<void> repeat_unit(const json& value, EverySchedule& out, const Place&) {
  auto text = decode_json<std::string>(value);
  if (!text) return std::unexpected(text.error());
  std::string lower = *text;
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [name, unit] : kRepeatUnits)
    if (lower == name) {
      out.interval = unit;
      return {};
    }
  return fail("unknown every kind '" + *text + "'");
}

constexpr std::array<Member<EverySchedule>, 3> kEveryMembers{{
    {"interval", true, repeat_unit},
    {"count", true, plain<&EverySchedule::count>},
    {"allowWhileIdle", false, plain<&EverySchedule::allow_while_idle>},
}};

// The schedule kinds by member name.
struct ScheduleKind {
  std::string_view name;
  Result<Schedule> (*decode)(const json& value, const Place& place);
};

// Taking the table as a template argument gives each schedule type a function with the one
// signature that ScheduleKind can store.
template <class T, std::size_t N, const std::array<Member<T>, N>& Members>
Result<Schedule> schedule_of(const json& value, const Place& place) {
  T decoded;
  if (auto ok = decode_object(value, Members, "an object", place, decoded); !ok) return std::unexpected(ok.error());
  return Schedule(std::move(decoded));
}

constexpr std::array<ScheduleKind, 3> kScheduleKinds{{
    {"at", schedule_of<AtSchedule, 3, kAtMembers>},
    {"interval", schedule_of<IntervalSchedule, 2, kIntervalMembers>},
    {"every", schedule_of<EverySchedule, 3, kEveryMembers>},
}};

constexpr std::string_view kScheduleExpected = "a schedule object with one of `at`, `interval` or `every`";

// Null leaves the record without a schedule. Otherwise exactly one member picks the kind: `{}` and
// an object with both `at` and `every` get the general message, a single unfamiliar name the
// "unknown variant" one.
Result<void> schedule(const json& value, NotificationRecord& out, const Place& place) {
  if (value.is_null()) return {};
  if (!value.is_object() || value.size() != 1) return fail(invalid_type(value, kScheduleExpected));
  // Reading the first member is valid because the size check has ruled out an empty object.
  const auto only = value.begin();
  const std::string& name = only.key();
  const json& content = only.value();
  // A kind given twice is two members as well.
  if (place.repeated(name)) return fail(invalid_type(value, kScheduleExpected));
  for (const auto& kind : kScheduleKinds)
    if (name == kind.name) {
      auto decoded = kind.decode(content, place.child(name));
      if (!decoded) return std::unexpected(decoded.error());
      out.schedule = std::move(*decoded);
      return {};
    }
  return fail("unknown variant `" + name + "`, expected one of `at`, `interval`, `every`");
}

// --- the record ---

Result<void> attachments(const json& value, NotificationRecord& out, const Place& place) {
  if (!value.is_array()) return fail(invalid_type(value, "an array"));
  // Built aside, so `out` changes only once all entries are good. Repeats in the second entry are
  // looked up below `/attachments/1`.
  std::vector<Attachment> decoded(value.size());
  for (std::size_t i = 0; i < value.size(); ++i)
    if (auto ok = decode_object(value[i], kAttachmentMembers, "an attachment object", place.child(std::to_string(i)),
                                decoded[i]);
        !ok)
      return ok;
  out.attachments = std::move(decoded);
  return {};
}

// Keeps the object whole, without examining its contents or repeats inside it. Null is refused,
// unlike for `schedule`; only leaving the member out gives the default empty object.
Result<void> extra(const json& value, NotificationRecord& out, const Place&) {
  if (!value.is_object()) return fail(invalid_type(value, "a map"));
  out.extra = value;
  return {};
}

// Nothing is required, so `{}` is a valid record. Keep the array size equal to the rows: a larger
// one compiles, but adds entries with an empty name and a null decoder.
constexpr std::array<Member<NotificationRecord>, 20> kRecordMembers{{
    {"id", false, plain<&NotificationRecord::id>},
    {"channelId", false, plain<&NotificationRecord::channel_id>},
    {"title", false, plain<&NotificationRecord::title>},
    {"body", false, plain<&NotificationRecord::body>},
    {"schedule", false, schedule},
    {"largeBody", false, plain<&NotificationRecord::large_body>},
    {"summary", false, plain<&NotificationRecord::summary>},
    {"actionTypeId", false, plain<&NotificationRecord::action_type_id>},
    {"group", false, plain<&NotificationRecord::group>},
    {"groupSummary", false, plain<&NotificationRecord::group_summary>},
    {"sound", false, plain<&NotificationRecord::sound>},
    {"inboxLines", false, plain<&NotificationRecord::inbox_lines>},
    {"icon", false, plain<&NotificationRecord::icon>},
    {"largeIcon", false, plain<&NotificationRecord::large_icon>},
    {"iconColor", false, plain<&NotificationRecord::icon_color>},
    {"attachments", false, attachments},
    {"extra", false, extra},
    {"ongoing", false, plain<&NotificationRecord::ongoing>},
    {"autoCancel", false, plain<&NotificationRecord::auto_cancel>},
    {"silent", false, plain<&NotificationRecord::silent>},
}};

// --- ISO 8601 ---

class DateReader {
 public:
  explicit DateReader(std::string_view text) : text_(text) {}
  // Reads exactly `digits` digits. Too little text or a non-digit leaves the position alone, but a
  // value out of range is refused after moving on, so callers give up on false and don't try
  // another form.
  bool number(std::size_t digits, int low, int high, int& out) {
    // The position never passes the end, so this subtraction cannot wrap.
    if (text_.size() - pos_ < digits) return false;
    out = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      char c = text_[pos_ + i];
      if (c < '0' || c > '9') return false;
      out = out * 10 + (c - '0');
    }
    pos_ += digits;
    return out >= low && out <= high;
  }
  bool take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool take_any(std::string_view set, char& which) {
    if (pos_ < text_.size() && set.find(text_[pos_]) != std::string_view::npos) {
      which = text_[pos_++];
      return true;
    }
    return false;
  }
  bool digit_next() const { return pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9'; }
  bool done() const { return pos_ == text_.size(); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// `month` must be 1 to 12, as it indexes the table. By the leap rule 2000 has a 29 February and
// 1900 has not.
int days_in_month(int year, int month) {
  static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

}  // namespace

bool is_iso8601_date_time_with_offset(std::string_view text) {
  // YYYY-MM-DDTHH:MM[:SS[.fraction]] then Z or +HH[:MM] / -HH[:MM]
  DateReader r(text);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, oh = 0, om = 0;
  char sep = 0;
  // Each step consumes text, so the order of the tests is the format itself. The month is known to
  // be in range before days_in_month uses it; 2025-02-30 passes the limit of 31 and fails against
  // 28.
  if (!r.number(4, 0, 9999, year) || !r.take('-') || !r.number(2, 1, 12, month) || !r.take('-') ||
      !r.number(2, 1, 31, day) || day > days_in_month(year, month) || !r.take_any("Tt", sep) ||
      !r.number(2, 0, 23, hour) || !r.take(':') || !r.number(2, 0, 59, minute))
    return false;
  if (r.take(':')) {
    // 60 admits a leap second, whatever the hour and minute.
    if (!r.number(2, 0, 60, second)) return false;
    if (r.take('.') || r.take(',')) {
      // A separator needs at least one digit after it. The digits are then read singly and
      // dropped, so a fraction of any length passes without overflow.
      if (!r.digit_next()) return false;
      int digit = 0;
      while (r.digit_next()) r.number(1, 0, 9, digit);
    }
  }
  if (r.take_any("Zz", sep)) return r.done();
  if (!r.take_any("+-", sep) || !r.number(2, 0, 23, oh)) return false;
  // `+05:30`, `+0530` and `+05` pass; `+05:` and `+053` fail, because minutes once begun need two
  // digits.
  if (r.take(':')) {
    if (!r.number(2, 0, 59, om)) return false;
  } else if (r.digit_next() && !r.number(2, 0, 59, om)) {
    return false;
  }
  return r.done();
}

Result<NotificationRecord> decode_notification_record(const json& value, std::span<const std::string> duplicates,
                                                      std::int32_t fresh_id) {
  NotificationRecord record;
  // Set before decoding, so that an "id" in the JSON replaces it.
  record.id = fresh_id;
  if (auto ok = decode_object(value, kRecordMembers, "a notification record", Place{duplicates, ""}, record); !ok)
    return std::unexpected(ok.error());
  return record;
}

}  // namespace quorva::notifications
