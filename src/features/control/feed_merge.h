#pragma once

// How a control's feed stays in time order without repeats when live lines and fetched history meet, and
// how long it may grow.

#include <QString>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/contracts/control/control.gen.h"

namespace talemo::control {

// The most lines a channel's feed keeps (300); the oldest beyond it are dropped. Benchmarks raise it.
std::size_t controlFeedCap();
void setControlFeedCap(std::size_t cap);

// The most entries a channel's console history keeps.
inline constexpr int controlHistoryCap = 100;

// A text whose plain comparison orders lines by time. A readable time (UTC or with an offset such as
// "+03:00") is keyed by its UTC instant as "yyyy-MM-ddTHH:mm:ss.nnnnnnnnnZ" (nine fraction digits); any
// other text is its own key.
QString feedTimeKey(const QString& at);

// The same key kept small for a feed's order: the UTC instant of a readable time (years 1 to 9999), else
// the key's text (an unreadable time is its own text, shared with the line). Compares as feedTimeKey's
// texts do.
struct FeedTimeKey {
    std::int64_t seconds = 0;
    std::int32_t nanos = 0;
    // A key held as its text (and then `text` holds it), else an instant.
    bool isText = false;
    QString text;

    QString asText() const;
    friend bool operator==(const FeedTimeKey& a, const FeedTimeKey& b);
    friend std::weak_ordering operator<=>(const FeedTimeKey& a, const FeedTimeKey& b);
};
FeedTimeKey feedTimeKeyOf(const QString& at);

// The fetched history joined with the lines of the current feed that it does not hold and that are not
// older than its newest line, stable-sorted by time key, the last controlFeedCap() kept.
std::vector<contracts::ControlFeedLine> mergeFeed(const std::vector<contracts::ControlFeedLine>& fetched,
                                                  const std::vector<contracts::ControlFeedLine>& current);

// The console history after sending `text`: appended unless it repeats the newest entry, the last
// controlHistoryCap kept.
QStringList historyWith(QStringList history, const QString& text);

}  // namespace talemo::control
