#pragma once

// How a control's feed stays in time order without repeats when live lines and fetched history meet, and
// how long it may grow.

#include <QString>
#include <cstddef>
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

// The fetched history joined with the lines of the current feed that it does not hold and that are not
// older than its newest line, stable-sorted by time key, the last controlFeedCap() kept.
std::vector<contracts::ControlFeedLine> mergeFeed(const std::vector<contracts::ControlFeedLine>& fetched,
                                                  const std::vector<contracts::ControlFeedLine>& current);

// The console history after sending `text`: appended unless it repeats the newest entry, the last
// controlHistoryCap kept.
QStringList historyWith(QStringList history, const QString& text);

}  // namespace talemo::control
