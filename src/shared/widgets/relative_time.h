#pragma once

#include <QDateTime>
#include <QString>

namespace talemo::i18n {
class Translator;
}

namespace talemo::ui {

// Short texts for a server time stamp (ISO-8601, "Z" or an offset; no zone means local time), in the
// translator's language. `now` is the current local time (given by tests). An absent or unreadable stamp
// gives "" (formatAbsoluteTimestamp: the stamp unchanged).

// Chat rows: HH:MM today, the weekday for the last six days, else DD.MM (DD.MM.YY in another year).
QString formatChatListTime(const i18n::Translator& tr, const QString& stamp,
                           const QDateTime& now = QDateTime::currentDateTime());
// "today, 14:05", "yesterday, 14:05", else the day and month (and the year when not this year) and HH:MM.
QString formatDayAndTime(const i18n::Translator& tr, const QString& stamp,
                         const QDateTime& now = QDateTime::currentDateTime());
// "just now", minutes, hours, "yesterday", days (2 to 6) ago, else DD.MM.
QString formatLastSeen(const i18n::Translator& tr, const QString& stamp,
                       const QDateTime& now = QDateTime::currentDateTime());
// The long date (day, month name, year) and HH:MM.
QString formatAbsoluteTimestamp(const i18n::Translator& tr, const QString& stamp);

// The long date: "March 5, 2024" / "5 марта 2024"; `language` "ru" gives Russian, any other English.
QString longDateLabel(const QDate& date, const QString& language);
// "March 5" / "5 марта", or the long date when the year is not `today`'s.
QString dayMonthLabel(const QDate& date, const QString& language, const QDate& today);

// The stamp read leniently and converted to local time; invalid when it does not read.
QDateTime parseServerTime(const QString& stamp);

}  // namespace talemo::ui
