#include "core/json/compact_integer.h"

#include <QLatin1String>
#include <QString>
#include <string>

#include "core/json/failures.h"
#include "core/json/hashing.h"
#include "core/json/text_form.h"

namespace talemo::json {

OptionalInteger OptionalInteger::fromRead(const std::optional<std::int64_t>& value, const char* place,
                                          bool lenient) {
    if (!value || *value != kAbsent) return OptionalInteger(value);
    if (lenient) return {};
    throw TypeFailure(std::string(place) + ": the integer " + std::to_string(*value) + " is out of range");
}

std::size_t hashOf(const OptionalInteger& value) {
    return value ? hashCombine(0x51ed27ULL, hashOf(*value)) : std::size_t{0x6e0e};
}

void appendText(QString& out, const OptionalInteger& value) {
    if (value) {
        appendText(out, *value);
    } else {
        out += QLatin1String("null");
    }
}

}  // namespace talemo::json
