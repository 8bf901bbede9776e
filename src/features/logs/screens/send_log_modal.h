#pragma once

// The send-log modal: it collects a log bundle as it opens, shows its parts with their sizes (the
// application log and the voice statistics can be left out), shows the exact text on request, and opens a
// new "technical" ticket with a description or attaches the log to an open ticket. A retry after a failed
// ticket request with the same parts reuses the uploaded log.

#include <QCoroTask>
#include <QString>
#include <optional>

#include "core/contracts/support.gen.h"
#include "core/i18n/translator.h"

class QWidget;

namespace talemo::logs {

// Opens the modal on `context`'s window, for a new or chosen ticket, or for `ticketId` alone; the ticket
// after the log was attached, none when the modal was closed without sending.
QCoro::Task<std::optional<contracts::SupportTicketDetailPayload>> showSendLog(
    QWidget* context, std::optional<QString> ticketId = std::nullopt);

// "N KB" below 1 MiB (at least 1), else "N MB" with one decimal when not whole (a decimal comma in Russian).
QString logSizeWords(const i18n::Translator& tr, qint64 bytes);
// The label of the application-log part for the number of launches it covers.
QString logAppLabel(const i18n::Translator& tr, int launches);

}  // namespace talemo::logs
