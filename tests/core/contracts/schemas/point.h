#pragma once

// A hand-written record in the shape of the generated ones, referenced by the sample schema.

#include "core/json/record_support.h"

namespace talemo::contracts::sample {

struct Point {
    std::int64_t x{};
    std::int64_t y{};

    struct Changes {
        json::Change<std::int64_t> x{};
        json::Change<std::int64_t> y{};
    };

    // Reads "x,y" from the single key "at" (the hand-written rule the generator cannot express).
    static Point fromJson(const Json& json);
    Json toJson() const;
    Point copyWith(const Changes& changes) const;
    bool operator==(const Point& other) const = default;
    std::size_t hash() const;
    QString toString() const;
};

}  // namespace talemo::contracts::sample

TALEMO_RECORD_HASH(talemo::contracts::sample::Point)
