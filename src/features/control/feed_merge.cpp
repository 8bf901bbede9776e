#include "features/control/feed_merge.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <atomic>
#include <unordered_set>

#include "features/control/feed_time.h"

namespace talemo::control {

namespace {

std::atomic<std::size_t> feedCap{300};

}  // namespace

std::size_t controlFeedCap() {
    return feedCap.load(std::memory_order_relaxed);
}
void setControlFeedCap(std::size_t cap) {
    feedCap.store(cap == 0 ? 1 : cap, std::memory_order_relaxed);
}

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

namespace {

QString instantKey(std::int64_t seconds, int nanos) {
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'.' +
           QString::number(nanos).rightJustified(9, u'0') + u'Z';
}

// Instants whose key text has a four-digit year: among them the texts order as the instants do.
bool fourDigitYear(std::int64_t seconds) {
    static const std::int64_t first =
        QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch();
    static const std::int64_t end =
        QDateTime(QDate(10000, 1, 1), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch();
    return seconds >= first && seconds < end;
}

}  // namespace

QString feedTimeKey(const QString& at) {
    const std::optional<FeedInstant> instant = readFeedInstant(at);
    if (!instant) return at;
    return instantKey(instant->seconds, instant->nanos);
}

FeedTimeKey feedTimeKeyOf(const QString& at) {
    const std::optional<FeedInstant> instant = readFeedInstant(at);
    if (!instant) return FeedTimeKey{0, 0, true, at};
    if (!fourDigitYear(instant->seconds))
        return FeedTimeKey{0, 0, true, instantKey(instant->seconds, instant->nanos)};
    return FeedTimeKey{instant->seconds, instant->nanos, false, QString()};
}

QString FeedTimeKey::asText() const {
    return isText ? text : instantKey(seconds, nanos);
}

bool operator==(const FeedTimeKey& a, const FeedTimeKey& b) {
    if (!a.isText && !b.isText) return a.seconds == b.seconds && a.nanos == b.nanos;
    // A text key never reads as an instant of the four-digit years, so it never equals one.
    if (a.isText != b.isText) return false;
    return a.text == b.text;
}

std::weak_ordering operator<=>(const FeedTimeKey& a, const FeedTimeKey& b) {
    if (!a.isText && !b.isText) {
        if (a.seconds != b.seconds) return a.seconds <=> b.seconds;
        return a.nanos <=> b.nanos;
    }
    const int c = QString::compare(a.asText(), b.asText());
    return c < 0   ? std::weak_ordering::less
           : c > 0 ? std::weak_ordering::greater
                   : std::weak_ordering::equivalent;
}

std::vector<contracts::ControlFeedLine> mergeFeed(const std::vector<contracts::ControlFeedLine>& fetched,
                                                  const std::vector<contracts::ControlFeedLine>& current) {
    std::unordered_set<QString> ids;
    ids.reserve(fetched.size());
    for (const auto& l : fetched) ids.insert(l.id);
    std::optional<FeedInstant> cutoff;
    if (!fetched.empty()) cutoff = readFeedInstant(fetched.back().at);

    struct Keyed {
        QString key;
        const contracts::ControlFeedLine* line;
    };
    std::vector<Keyed> joined;
    joined.reserve(fetched.size() + current.size());
    for (const auto& l : fetched) joined.push_back({feedTimeKey(l.at), &l});
    for (const auto& l : current) {
        if (ids.contains(l.id)) continue;
        if (cutoff) {
            const std::optional<FeedInstant> at = readFeedInstant(l.at);
            if (!at || *at < *cutoff) continue;
        }
        ids.insert(l.id);
        joined.push_back({feedTimeKey(l.at), &l});
    }
    // Always in time order, whatever order the page came in.
    std::stable_sort(joined.begin(), joined.end(),
                     [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    const std::size_t cap = controlFeedCap();
    const std::size_t skip = joined.size() > cap ? joined.size() - cap : 0;
    std::vector<contracts::ControlFeedLine> out;
    out.reserve(joined.size() - skip);
    for (std::size_t i = skip; i < joined.size(); ++i) out.push_back(*joined[i].line);
    return out;
}

QStringList historyWith(QStringList history, const QString& text) {
    if (history.isEmpty() || history.back() != text) history.push_back(text);
    while (history.size() > controlHistoryCap) history.pop_front();
    return history;
}

}  // namespace talemo::control
