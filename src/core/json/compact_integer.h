#pragma once

// OptionalInteger: an integer that may be absent, in the 8 bytes of the integer (std::optional<std::int64_t>
// takes 16 with its flag word and padding). The one value it cannot hold is the smallest 64-bit integer,
// which stands for "absent"; reading that value from the wire fails like any integer out of range (see
// `fromRead`). Reads like the std::optional<std::int64_t> it stands for: has_value, operator bool, *, value,
// value_or, comparisons with integers, optionals and std::nullopt, and conversion to std::optional.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <type_traits>

class QString;

namespace talemo::json {

class OptionalInteger {
public:
    using value_type = std::int64_t;

    constexpr OptionalInteger() noexcept = default;
    constexpr OptionalInteger(std::nullopt_t) noexcept {}
    // An integer of any integral type (a record's `int` literal, a size); the smallest 64-bit value throws.
    template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) constexpr OptionalInteger(I value)
        : value_(checked(static_cast<std::int64_t>(value))) {}
    constexpr OptionalInteger(const std::optional<std::int64_t>& value)
        : value_(value ? checked(*value) : kAbsent) {}

    // The value of an optional integer as read from the wire: the smallest 64-bit value cannot be held and
    // fails the read (`strict`) or reads as absent (`lenient`). `place` names the field for the failure.
    static OptionalInteger fromRead(const std::optional<std::int64_t>& value, const char* place,
                                    bool lenient);

    constexpr bool has_value() const noexcept { return value_ != kAbsent; }
    constexpr explicit operator bool() const noexcept { return has_value(); }
    constexpr std::int64_t operator*() const noexcept { return value_; }
    constexpr std::int64_t value() const {
        if (!has_value()) throw std::bad_optional_access();
        return value_;
    }
    template <class U>
    constexpr std::int64_t value_or(U&& fallback) const {
        return has_value() ? value_ : static_cast<std::int64_t>(fallback);
    }
    constexpr void reset() noexcept { value_ = kAbsent; }
    constexpr std::int64_t& emplace(std::int64_t value) {
        value_ = checked(value);
        return value_;
    }
    constexpr operator std::optional<std::int64_t>() const {
        return has_value() ? std::optional<std::int64_t>(value_) : std::nullopt;
    }

    friend constexpr bool operator==(const OptionalInteger& a, const OptionalInteger& b) noexcept {
        return a.value_ == b.value_;
    }
    friend constexpr bool operator==(const OptionalInteger& a, std::nullopt_t) noexcept {
        return !a.has_value();
    }
    friend constexpr bool operator==(const OptionalInteger& a,
                                     const std::optional<std::int64_t>& b) noexcept {
        return b ? a.value_ == *b : !a.has_value();
    }
    template <class I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool>) friend constexpr bool operator==(
        const OptionalInteger& a, I b) noexcept {
        return a.has_value() && a.value_ == static_cast<std::int64_t>(b);
    }
    // Ordered as std::optional is: absent before every value.
    friend constexpr std::strong_ordering operator<=>(const OptionalInteger& a,
                                                      const OptionalInteger& b) noexcept {
        if (a.has_value() != b.has_value())
            return a.has_value() ? std::strong_ordering::greater : std::strong_ordering::less;
        return a.value_ <=> b.value_;
    }

private:
    static constexpr std::int64_t kAbsent = std::numeric_limits<std::int64_t>::min();
    static constexpr std::int64_t checked(std::int64_t value) {
        if (value == kAbsent)
            throw std::out_of_range("OptionalInteger: the smallest 64-bit integer cannot be held");
        return value;
    }
    std::int64_t value_ = kAbsent;
};

// Hashes like the std::optional<std::int64_t> it stands for.
std::size_t hashOf(const OptionalInteger& value);
void appendText(QString& out, const OptionalInteger& value);

}  // namespace talemo::json
