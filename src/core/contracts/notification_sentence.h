#pragma once

#include <QString>

#include "core/json/list.h"
#include "core/record_helpers/sentence_run.h"

namespace talemo::contracts {

// One notification presented as a phrase: runs split around the actor's name (the bold run) and a second
// line (a message preview, a reaction's message preview, a sign-in place; empty when there is none).
// A value of the presentation only: it is never read from or written to JSON.
struct NotificationSentence {
    json::List<notifications::SentenceRun> runs;
    QString preview;

    // The texts of the runs joined with no separator; emphasis is dropped.
    QString text() const;

    bool operator==(const NotificationSentence& other) const = default;
    // "NotificationSentence(" + the runs' text forms + ", «" + preview + "»)".
    QString toString() const;
};

}  // namespace talemo::contracts
