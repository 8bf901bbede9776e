#include "features/messages/list/render_rows.h"

#include <QDate>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>

#include "core/json/instant.h"
#include "core/logging/app_logger.h"
#include "features/messages/data/message_bucket.h"

namespace talemo::messages {

namespace {

constexpr std::int64_t kRunGapMicros = 300'000'000;  // 300 s

const char* const kWeekdaysEn[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                   "Friday", "Saturday", "Sunday"};
const char* const kWeekdaysRu[] = {"Понедельник", "Вторник", "Среда",      "Четверг",
                                   "Пятница",     "Суббота", "Воскресенье"};
const char* const kMonthsEn[] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
const char* const kMonthsRu[] = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                                 "июля",   "августа", "сентября", "октября", "ноября", "декабря"};

bool russian(const QString& language) {
    return language == u"ru";
}

QString dateLabel(const QDate& date, const QString& language) {
    if (russian(language)) {
        return QStringLiteral("%1 %2 %3")
            .arg(date.day())
            .arg(QString::fromUtf8(kMonthsRu[date.month() - 1]))
            .arg(date.year());
    }
    return QStringLiteral("%1 %2, %3")
        .arg(QString::fromUtf8(kMonthsEn[date.month() - 1]))
        .arg(date.day())
        .arg(date.year());
}

QString dayMonth(const QDate& date, const QString& language, const QDate& today) {
    if (date.year() != today.year()) return dateLabel(date, language);
    if (russian(language))
        return QStringLiteral("%1 %2").arg(date.day()).arg(QString::fromUtf8(kMonthsRu[date.month() - 1]));
    return QStringLiteral("%1 %2").arg(QString::fromUtf8(kMonthsEn[date.month() - 1])).arg(date.day());
}

QString dayLabel(const QDate& date, const QString& language, const QDate& today) {
    // Whole calendar days between the two dates: no clock time, so daylight-saving changes never count.
    const qint64 days = date.daysTo(today);
    if (days == 0) return russian(language) ? QStringLiteral("Сегодня") : QStringLiteral("Today");
    if (days == 1) return russian(language) ? QStringLiteral("Вчера") : QStringLiteral("Yesterday");
    if (days < 0) return dateLabel(date, language);
    if (days <= 6) {
        const int weekday = date.dayOfWeek() - 1;  // Monday first
        return QString::fromUtf8(russian(language) ? kWeekdaysRu[weekday] : kWeekdaysEn[weekday]);
    }
    return dayMonth(date, language, today);
}

// The local calendar day of instants, with the bounds of the last day found: messages of one day come in
// runs, so most lookups are a comparison.
class LocalDays {
public:
    QDate dayOf(std::int64_t ms) {
        if (valid_ && ms >= start_ && ms < end_) return day_;
        day_ = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().date();
        start_ = QDateTime(day_, QTime(0, 0)).toMSecsSinceEpoch();
        end_ = QDateTime(day_.addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
        // A day whose midnight does not exist locally (a shift at midnight) still bounds the lookups.
        if (end_ <= start_ || ms < start_ || ms >= end_) {
            valid_ = false;
            return day_;
        }
        valid_ = true;
        return day_;
    }

private:
    bool valid_ = false;
    std::int64_t start_ = 0;
    std::int64_t end_ = 0;
    QDate day_;
};

QString dayKeyOf(const QDate& date) {
    return QStringLiteral("%1-%2-%3").arg(date.year()).arg(date.month()).arg(date.day());
}

bool breaksBubbleRun(const UiMessage& m) {
    return m.kind == 1 || m.sticker != nullptr;
}

// Message ids as integers of any size: both decimal, `id` greater than `after`.
bool idAfterCursor(const QString& id, const std::optional<QString>& after) {
    if (!isDecimalId(id)) return false;
    if (!after || !isDecimalId(*after)) return true;
    return compareIds(id, *after) == std::strong_ordering::greater;
}

}  // namespace

QString toString(BubbleGroup group) {
    switch (group) {
        case BubbleGroup::first:
            return QStringLiteral("BubbleGroup.first");
        case BubbleGroup::middle:
            return QStringLiteral("BubbleGroup.middle");
        case BubbleGroup::last:
            return QStringLiteral("BubbleGroup.last");
        case BubbleGroup::single:
            return QStringLiteral("BubbleGroup.single");
    }
    return {};
}

const QString& keyOf(const MessageRenderRow& row) {
    return std::visit([](const auto& r) -> const QString& { return r.key; }, row);
}

QString renderKeyOf(const UiMessage& message, const std::optional<QString>& myUserId) {
    if (message.clientId && myUserId && message.authorId == *myUserId)
        return QStringLiteral("c:") + *message.clientId;
    return message.id;
}

std::vector<MessageRenderRow> buildMessageRenderRows(const std::vector<UiMessage>& messages,
                                                     const QString& language, const QDateTime& now,
                                                     const std::optional<QString>& myUserId, bool showDivider,
                                                     const std::optional<QString>& dividerAfterId) {
    const std::size_t n = messages.size();
    std::vector<MessageRenderRow> rows;
    if (n == 0) return rows;

    const QDate today = now.date();
    std::vector<QString> keys(n);
    std::vector<QString> dateKeys(n);  // the date row before message i, when any
    std::vector<QString> labels(n);    // the day label of message i
    std::vector<std::uint8_t> dateLabelled(n, 0);
    std::vector<std::uint8_t> unreadBefore(n, 0);
    std::vector<std::uint8_t> continues(n, 0);
    std::vector<std::uint8_t> bubbleStart(n, 1);

    LocalDays days;
    std::optional<QDate> lastDay;
    QString lastDayKey;
    QString lastLabel;
    bool unreadPlaced = !showDivider;
    std::optional<std::int64_t> prevTime;
    // Keys are unique in one sequence: a second message with a key already given (the server stamped one
    // client id on several messages) takes "#2", "#3" and so on. Decimal message ids are unique in a
    // conversation's bucket; only the other keys (client ids, pending rows) are looked at.
    std::unordered_map<QString, int> given;
    int duplicates = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const UiMessage& m = messages[i];
        keys[i] = renderKeyOf(m, myUserId);
        if (!isDecimalId(keys[i])) {
            int& seen = given[keys[i]];
            if (++seen > 1) {
                QString unique;
                do {
                    unique = keys[i] + QLatin1Char('#') + QString::number(seen);
                } while (given.count(unique) && ++seen);
                given[unique] = 1;
                keys[i] = unique;
                ++duplicates;
            }
        }
        std::optional<std::int64_t> time;
        if (!m.createdAt.isEmpty()) {
            if (auto at = json::Instant::tryParse(m.createdAt)) time = at->microsecondsSinceEpoch();
        }
        if (time) {
            const std::int64_t ms = *time >= 0 ? *time / 1000 : -((-*time + 999) / 1000);
            const QDate day = days.dayOf(ms);
            if (!lastDay || *lastDay != day) {
                lastDay = day;
                lastDayKey = dayKeyOf(day);
                lastLabel = dayLabel(day, language, today);
                dateKeys[i] = QStringLiteral("date:") + lastDayKey + QLatin1Char(':') + keys[i];
                dateLabelled[i] = 1;
            }
            labels[i] = lastLabel;
        }
        if (!unreadPlaced && idAfterCursor(m.id, dividerAfterId) && (!myUserId || m.authorId != *myUserId)) {
            unreadBefore[i] = 1;
            unreadPlaced = true;
        }
        if (i > 0) {
            const UiMessage& p = messages[i - 1];
            const bool near = !time || !prevTime || std::llabs(*time - *prevTime) <= kRunGapMicros;
            continues[i] = near && !dateLabelled[i] && !unreadBefore[i] && m.authorId == p.authorId &&
                           !m.controlName && !p.controlName && !m.webhookName && !p.webhookName;
            bubbleStart[i] = !(continues[i] && !breaksBubbleRun(m) && !breaksBubbleRun(p) &&
                               p.sendState != MessageSendState::failed);
        }
        prevTime = time;
    }
    if (duplicates > 0) {
        logging::AppLogger::root().warning(
            QStringLiteral("message list: %1 messages share a row key with an earlier one").arg(duplicates));
    }

