#include "core/json/instant.h"

#include <algorithm>
#include <ctime>

#include "core/json/failures.h"
#include "core/json/hashing.h"
#include "core/json/instant_text.h"

namespace talemo::json {

namespace {

constexpr std::int64_t kMicrosPerSecond = 1'000'000;
constexpr std::int64_t kMaxSeconds = Instant::maxMilliseconds / 1000;

constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
constexpr std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<std::int64_t>(y - era * 400);
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct Civil {
    std::int64_t year;
    int month;
    int day;
};

constexpr Civil civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const auto d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const auto m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

constexpr bool isLeap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

constexpr int daysInMonth(std::int64_t y, int m) {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Offset of the machine's local time from UTC at the given UTC second.
std::int64_t localOffsetAt(std::int64_t utcSeconds) {
    const auto t = static_cast<std::time_t>(utcSeconds);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) return 0;
    return local.tm_gmtoff;
}

// The UTC second at which the local clock shows `localSeconds` (counted like UTC seconds). A time that the
// clock shows twice (the hour repeated when clocks go back) is its first occurrence; a time that it skips
// (clocks going forward) is read with the offset before the change, so it lands after the gap.
std::int64_t utcFromLocal(std::int64_t localSeconds) {
    const std::int64_t before = localOffsetAt(localSeconds - 43'200);
    const std::int64_t after = localOffsetAt(localSeconds + 43'200);
    const std::int64_t withBefore = localSeconds - before;
    const std::int64_t withAfter = localSeconds - after;
    const bool beforeFits = localOffsetAt(withBefore) == before;
    const bool afterFits = localOffsetAt(withAfter) == after;
    if (beforeFits && afterFits) return std::min(withBefore, withAfter);
    if (afterFits) return withAfter;
    return withBefore;
}

class Cursor {
public:
    explicit Cursor(QStringView text) : text_(text) {}
    bool atEnd() const { return pos_ >= text_.size(); }
    bool peek(char16_t c) const { return !atEnd() && text_[pos_].unicode() == c; }
    bool take(char16_t c) {
        if (!peek(c)) return false;
        ++pos_;
        return true;
    }
    bool digitAt(qsizetype offset) const {
        const qsizetype i = pos_ + offset;
        if (i >= text_.size()) return false;
        const char16_t c = text_[i].unicode();
        return c >= u'0' && c <= u'9';
    }
    int digitValue(qsizetype offset) const { return text_[pos_ + offset].unicode() - u'0'; }
    // Two ASCII digits.
    bool twoDigits(int& out) {
        if (!digitAt(0) || !digitAt(1)) return false;
        out = digitValue(0) * 10 + digitValue(1);
        pos_ += 2;
        return true;
    }
    qsizetype pos() const { return pos_; }
    void setPos(qsizetype pos) { pos_ = pos; }

private:
    QStringView text_;
    qsizetype pos_ = 0;
};

struct Fields {
    std::int64_t year = 0;
    int month = 0, day = 0, hour = 0, minute = 0, second = 0, micros = 0;
    bool zoned = false;
    int offsetSeconds = 0;
};

// Everything after the year: month, day, the optional time and the optional zone, up to the end.
bool parseAfterYear(Cursor& c, Fields& f) {
    c.take(u'-');
    if (!c.twoDigits(f.month)) return false;
    c.take(u'-');
    if (!c.twoDigits(f.day)) return false;
    if (c.atEnd()) return true;
    if (!c.take(u'T') && !c.take(u' ')) return false;
    if (!c.twoDigits(f.hour)) return false;
    const auto optionalPart = [&c](int& out) {
        const qsizetype start = c.pos();
        c.take(u':');
        if (c.twoDigits(out)) return true;
        c.setPos(start);
        return false;
    };
    if (optionalPart(f.minute) && optionalPart(f.second)) {
        if ((c.peek(u'.') || c.peek(u',')) && c.digitAt(1)) {
            c.setPos(c.pos() + 1);
            int counted = 0;
            while (c.digitAt(0)) {
                if (counted < 6) {
                    f.micros = f.micros * 10 + c.digitValue(0);
                    ++counted;
                }
                c.setPos(c.pos() + 1);
            }
            for (; counted < 6; ++counted) f.micros *= 10;
        }
    }
    if (c.atEnd()) return true;
    c.take(u' ');
    if (c.take(u'Z') || c.take(u'z')) {
        f.zoned = true;
    } else {
        int sign = 0;
        if (c.take(u'+')) {
            sign = 1;
        } else if (c.take(u'-')) {
            sign = -1;
        } else {
            return false;
        }
        int hours = 0;
        int minutes = 0;
        if (!c.twoDigits(hours)) return false;
        optionalPart(minutes);
        if (hours > 23 || minutes > 59) return false;
        f.zoned = true;
        f.offsetSeconds = sign * (hours * 3600 + minutes * 60);
    }
    return c.atEnd();
}

bool parseFields(QStringView text, Fields& f) {
    Cursor c(text);
    int sign = 1;
    if (c.take(u'-')) {
        sign = -1;
    } else {
        c.take(u'+');
    }
    const qsizetype yearStart = c.pos();
    int available = 0;
    while (available < 6 && c.digitAt(available)) ++available;
    // Like the regular form's backtracking: the longest year that lets the rest match wins.
    for (int length = available; length >= 4; --length) {
        Fields candidate;
        std::int64_t year = 0;
        for (int i = 0; i < length; ++i) year = year * 10 + c.digitValue(i);
        candidate.year = sign * year;
        Cursor rest = c;
        rest.setPos(yearStart + length);
        if (parseAfterYear(rest, candidate)) {
            f = candidate;
            return true;
        }
    }
    return false;
}

[[noreturn]] void failFormat(QStringView text, const char* why) {
    throw FormatFailure(std::string("not an ISO-8601 time (") + why + "): \"" +
                        text.toString().toStdString() + "\"");
}

// The decimal digits of a value that is not negative, at least `width` of them (zeros in front).
char* putPadded(char* at, std::int64_t value, int width) {
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = n; i < width; ++i) *at++ = '0';
    while (n > 0) *at++ = digits[--n];
    return at;
}

}  // namespace

// The instant a text denotes, or the reason why it denotes none.
std::optional<Instant> Instant::read(QStringView text, const char*& why) {
    Fields f;
    if (!parseFields(text, f)) {
        why = "form";
        return std::nullopt;
    }
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > daysInMonth(f.year, f.month) || f.hour > 23 ||
        f.minute > 59 || f.second > 59) {
        why = "field out of range";
        return std::nullopt;
    }
    std::int64_t seconds =
        daysFromCivil(f.year, f.month, f.day) * 86400 + f.hour * 3600 + f.minute * 60 + f.second;
    seconds = f.zoned ? seconds - f.offsetSeconds : utcFromLocal(seconds);
    // The largest instant itself is allowed, a microsecond past it is not.
    if (seconds > kMaxSeconds || seconds < -kMaxSeconds || (seconds == kMaxSeconds && f.micros > 0)) {
        why = "beyond the largest instant";
        return std::nullopt;
    }
    return Instant(seconds * kMicrosPerSecond + f.micros, f.zoned);
}

Instant Instant::parse(QStringView text) {
    const char* why = "";
    if (auto instant = read(text, why)) return *instant;
    failFormat(text, why);
}

std::optional<Instant> Instant::tryParse(QStringView text) {
    const char* why = "";
    return read(text, why);
}

std::size_t writeIso8601(const Instant& instant, char* out) {
    const std::int64_t all = instant.microsecondsSinceEpoch();
    std::int64_t seconds = floorDiv(all, kMicrosPerSecond);
    const std::int64_t micros = all - seconds * kMicrosPerSecond;
    if (!instant.isUtc()) seconds += localOffsetAt(seconds);
    const std::int64_t days = floorDiv(seconds, 86400);
    const std::int64_t secondOfDay = seconds - days * 86400;
    const Civil civil = civilFromDays(days);

    char* at = out;
    if (civil.year >= -9999 && civil.year <= 9999) {
        if (civil.year < 0) *at++ = '-';
        at = putPadded(at, civil.year < 0 ? -civil.year : civil.year, 4);
    } else {
        *at++ = civil.year < 0 ? '-' : '+';
        at = putPadded(at, civil.year < 0 ? -civil.year : civil.year, 6);
    }
    *at++ = '-';
    at = putPadded(at, civil.month, 2);
    *at++ = '-';
    at = putPadded(at, civil.day, 2);
    *at++ = 'T';
    at = putPadded(at, secondOfDay / 3600, 2);
    *at++ = ':';
    at = putPadded(at, secondOfDay / 60 % 60, 2);
    *at++ = ':';
    at = putPadded(at, secondOfDay % 60, 2);
    *at++ = '.';
    at = putPadded(at, micros / 1000, 3);
    if (micros % 1000 != 0) at = putPadded(at, micros % 1000, 3);
    if (instant.isUtc()) *at++ = 'Z';
    return static_cast<std::size_t>(at - out);
}

QString Instant::toIso8601() const {
    char text[kIso8601MaxLength];
    return QString::fromLatin1(text, static_cast<qsizetype>(writeIso8601(*this, text)));
}

std::size_t Instant::hash() const {
    return hashCombine(hashOf(micros_), utc_ ? 0x17c : 0x10ca1);
}

}  // namespace talemo::json
