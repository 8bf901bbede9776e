#include "shared/widgets/relative_time.h"

#include <array>

#include "core/i18n/translator.h"

namespace talemo::ui {
namespace {

using i18n::trKey;

constexpr std::array<const char*, 7> kWeekdays = {
    trKey("time.weekdayShort.mon"), trKey("time.weekdayShort.tue"), trKey("time.weekdayShort.wed"),
    trKey("time.weekdayShort.thu"), trKey("time.weekdayShort.fri"), trKey("time.weekdayShort.sat"),
    trKey("time.weekdayShort.sun")};
constexpr std::array<const char*, 12> kMonthsShort = {
    trKey("time.monthShort.jan"), trKey("time.monthShort.feb"), trKey("time.monthShort.mar"),
    trKey("time.monthShort.apr"), trKey("time.monthShort.may"), trKey("time.monthShort.jun"),
    trKey("time.monthShort.jul"), trKey("time.monthShort.aug"), trKey("time.monthShort.sep"),
    trKey("time.monthShort.oct"), trKey("time.monthShort.nov"), trKey("time.monthShort.dec")};
constexpr std::array<const char*, 12> kMonthsLong = {
    trKey("time.monthLong.jan"), trKey("time.monthLong.feb"), trKey("time.monthLong.mar"),
    trKey("time.monthLong.apr"), trKey("time.monthLong.may"), trKey("time.monthLong.jun"),
    trKey("time.monthLong.jul"), trKey("time.monthLong.aug"), trKey("time.monthLong.sep"),
    trKey("time.monthLong.oct"), trKey("time.monthLong.nov"), trKey("time.monthLong.dec")};

QString two(int n) {
    return n < 10 ? QStringLiteral("0%1").arg(n) : QString::number(n);
}
QString hhmm(const QDateTime& t) {
    return two(t.time().hour()) + u':' + two(t.time().minute());
}
QString ddmm(const QDateTime& t) {
    return two(t.date().day()) + u'.' + two(t.date().month());
}
// Calendar days from the stamp's local date to today's (negative for a later date).
qint64 dayDistance(const QDateTime& t, const QDateTime& now) {
    return t.date().daysTo(now.date());
}
const char* monthKey(const std::array<const char*, 12>& table, const QDateTime& t) {
    return table.at(static_cast<std::size_t>(t.date().month() - 1));
}

const char* const kMonthsEn[] = {"January", "February", "March",     "April",   "May",      "June",
                                 "July",    "August",   "September", "October", "November", "December"};
const char* const kMonthsRu[] = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                                 "июля",   "августа", "сентября", "октября", "ноября", "декабря"};

}  // namespace

QDateTime parseServerTime(const QString& stamp) {
    if (stamp.isEmpty()) return {};
    QDateTime t = QDateTime::fromString(stamp, Qt::ISODateWithMs);
    if (!t.isValid()) t = QDateTime::fromString(stamp, Qt::ISODate);
    if (!t.isValid()) return {};
    return t.toLocalTime();
}

QString formatChatListTime(const i18n::Translator& tr, const QString& stamp, const QDateTime& now) {
    const QDateTime t = parseServerTime(stamp);
    if (!t.isValid()) return {};
    const qint64 d = dayDistance(t, now);
    if (d == 0) return hhmm(t);
    if (d >= 1 && d <= 6) return tr.t(kWeekdays.at(static_cast<std::size_t>(t.date().dayOfWeek() - 1)));
    if (t.date().year() == now.date().year()) return ddmm(t);
    return ddmm(t) + u'.' + two(t.date().year() % 100);
}

QString formatDayAndTime(const i18n::Translator& tr, const QString& stamp, const QDateTime& now) {
    const QDateTime t = parseServerTime(stamp);
    if (!t.isValid()) return {};
    const qint64 d = dayDistance(t, now);
    if (d == 0) return tr.t("time.todayAt", {{"time", hhmm(t)}});
    if (d == 1) return tr.t("time.yesterdayAt", {{"time", hhmm(t)}});
    const QString month = tr.t(monthKey(kMonthsShort, t));
    const QString day = QString::number(t.date().day());
    const QString date =
        t.date().year() == now.date().year()
            ? tr.t("time.dayMonth", {{"day", day}, {"month", month}})
            : tr.t("time.dayMonthYear",
                   {{"day", day}, {"month", month}, {"year", QString::number(t.date().year())}});
    return tr.t("time.dateAt", {{"date", date}, {"time", hhmm(t)}});
}

QString formatLastSeen(const i18n::Translator& tr, const QString& stamp, const QDateTime& now) {
    const QDateTime t = parseServerTime(stamp);
    if (!t.isValid()) return {};
    const qint64 seconds = t.secsTo(now);
    const qint64 minutes = seconds / 60;
    if (minutes < 1) return tr.t("time.justNow");
    if (minutes < 60) return tr.plural("time.minutesAgoShort", minutes);
    if (minutes / 60 < 24) return tr.plural("time.hoursAgoShort", minutes / 60);
    const qint64 d = dayDistance(t, now);
    if (d == 1) return tr.t("time.yesterday");
    if (d >= 2 && d <= 6) return tr.plural("time.daysAgoShort", d);
    return ddmm(t);
}

QString formatAbsoluteTimestamp(const i18n::Translator& tr, const QString& stamp) {
    const QDateTime t = parseServerTime(stamp);
    if (!t.isValid()) return stamp;
    const QString date = tr.t("time.dayMonthYear", {{"day", QString::number(t.date().day())},
                                                    {"month", tr.t(monthKey(kMonthsLong, t))},
                                                    {"year", QString::number(t.date().year())}});
    return tr.t("time.dateAt", {{"date", date}, {"time", hhmm(t)}});
}

QString longDateLabel(const QDate& date, const QString& language) {
    if (language == u"ru") {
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

QString dayMonthLabel(const QDate& date, const QString& language, const QDate& today) {
    if (date.year() != today.year()) return longDateLabel(date, language);
    if (language == u"ru")
        return QStringLiteral("%1 %2").arg(date.day()).arg(QString::fromUtf8(kMonthsRu[date.month() - 1]));
    return QStringLiteral("%1 %2").arg(QString::fromUtf8(kMonthsEn[date.month() - 1])).arg(date.day());
}

}  // namespace talemo::ui
