#pragma once

// What the support view is built from: the texts of a ticket's lines, the ticket card of the list,
// a message bubble of a thread, the card of an attached log and the banner of a ticket opened from a
// report. Every text the server sends is shown as plain text.

#include <QColor>
#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

#include "core/contracts/support.gen.h"
#include "core/i18n/translator.h"

class QWidget;

namespace talemo::ui {
struct Tokens;
}

namespace talemo::support {

// "support.fromTalemo" or "support.fromYou", ": " and the last message's text; none without a text.
std::optional<QString> supportPreviewLine(const i18n::Translator& tr,
                                          const contracts::SupportTicketPayload& t);
// The time of the last change ("yesterday" when it was the local calendar day before `now`) and its state,
// joined by " · ".
QString supportTicketLine(const i18n::Translator& tr, const contracts::SupportTicketPayload& t,
                          const QDateTime& now = QDateTime::currentDateTime());
// The accent while unread; one settled colour for "resolved" and "closed"; else the muted text colour.
QColor supportDotColor(const ui::Tokens& tokens, const QString& status, bool unread);
// "DD.MM" of the local day, with ".YYYY" outside the current year; the text unchanged when unreadable.
QString supportReportDay(const QString& stamp, const QDateTime& now = QDateTime::currentDateTime());

// The circular support avatar: the application's logo clipped to a circle, or a soft circle with a lifebuoy.
QWidget* makeSupportMark(bool logo, int diameter);
// "support.fromTalemo" on one line and the verified seal.
QWidget* makeSupportSignature(const i18n::Translator& tr);

// The desktop list's card of a ticket (key "support-ticket-<id>").
QWidget* makeSupportTicketCard(const i18n::Translator& tr, const contracts::SupportTicketPayload& t,
                               std::function<void()> onTap);
// One message of a thread: the staff's at the left on the raised surface, the user's at the right.
QWidget* makeSupportBubble(const i18n::Translator& tr, const contracts::SupportMessagePayload& m);
// The phone list's row of a ticket (key "support-ticket-<id>"): the mark, the subject and its time, the
// preview (or the status and category) with the unread count.
QWidget* makeSupportTicketRow(const i18n::Translator& tr, const contracts::SupportTicketPayload& t,
                              std::function<void()> onTap);
// One message of a phone thread: the staff's beside the logo mark with the signature and time, the user's at
// the right in an edged bubble.
QWidget* makePhoneSupportBubble(const i18n::Translator& tr, const contracts::SupportMessagePayload& m);
// The banner of a ticket opened from a report (key "support-by-report").
QWidget* makeSupportReportBanner(const i18n::Translator& tr, const contracts::SupportReportRefPayload& r);

}  // namespace talemo::support
