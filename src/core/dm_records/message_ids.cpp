#include "core/dm_records/message_ids.h"

#include <optional>

namespace talemo::dm_records {

namespace {

// The digits of an integer text without its sign and leading zeros, or none when it is no integer.
std::optional<QStringView> integerDigits(QStringView text, bool& negative) {
    negative = text.startsWith(u'-');
    QStringView digits = negative ? text.mid(1) : text;
    if (digits.isEmpty()) return std::nullopt;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9') return std::nullopt;
    }
    qsizetype zeros = 0;
    while (zeros + 1 < digits.size() && digits[zeros] == u'0') ++zeros;
    digits = digits.mid(zeros);
    if (digits == u"0") negative = false;
    return digits;
}

int sign(int value) {
    return (value > 0) - (value < 0);
}

}  // namespace

int compareMessageIds(QStringView a, QStringView b) {
    bool negativeA = false;
    bool negativeB = false;
    const auto digitsA = integerDigits(a, negativeA);
    const auto digitsB = integerDigits(b, negativeB);
    if (!digitsA || !digitsB) return sign(a.compare(b));
    if (negativeA != negativeB) return negativeA ? -1 : 1;
    int magnitude = 0;
    if (digitsA->size() != digitsB->size()) {
        magnitude = digitsA->size() < digitsB->size() ? -1 : 1;
    } else {
        magnitude = sign(digitsA->compare(*digitsB));
    }
    return negativeA ? -magnitude : magnitude;
}

}  // namespace talemo::dm_records
