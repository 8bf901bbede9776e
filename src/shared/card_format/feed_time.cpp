#include "shared/card_format/feed_time.h"

#include <QDate>
#include <QStringView>

namespace talemo::card_format {

namespace {

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned mp = m > 2 ? m - 3 : m + 9;
    const unsigned doy = (153 * mp + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

}  // namespace

std::optional<FeedInstant> readFeedInstant(const QString& at) {
    // "YYYY-MM-DD", "T" or " ", "hh:mm:ss", an optional "." with 1 to 9 digits, and "Z", "z" or an offset
    // "+hh:mm" / "+hhmm" (ASCII digits only). Read by hand: every line arriving is read this way, several
    // times on its road to the screen.
    const QStringView text(at);
    const qsizetype n = text.size();
    const auto digit = [&](qsizetype i) { return i < n && text[i] >= u'0' && text[i] <= u'9'; };
    const auto number = [&](qsizetype i, int count) {
        int value = 0;
        for (int k = 0; k < count; ++k) value = value * 10 + (text[i + k].unicode() - u'0');
        return value;
    };
    const auto digits = [&](qsizetype i, int count) {
        for (int k = 0; k < count; ++k)
            if (!digit(i + k)) return false;
        return true;
    };
    if (n < 20 || !digits(0, 4) || text[4] != u'-' || !digits(5, 2) || text[7] != u'-' || !digits(8, 2) ||
        (text[10] != u'T' && text[10] != u' ') || !digits(11, 2) || text[13] != u':' || !digits(14, 2) ||
        text[16] != u':' || !digits(17, 2))
        return std::nullopt;
    qsizetype i = 19;
    int nanos = 0;
    int fractionDigits = 0;
    if (text[i] == u'.') {
        ++i;
        while (digit(i) && fractionDigits < 9) {
            nanos = nanos * 10 + (text[i].unicode() - u'0');
            ++fractionDigits;
            ++i;
        }
        if (fractionDigits == 0 || digit(i)) return std::nullopt;
        for (int k = fractionDigits; k < 9; ++k) nanos *= 10;
    }
    std::int64_t offset = 0;
    if (i < n && (text[i] == u'Z' || text[i] == u'z') && i + 1 == n) {
        // UTC
    } else if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        const bool ahead = text[i] == u'+';
        const qsizetype h = i + 1;
        const qsizetype m = digit(h + 2) ? h + 2 : h + 3;
        if (!digits(h, 2) || (m == h + 3 && (h + 2 >= n || text[h + 2] != u':')) || !digits(m, 2) ||
            m + 2 != n)
            return std::nullopt;
        const int hours = number(h, 2);
        const int minutes = number(m, 2);
        if (hours > 23 || minutes > 59) return std::nullopt;
        offset = (hours * 60 + minutes) * 60;
        if (!ahead) offset = -offset;
    } else {
        return std::nullopt;
    }
    // The civil date and time counted in days and seconds (no time zone is consulted: the text names its
    // own offset).
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (!QDate::isValid(year, month, day)) return std::nullopt;
    // "24:00:00" is the end of the day, the next day's start; any other hour past 23 does not read.
    const bool endOfDay = hour == 24 && minute == 0 && second == 0 && nanos == 0;
    if ((hour > 23 && !endOfDay) || minute > 59 || second > 59) return std::nullopt;
    const std::int64_t seconds =
        daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
        minute * 60 + second;
    return FeedInstant{seconds - offset, nanos};
}

}  // namespace talemo::card_format
