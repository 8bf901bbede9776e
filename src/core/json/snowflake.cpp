#include "core/json/snowflake.h"

#include "core/json/failures.h"
#include "core/json/trim.h"

namespace talemo::json {

std::optional<Instant> snowflakeTime(QStringView id) {
    QStringView text = trimmedView(id);
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        text = text.sliced(1);
    }
    int base = 10;
    if (text.size() >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        base = 16;
        text = text.sliced(2);
    }
    if (text.isEmpty()) return std::nullopt;

    // Values past this bound are past the largest instant whatever their size; accumulation stops there so
    // that texts of any length are handled.
    constexpr unsigned __int128 kSaturated = static_cast<unsigned __int128>(1) << 100;
    unsigned __int128 value = 0;
    for (QChar ch : text) {
        const char16_t c = ch.unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9') {
            digit = c - u'0';
        } else if (base == 16 && c >= u'a' && c <= u'f') {
            digit = c - u'a' + 10;
        } else if (base == 16 && c >= u'A' && c <= u'F') {
            digit = c - u'A' + 10;
        }
        if (digit < 0) return std::nullopt;
        if (value < kSaturated) value = value * base + digit;
    }
    if (value == 0 || negative) return std::nullopt;

    const unsigned __int128 milliseconds = (value >> 12) + kSnowflakeEpochMs;
    if (milliseconds > static_cast<unsigned __int128>(Instant::maxMilliseconds)) {
        throw RangeFailure("snowflakeTime: the time of id \"" + id.left(40).toString().toStdString() +
                           "\" lies past the largest instant");
    }
    return Instant::fromMilliseconds(static_cast<std::int64_t>(milliseconds), true);
}

}  // namespace talemo::json
