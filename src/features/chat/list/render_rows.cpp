#include "features/chat/list/render_rows.h"

#include <QDate>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <unordered_map>

#include "core/json/instant.h"
#include "core/logging/app_logger.h"
#include "features/conversations/data/message_bucket.h"
#include "features/conversations/data/message_kind.h"
#include "features/conversations/data/outbox_rows.h"
#include "shared/widgets/relative_time.h"

namespace talemo::chat {

// Rows are added one at a time to long sequences: growing one moves the rows, never copies them.
static_assert(std::is_nothrow_move_constructible_v<MessageRenderRow>);

namespace {

constexpr std::int64_t kRunGapMicros = 300'000'000;  // 300 s

const char* const kWeekdaysEn[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                   "Friday", "Saturday", "Sunday"};
const char* const kWeekdaysRu[] = {"Понедельник", "Вторник", "Среда",      "Четверг",
                                   "Пятница",     "Суббота", "Воскресенье"};
bool russian(const QString& language) {
    return language == u"ru";
}

QString dateLabel(const QDate& date, const QString& language) {
    return ui::longDateLabel(date, language);
}

QString dayMonth(const QDate& date, const QString& language, const QDate& today) {
    return ui::dayMonthLabel(date, language, today);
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

QString dayKeyOf(const QDate& date) {
    return QStringLiteral("%1-%2-%3").arg(date.year()).arg(date.month()).arg(date.day());
}

bool breaksBubbleRun(const conversations::UiMessage& m) {
    return m.kind == conversations::message_kind::call || m.sticker() != nullptr;
}

// Message ids as integers of any size: both decimal, `id` greater than `after`.
bool idAfterCursor(const QString& id, const std::optional<QString>& after) {
    if (!conversations::isDecimalId(id)) return false;
    if (!after || !conversations::isDecimalId(*after)) return true;
    return conversations::compareIds(id, *after) == std::strong_ordering::greater;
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

// The local calendar day of an instant, with the bounds of the last day found: messages of one day come in
// runs, so most lookups are a comparison.
QDate MessageRowsBuilder::dayOf(std::int64_t ms) {
    if (dayValid_ && ms >= dayStart_ && ms < dayEnd_) return day_;
    day_ = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().date();
    dayStart_ = QDateTime(day_, QTime(0, 0)).toMSecsSinceEpoch();
    dayEnd_ = QDateTime(day_.addDays(1), QTime(0, 0)).toMSecsSinceEpoch();
    // A day whose midnight does not exist locally (a shift at midnight) still bounds the lookups.
    dayValid_ = dayEnd_ > dayStart_ && ms >= dayStart_ && ms < dayEnd_;
    return day_;
}

MessageRowsBuilder::MessageRowsBuilder(QString language, const QDateTime& now,
                                       std::optional<QString> myUserId, bool showDivider,
                                       std::optional<QString> dividerAfterId)
    : language_(std::move(language)),
      today_(now.date()),
      myUserId_(std::move(myUserId)),
      showDivider_(showDivider),
      dividerAfterId_(std::move(dividerAfterId)),
      unreadPlaced_(!showDivider) {}

bool MessageRowsBuilder::sameInputs(const QString& language, const QDate& today,
                                    const std::optional<QString>& myUserId, bool showDivider,
                                    const std::optional<QString>& dividerAfterId) const {
    return language == language_ && today == today_ && myUserId == myUserId_ && showDivider == showDivider_ &&
           dividerAfterId == dividerAfterId_;
}

void MessageRowsBuilder::takeKeysOf(const MessageRowsBuilder& earlier) {
    for (const auto& [key, seen] : earlier.given_) {
        int& mine = given_[key];
        mine = std::max(mine, seen);
    }
}

std::optional<std::size_t> MessageRowsBuilder::add(const conversations::UiMessage& m, std::size_t at,
                                                   std::vector<MessageRenderRow>& rows) {
    // Keys are unique in one sequence: a second message with a key already given (the server stamped one
    // client id on several messages) takes "#2", "#3" and so on. Decimal message ids are unique in a
    // conversation's bucket; only the other keys (client ids, pending rows) are looked at.
    QString key = conversations::renderKeyOf(m, myUserId_);
    if (!conversations::isDecimalId(key)) {
        int& seen = given_[key];
        if (++seen > 1) {
            QString unique;
            do {
                unique = key + QLatin1Char('#') + QString::number(seen);
            } while (given_.count(unique) && ++seen);
            given_[unique] = 1;
            key = unique;
            ++duplicates_;
        }
    }
    std::optional<std::int64_t> time;
    if (!m.createdAt.isEmpty()) {
        if (auto at = json::Instant::tryParse(m.createdAt)) time = at->microsecondsSinceEpoch();
    }
    QString dateKey;
    QString label;
    if (time) {
        const std::int64_t ms = *time >= 0 ? *time / 1000 : -((-*time + 999) / 1000);
        const QDate day = dayOf(ms);
        if (!lastDay_ || *lastDay_ != day) {
            lastDay_ = day;
            lastLabel_ = dayLabel(day, language_, today_);
            dateKey = QStringLiteral("date:") + dayKeyOf(day) + QLatin1Char(':') + key;
        }
        label = lastLabel_;
    }
    bool unreadBefore = false;
    if (!unreadPlaced_ && idAfterCursor(m.id, dividerAfterId_) && (!myUserId_ || m.authorId != *myUserId_)) {
        unreadBefore = true;
        unreadPlaced_ = true;
    }
    const bool named = m.controlName() || m.webhookName();
    const bool breaks = breaksBubbleRun(m);
    bool continues = false;
    bool start = true;
    if (hasPrevious_) {
        const bool near = !time || !prevTime_ || std::llabs(*time - *prevTime_) <= kRunGapMicros;
        continues =
            near && dateKey.isEmpty() && !unreadBefore && m.authorId == prevAuthor_ && !named && !prevNamed_;
        start = !(continues && !breaks && !prevBreaks_ && !prevFailed_);
    }

    // This message decides where the previous one stands in its runs.
    std::optional<std::size_t> changed;
    if (hasPrevious_) {
        auto& previous = std::get<MessageRow>(rows[prevRow_]);
        std::optional<BubbleGroup> group = previous.group;
        if (!prevBreaks_) {
            group = prevStart_ ? (start ? BubbleGroup::single : BubbleGroup::first)
                               : (start ? BubbleGroup::last : BubbleGroup::middle);
        }
        const bool ends = !continues;
        if (group != previous.group || ends != previous.endsRun) {
            previous.group = group;
            previous.endsRun = ends;
            changed = prevRow_;
        }
    }

    bool separated = false;
    if (!dateKey.isEmpty()) {
        rows.emplace_back(DateRow{std::move(dateKey), label});
        separated = true;
    }
    if (unreadBefore) {
        rows.emplace_back(UnreadRow{QStringLiteral("unread:") + key});
        separated = true;
    }
    auto& row = std::get<MessageRow>(rows.emplace_back(
        std::in_place_type<MessageRow>, MessageRow{std::move(key), at, std::nullopt, separated, continues,
                                                   std::move(label), !continues, true}));
    // Until a later message comes, this one ends its runs.
    if (!breaks) row.group = start ? BubbleGroup::single : BubbleGroup::last;

    hasPrevious_ = true;
    prevTime_ = time;
    prevAuthor_ = m.authorId;
    prevNamed_ = named;
    prevBreaks_ = breaks;
    prevFailed_ = m.sendState == conversations::MessageSendState::failed;
    prevStart_ = start;
    prevRow_ = rows.size() - 1;
    return changed;
}

void MessageRowsBuilder::finish() {
    if (duplicates_ > 0) {
        logging::AppLogger::root().warning(
            QStringLiteral("message list: %1 messages share a row key with an earlier one").arg(duplicates_));
    }
    duplicates_ = 0;
}

bool sameRowPlace(const conversations::UiMessage& a, const conversations::UiMessage& b) {
    return a.id == b.id && a.authorId == b.authorId && a.clientId() == b.clientId() &&
           a.createdAt == b.createdAt && a.kind == b.kind &&
           (a.sticker() != nullptr) == (b.sticker() != nullptr) && a.sendState == b.sendState &&
           (a.controlName().has_value() || a.webhookName().has_value()) ==
               (b.controlName().has_value() || b.webhookName().has_value());
}

std::vector<MessageRenderRow> buildMessageRenderRows(const std::vector<conversations::UiMessage>& messages,
                                                     const QString& language, const QDateTime& now,
                                                     const std::optional<QString>& myUserId, bool showDivider,
                                                     const std::optional<QString>& dividerAfterId) {
    std::vector<MessageRenderRow> rows;
    if (messages.empty()) return rows;
    rows.reserve(messages.size() + messages.size() / 16 + 2);
    MessageRowsBuilder builder(language, now, myUserId, showDivider, dividerAfterId);
    for (std::size_t i = 0; i < messages.size(); ++i) builder.add(messages[i], i, rows);
    builder.finish();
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

}  // namespace talemo::chat