    rows.reserve(n + n / 16 + 2);
    for (std::size_t i = 0; i < n; ++i) {
        const UiMessage& m = messages[i];
        bool separated = false;
        if (dateLabelled[i]) {
            rows.emplace_back(DateRow{dateKeys[i], labels[i]});
            separated = true;
        }
        if (unreadBefore[i]) {
            rows.emplace_back(UnreadRow{QStringLiteral("unread:") + keys[i]});
            separated = true;
        }
        MessageRow row;
        row.key = keys[i];
        row.message = m;
        if (!breaksBubbleRun(m)) {
            const bool s = bubbleStart[i];
            const bool next = i + 1 >= n || bubbleStart[i + 1];
            row.group = s ? (next ? BubbleGroup::single : BubbleGroup::first)
                          : (next ? BubbleGroup::last : BubbleGroup::middle);
        }
        row.afterSeparator = separated;
        row.continues = continues[i];
        row.headsRun = !continues[i];
        row.endsRun = i + 1 >= n || !continues[i + 1];
        row.dayLabel = labels[i];
        rows.emplace_back(std::move(row));
    }
    return rows;
}

QString formatDayLabel(const QDateTime& local, const QString& language, const QDateTime& now) {
    return dayLabel(local.date(), language, now.date());
}

QString formatDateLabel(const QDateTime& local, const QString& language) {
    return dateLabel(local.date(), language);
}

QString formatDayMonth(const QDateTime& local, const QString& language, const QDateTime& now) {
    return dayMonth(local.date(), language, now.date());
}

}  // namespace talemo::messages
