#include "core/json/number.h"

#include <bit>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/json/hashing.h"

namespace talemo::json {

namespace {

using Wide = __int128;

// The exact integer value of a number, when it has one that an integer kind can hold (integral reals
// from -2^63 up to below 2^64 included).
std::optional<Wide> integralValue(Number::Kind kind, std::int64_t i, std::uint64_t u, double d) {
    switch (kind) {
        case Number::Kind::integer:
            return Wide{i};
        case Number::Kind::unsignedInteger:
            return Wide{u};
        case Number::Kind::real:
            if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 &&
                d < 18446744073709551616.0) {
                return d < 0 ? Wide{static_cast<std::int64_t>(d)} : Wide{static_cast<std::uint64_t>(d)};
            }
            return std::nullopt;
    }
    return std::nullopt;
}

std::size_t hashWide(Wide value) {
    if (value >= INT64_MIN && value <= INT64_MAX) return hashOf(static_cast<std::int64_t>(value));
    auto bits = static_cast<unsigned __int128>(value);
    return hashCombine(hashMix(static_cast<std::uint64_t>(bits)),
                       hashMix(static_cast<std::uint64_t>(bits >> 64)));
}

}  // namespace

Number Number::fromJson(const Json& value) {
    if (value.is_number_unsigned()) return unsignedInteger(value.get<std::uint64_t>());
    if (value.is_number_integer()) return integer(value.get<std::int64_t>());
    return real(value.get<double>());
}

std::int64_t Number::toInt64() const {
    switch (kind_) {
        case Kind::integer:
            return i_;
        case Kind::unsignedInteger:
            return INT64_MAX;
        case Kind::real:
            if (std::isnan(d_)) return 0;
            if (d_ >= 9223372036854775807.0) return INT64_MAX;
            if (d_ <= -9223372036854775808.0) return INT64_MIN;
            return static_cast<std::int64_t>(d_);
    }
    return 0;
}

double Number::toDouble() const {
    switch (kind_) {
        case Kind::integer:
            return static_cast<double>(i_);
        case Kind::unsignedInteger:
            return static_cast<double>(u_);
        case Kind::real:
            return d_;
    }
    return 0.0;
}

Json Number::toJson() const {
    switch (kind_) {
        case Kind::integer:
            return Json(i_);
        case Kind::unsignedInteger:
            return Json(u_);
        case Kind::real:
            return Json(d_);
    }
    return Json(0);
}

bool Number::operator==(const Number& other) const {
    auto a = integralValue(kind_, i_, u_, d_);
    auto b = integralValue(other.kind_, other.i_, other.u_, other.d_);
    if (a && b) return *a == *b;
    if (a || b) return false;
    return d_ == other.d_;
}

std::size_t Number::hash() const {
    if (auto wide = integralValue(kind_, i_, u_, d_)) return hashWide(*wide);
    if (std::isnan(d_)) return 0x7ff8;
    return hashMix(std::bit_cast<std::uint64_t>(d_) ^ 0x5ea1ULL);
}

}  // namespace talemo::json
