#pragma once

// What the audit view shows of one entry of a server's audit log, without any widget: the sentence (a line
// key with named slot values, filled into its translated template), the fold-out detail rows, the day
// label and the clock time.

#include <QDateTime>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "core/contracts/server_audit.gen.h"
#include "core/i18n/translator.h"

namespace talemo::invites {

// A person's shown name; none is the service itself.
using AuditPersonName = std::function<QString(const std::optional<QString>&)>;

struct AuditLine {
    QString key;  // the template is "audit.line." + key
    std::map<QString, QString> slots;
    bool operator==(const AuditLine&) const = default;
};

struct AuditPart {
    bool object = false;  // a slot value, drawn emphasised
    QString text;
    bool operator==(const AuditPart&) const = default;
};

enum class AuditDetailKind { added, removed, change, note, message };

struct AuditDetail {
    AuditDetailKind kind = AuditDetailKind::note;
    QString text;  // for a message row, the message id
    std::optional<QString> label;
    bool operator==(const AuditDetail&) const = default;
    QString toString() const;
};

AuditLine auditLine(const i18n::Translator& tr, const contracts::ServerAuditEntryPayload& entry,
                    const AuditPersonName& personName);
// Splits a template at its "{slot}" marks; a slot the map lacks is filled with the empty text.
std::vector<AuditPart> fillAuditTemplate(const QString& templateText,
                                         const std::map<QString, QString>& slots);
// The template of a line: its translation, or the bare key when there is none.
QString auditTemplate(const i18n::Translator& tr, const QString& lineKey);
std::vector<AuditDetail> auditDetails(const i18n::Translator& tr,
                                      const contracts::ServerAuditEntryPayload& entry);
// "Today", "Yesterday", else the day and month (the full date in another year); counted on calendar dates.
QString auditDayLabel(const i18n::Translator& tr, const QDateTime& local, const QDateTime& now);
// The entry's time in local time; invalid when "createdAt" does not read.
QDateTime auditLocalTime(const contracts::ServerAuditEntryPayload& entry);
// "HH:MM", or empty for an invalid time.
QString auditClock(const QDateTime& local);

}  // namespace talemo::invites
