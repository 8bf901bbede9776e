#pragma once

#include <QString>

namespace talemo::notifications {

// One run of a notification phrase; the emphasised run holds the actor's name (or a missed caller's name,
// or the sign-in alert's title).
struct SentenceRun {
    QString text;
    bool emphasised = false;

    bool operator==(const SentenceRun& other) const = default;
    // The text between "**" and "**" when emphasised, otherwise the text alone.
    QString toString() const;
};

}  // namespace talemo::notifications
