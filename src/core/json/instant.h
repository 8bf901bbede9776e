#pragma once

#include <QString>
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace talemo::json {

// A point in time with microsecond precision, and whether it is held as UTC or as a local time of the
// machine (which decides how it is written). Two instants are equal when they denote the same point in
// time and are both UTC or both local.
class Instant {
public:
    // Milliseconds from the epoch to the largest instant either way (about 275,760 years).
    static constexpr std::int64_t maxMilliseconds = 8'640'000'000'000'000;

    constexpr Instant() = default;  // the epoch, UTC
    static constexpr Instant fromMicroseconds(std::int64_t microseconds, bool utc = true) {
        return Instant(microseconds, utc);
    }
    static constexpr Instant fromMilliseconds(std::int64_t milliseconds, bool utc = true) {
        return Instant(milliseconds * 1000, utc);
    }

    // Reads an ISO-8601 text: a year of 4 to 6 digits with an optional sign, month and day with or without
    // dashes, optionally a time after "T" or a blank (hours, optional minutes, optional seconds, optional
    // fraction after "." or "," of which the first six digits count) and then optionally a zone ("Z", "z" or
    // a sign with hours and optional minutes, optionally after a blank). With a zone the result is held as
    // UTC; without one the text is a local time of the machine. Fails with FormatFailure.
    static Instant parse(QStringView text);
    static std::optional<Instant> tryParse(QStringView text);
    // The same of a QString, or of a text that converts to one (a record's compact text).
    static Instant parse(const QString& text) { return parse(QStringView(text)); }
    static std::optional<Instant> tryParse(const QString& text) { return tryParse(QStringView(text)); }

    constexpr std::int64_t microsecondsSinceEpoch() const { return micros_; }
    // Rounded toward negative infinity.
    constexpr std::int64_t millisecondsSinceEpoch() const {
        return micros_ >= 0 ? micros_ / 1000 : -((-micros_ + 999) / 1000);
    }
    constexpr bool isUtc() const { return utc_; }
    constexpr Instant toUtc() const { return Instant(micros_, true); }
    constexpr Instant toLocal() const { return Instant(micros_, false); }
    constexpr bool isBefore(const Instant& other) const { return micros_ < other.micros_; }
    constexpr bool isAfter(const Instant& other) const { return micros_ > other.micros_; }

    // "2024-01-01T00:00:00.000Z": milliseconds always, microseconds only when not zero, "Z" only for UTC; a
    // local instant is written in the machine's local time. Years outside -9999..9999 take a sign and six
    // digits.
    QString toIso8601() const;

    constexpr bool operator==(const Instant& other) const = default;
    std::size_t hash() const;

private:
    constexpr Instant(std::int64_t micros, bool utc) : micros_(micros), utc_(utc) {}
    static std::optional<Instant> read(QStringView text, const char*& why);

    std::int64_t micros_ = 0;
    bool utc_ = true;
};

}  // namespace talemo::json
