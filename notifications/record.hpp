#pragma once
// The Notification Record: the JSON description of a notification that a page
// passes to "plugin:notification|notify", and its decoder.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/result.hpp"

namespace quorva::notifications {

struct AtSchedule {
  std::string date;  // ISO 8601 date and time with UTC offset, as sent
  bool repeating = false;
  bool allow_while_idle = false;
};

struct CalendarInterval {
  std::optional<std::uint8_t> year, month, day, weekday, hour, minute, second;
};

struct IntervalSchedule {
  CalendarInterval interval;
  bool allow_while_idle = false;
};

enum class RepeatUnit { Year, Month, TwoWeeks, Week, Day, Hour, Minute, Second };

struct EverySchedule {
  RepeatUnit interval = RepeatUnit::Day;
  std::uint8_t count = 0;
  bool allow_while_idle = false;
};

using Schedule = std::variant<AtSchedule, IntervalSchedule, EverySchedule>;

struct Attachment {
  std::string id;
  std::string url;  // an absolute URL
};

struct NotificationRecord {
  std::int32_t id = 0;
  std::optional<std::string> channel_id;
  std::optional<std::string> title;
  std::optional<std::string> body;
  std::optional<Schedule> schedule;
  std::optional<std::string> large_body;
  std::optional<std::string> summary;
  std::optional<std::string> action_type_id;
  std::optional<std::string> group;
  bool group_summary = false;
  std::optional<std::string> sound;
  std::vector<std::string> inbox_lines;
  std::optional<std::string> icon;
  std::optional<std::string> large_icon;
  std::optional<std::string> icon_color;
  std::vector<Attachment> attachments;
  nlohmann::json extra = nlohmann::json::object();
  bool ongoing = false;
  bool auto_cancel = false;
  bool silent = false;
};

// Decodes a record. `duplicates` are JSON pointers, relative to `value`, of
// members that repeated in their object (the value keeps the last); a repeat of
// a member the record knows fails with "duplicate field `<name>`". A record
// without "id" gets `fresh_id`. The error is the decoder's message alone, for
// example "invalid type: null, expected a boolean" or "missing field `date`".
Result<NotificationRecord> decode_notification_record(const nlohmann::json& value,
                                                      std::span<const std::string> duplicates,
                                                      std::int32_t fresh_id = 0);

// Whether `text` is an ISO 8601 date and time with a UTC offset
// ("2026-12-15T19:41:00Z", "2026-12-15T21:41:00.5+02:00").
bool is_iso8601_date_time_with_offset(std::string_view text);

}  // namespace quorva::notifications
