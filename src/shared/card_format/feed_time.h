#pragma once

// The instant of a feed line's or a card value's time text (ISO-8601 with "Z" or an offset, up to nine
// fraction digits).

#include <QString>
#include <compare>
#include <cstdint>
#include <optional>

namespace talemo::card_format {

struct FeedInstant {
    std::int64_t seconds = 0;  // since the epoch, UTC
    int nanos = 0;
    auto operator<=>(const FeedInstant&) const = default;
    std::int64_t millis() const { return seconds * 1000 + nanos / 1000000; }
};

std::optional<FeedInstant> readFeedInstant(const QString& at);

}  // namespace talemo::card_format
