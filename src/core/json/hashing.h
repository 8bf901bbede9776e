#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "core/json/optional.h"

class QString;

namespace talemo::json {

// Mixes the bits of a 64-bit value (the finaliser of SplitMix64).
constexpr std::uint64_t hashMix(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

// Order-dependent combination of a running hash with the hash of the next part.
constexpr std::size_t hashCombine(std::size_t seed, std::size_t part) {
    return static_cast<std::size_t>(hashMix(seed + 0x9e3779b97f4a7c15ULL + (part << 1) + (part >> 1)) ^ part);
}

// FNV-1a of a type name: the seed with which a record's hash starts, so records of different types with
// equal fields hash apart.
constexpr std::size_t typeSeed(const char* name) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (; *name != '\0'; ++name) {
        h ^= static_cast<unsigned char>(*name);
        h *= 0x100000001b3ULL;
    }
    return static_cast<std::size_t>(h);
}

std::size_t hashOf(const QString& text);
std::size_t hashOf(std::int64_t value);
// Reals hash by numeric value: an integral real hashes like the equal integer, -0.0 like 0.0.
std::size_t hashOf(double value);
std::size_t hashOf(bool value);

template <class E>
requires std::is_enum_v<E> std::size_t hashOf(E value) {
    return hashOf(static_cast<std::int64_t>(value));
}

template <class T>
requires requires(const T& t) {
    { t.hash() } -> std::convertible_to<std::size_t>;
}
std::size_t hashOf(const T& value) {
    return value.hash();
}

template <class T>
std::size_t hashOf(const std::optional<T>& value) {
    return value ? hashCombine(0x51ed27ULL, hashOf(*value)) : std::size_t{0x6e0e};
}

template <class T>
std::size_t hashOf(const Optional<T>& value) {
    return value ? hashCombine(0x51ed27ULL, hashOf(*value)) : std::size_t{0x6e0e};
}

// Accumulates the hashes of a record's fields in declared order.
class Hasher {
public:
    explicit constexpr Hasher(std::size_t seed) : value_(seed) {}
    template <class T>
    Hasher& add(const T& part) {
        value_ = hashCombine(value_, hashOf(part));
        return *this;
    }
    constexpr std::size_t value() const { return value_; }

private:
    std::size_t value_;
};

}  // namespace talemo::json

// Lets a record type with a hash() member serve as a key of std::unordered_map and friends.
#define TALEMO_RECORD_HASH(Type)                                                          \
    template <>                                                                           \
    struct std::hash<Type> {                                                              \
        std::size_t operator()(const Type& value) const noexcept { return value.hash(); } \
    };
