#pragma once

#include <cstddef>
#include <cstdint>

#include "core/json/json_fwd.h"

namespace talemo::json {

// A JSON number held exactly as it arrived: an integer stays an integer (signed, or unsigned above the
// signed range), a real stays a real. Equality and hash go by numeric value, so the integer 25 equals the
// real 25.0.
class Number {
public:
    enum class Kind : std::uint8_t { integer, unsignedInteger, real };

    constexpr Number() = default;  // the integer 0
    static constexpr Number integer(std::int64_t value) { return Number(Kind::integer, value, 0, 0.0); }
    static constexpr Number unsignedInteger(std::uint64_t value) {
        return value <= static_cast<std::uint64_t>(INT64_MAX) ? integer(static_cast<std::int64_t>(value))
                                                              : Number(Kind::unsignedInteger, 0, value, 0.0);
    }
    static constexpr Number real(double value) { return Number(Kind::real, 0, 0, value); }
    // The number that a JSON number value holds; the caller has checked that it is one.
    static Number fromJson(const Json& value);

    Kind kind() const { return kind_; }
    bool isInteger() const { return kind_ != Kind::real; }
    // The value as a signed integer: reals truncated toward zero, values outside the range clamped.
    std::int64_t toInt64() const;
    double toDouble() const;
    // The value of an unsignedInteger number.
    std::uint64_t unsignedValue() const { return u_; }
    Json toJson() const;

    bool operator==(const Number& other) const;
    std::size_t hash() const;

private:
    constexpr Number(Kind kind, std::int64_t i, std::uint64_t u, double d)
        : kind_(kind), i_(i), u_(u), d_(d) {}

    Kind kind_ = Kind::integer;
    std::int64_t i_ = 0;
    std::uint64_t u_ = 0;
    double d_ = 0.0;
};

}  // namespace talemo::json
