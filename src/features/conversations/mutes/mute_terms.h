#pragma once

// The lengths a source can be muted for, in menu order, and the end time of such a mute.

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace talemo::conversations {

// A mute term: its key ("15m"), its length in seconds (none: until turned back on) and its label's
// translation key.
struct MuteTerm {
    const char* key;
    std::optional<std::int64_t> seconds;
    const char* labelKey;
};
// 15 minutes, 1, 3, 8 and 24 hours, then "forever" (until turned back on), in menu order.
const std::vector<MuteTerm>& muteTerms();
// The end of a mute of `seconds` from `now`, as ISO-8601 UTC text.
QString muteEnd(const QDateTime& now, std::int64_t seconds);

}  // namespace talemo::conversations
