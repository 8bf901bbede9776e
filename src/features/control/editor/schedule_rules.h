#pragma once

// The rules of a schedule property ({"mode", "every", "times", "days", "tz"}) that hold no state: when it
// fires next, how a zone is labelled, the words for the next run and the bounds of its fields. Offsets come
// from the system's time-zone data at each moment asked, so zones with summer time are right all year.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

#include "core/i18n/translator.h"
#include "core/json/json_fwd.h"

namespace talemo::control {

// The zone a schedule without "tz" runs in.
inline constexpr const char* kScheduleZone = "Europe/Moscow";
// Minutes between interval runs: at least one, at most a year of minutes.
inline constexpr std::int64_t kScheduleEveryMax = 525600;

// The schedule's mode: "interval", "daily" or "weekly" as stored, "daily" for anything else.
QString scheduleMode(const Json& schedule);
// The stored zone id, else the default zone.
QString scheduleZone(const Json& schedule);
// The stored "every" (a number or a text of digits) as a whole number, else none.
std::optional<std::int64_t> scheduleEvery(const Json& schedule);
// Digits typed into the interval field as minutes, or none outside 1 .. 525,600 (read as 64 bits, so a long
// row of digits is refused rather than wrapped).
std::optional<std::int64_t> parseScheduleEvery(const QString& text);
// The next run after `now` as a UTC time, or none (no interval, no times, no week days, an unknown zone).
// Interval runs fall on multiples of the interval counted from 1970-01-01 00:00 UTC; daily and weekly ones
// at the stored wall-clock times in the zone, over today and the seven days after it.
std::optional<QDateTime> nextScheduleRun(const Json& schedule, const QDateTime& now);
// The zones the picker offers, in order.
const QStringList& scheduleZones();
// The zone's name ("control.tz." + id, else the id) and, for a known zone that is not at UTC at `at`, its
// offset then: "Moscow (UTC+3)", "India (UTC+5:30)", "New York (UTC-4)".
QString scheduleZoneLabel(const i18n::Translator& tr, const QString& zone, const QDateTime& at);
// "today at 09:00", "tomorrow at 09:00" or "on 05.01 at 09:00", in local time against `now`.
QString scheduleWhen(const i18n::Translator& tr, const QDateTime& next, const QDateTime& now);
// The schedule with `key` set (a copy; other keys and their order kept).
Json scheduleWith(const Json& schedule, const char* key, Json value);

}  // namespace talemo::control
