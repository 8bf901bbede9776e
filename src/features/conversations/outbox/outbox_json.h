#pragma once

// Small readers of the outbox records' JSON (sources only: includes nlohmann JSON). They work on nodes, so
// one reading of each record serves a parsed document (the outbox file) and a JSON value alike.

#include <QString>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

#include "core/json/codec.h"
#include "core/json/document.h"
#include "core/json/instant.h"
#include "core/json/json_fwd.h"
#include "core/json/object_reader.h"

namespace talemo::conversations::detail {

// The members of one object found in one pass: `fields[i]` is the value of `keys[i]` (absent when missing).
template <std::size_t N>
struct Fields {
    json::Node slot[N];
    Fields(const json::Node& object, const char* record, const std::string_view (&keys)[N]) {
        json::collectFields(object, record, keys, N, slot);
    }
    const json::Node& operator[](std::size_t i) const { return slot[i]; }
};

// The text of a text node (shared with equal short texts of the same document).
inline QString qtext(const json::Node& v) {
    return json::readText(v, json::Where{"outbox", ""});
}

inline std::optional<QString> textOf(const json::Node& v) {
    if (!v.isText()) return std::nullopt;
    return qtext(v);
}

// A number, truncated toward zero to an integer; none for anything else (or a real out of range).
inline std::optional<std::int64_t> numberOf(const json::Node& v) {
    switch (v.kind()) {
        case json::Node::Kind::integer:
            return v.integer();
        case json::Node::Kind::real: {
            const double d = std::trunc(v.real());
            if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return std::nullopt;
            return static_cast<std::int64_t>(d);
        }
        default:
            return std::nullopt;  // an integer above the signed range too
    }
}

inline bool flagOr(const json::Node& v, bool fallback) {
    return v.isFlag() ? v.flag() : fallback;
}

// True only when the value is exactly true.
inline bool exactlyTrue(const json::Node& v) {
    return v.isFlag() && v.flag();
}

// Missing or null: the fallback; text: the text; anything else: false.
inline bool defaultedText(const json::Node& v, const QString& fallback, QString& out) {
    if (v.isNone()) {
        out = fallback;
        return true;
    }
    if (!v.isText()) return false;
    out = qtext(v);
    return true;
}

// Missing or null: none; text: the text; anything else: false.
inline bool nullableText(const json::Node& v, std::optional<QString>& out) {
    if (v.isNone()) return true;
    if (!v.isText()) return false;
    out = qtext(v);
    return true;
}

}  // namespace talemo::conversations::detail
