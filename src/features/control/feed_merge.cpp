#include "features/control/feed_merge.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <atomic>
#include <unordered_set>

#include "shared/card_format/feed_time.h"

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
    const std::optional<card_format::FeedInstant> instant = card_format::readFeedInstant(at);
    if (!instant) return at;
    return instantKey(instant->seconds, instant->nanos);
}

FeedTimeKey feedTimeKeyOf(const QString& at) {
    const std::optional<card_format::FeedInstant> instant = card_format::readFeedInstant(at);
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
    std::optional<card_format::FeedInstant> cutoff;
    if (!fetched.empty()) cutoff = card_format::readFeedInstant(fetched.back().at);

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
            const std::optional<card_format::FeedInstant> at = card_format::readFeedInstant(l.at);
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
