#include "core/record_helpers/sentence_run.h"

namespace talemo::notifications {

QString SentenceRun::toString() const {
    if (!emphasised) return text;
    return QStringLiteral("**") + text + QStringLiteral("**");
}

}  // namespace talemo::notifications
