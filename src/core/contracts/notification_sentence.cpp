#include "core/contracts/notification_sentence.h"

namespace talemo::contracts {

QString NotificationSentence::text() const {
    QString joined;
    for (const notifications::SentenceRun& run : runs) joined += run.text;
    return joined;
}

QString NotificationSentence::toString() const {
    QString form = QStringLiteral("NotificationSentence(");
    for (const notifications::SentenceRun& run : runs) form += run.toString();
    form += QStringLiteral(", \u00ab");
    form += preview;
    form += QStringLiteral("\u00bb)");
    return form;
}

}  // namespace talemo::contracts
