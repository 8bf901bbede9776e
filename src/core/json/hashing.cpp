#include "core/json/hashing.h"

#include <QHashFunctions>
#include <QString>

#include "core/json/number.h"

namespace talemo::json {

std::size_t hashOf(const QString& text) {
    return hashMix(qHash(text, 0) ^ 0x7e47ULL);
}

std::size_t hashOf(std::int64_t value) {
    return hashMix(static_cast<std::uint64_t>(value) ^ 0x1ULL);
}

std::size_t hashOf(double value) {
    return Number::real(value).hash();
}

std::size_t hashOf(bool value) {
    return value ? 0x7a11ULL : 0xfa15ULL;
}

}  // namespace talemo::json
