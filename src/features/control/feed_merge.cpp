#include "features/control/feed_merge.h"

#include <QDateTime>
#include <QRegularExpression>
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

std::optional<FeedInstant> readFeedInstant(const QString& at) {
    static const QRegularExpression shape(QStringLiteral(
        "^(\\d{4}-\\d{2}-\\d{2})[T ](\\d{2}:\\d{2}:\\d{2})(?:\\.(\\d{1,9}))?(Z|z|[+-]\\d{2}:?\\d{2})$"));
    const QRegularExpressionMatch m = shape.match(at);
    if (!m.hasMatch()) return std::nullopt;
    QDateTime base = QDateTime::fromString(m.captured(1) + u'T' + m.captured(2), Qt::ISODate);
    if (!base.isValid()) return std::nullopt;
    base.setTimeSpec(Qt::UTC);
    std::int64_t seconds = base.toSecsSinceEpoch();
    const QString zone = m.captured(4);
    if (zone != u"Z" && zone != u"z") {
        QString digits = zone.mid(1);
        digits.remove(u':');
        const int hours = digits.left(2).toInt();
        const int minutes = digits.mid(2, 2).toInt();
        if (hours > 23 || minutes > 59) return std::nullopt;
        const std::int64_t offset = (hours * 60 + minutes) * 60;
        seconds -= zone.startsWith(u'+') ? offset : -offset;
    }
    const QString fraction = m.captured(3).leftJustified(9, u'0');
    return FeedInstant{seconds, fraction.toInt()};
}

QString feedTimeKey(const QString& at) {
    const std::optional<FeedInstant> instant = readFeedInstant(at);
    if (!instant) return at;
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(instant->seconds, Qt::UTC);
    return utc.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + u'.' +
           QString::number(instant->nanos).rightJustified(9, u'0') + u'Z';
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
