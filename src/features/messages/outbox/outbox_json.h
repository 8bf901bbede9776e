#pragma once

// Small readers and writers of the outbox records' JSON (sources only: includes nlohmann JSON).

#include <QString>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/json/instant.h"
#include "core/json/json_fwd.h"

namespace talemo::outbox::detail {

inline Json text(const QString& s) {
    return Json(s.toStdString());
}
inline Json textOrNull(const std::optional<QString>& s) {
    return s ? text(*s) : Json(nullptr);
}
inline Json intOrNull(const std::optional<std::int64_t>& n) {
    return n ? Json(*n) : Json(nullptr);
}
inline Json dateOrNull(const std::optional<json::Instant>& t) {
    return t ? Json(t->toUtc().toIso8601().toStdString()) : Json(nullptr);
}
inline QString qtext(const Json& v) {
    return QString::fromStdString(v.get_ref<const std::string&>());
}

inline const Json* at(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

inline std::optional<QString> textAt(const Json& object, const char* key) {
    const Json* v = at(object, key);
    if (!v || !v->is_string()) return std::nullopt;
    return qtext(*v);
}

// A number, truncated toward zero to an integer; none for anything else (or a real out of range).
inline std::optional<std::int64_t> numberAt(const Json& object, const char* key) {
    const Json* v = at(object, key);
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) {
        const auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<std::int64_t>();
    if (v->is_number_float()) {
        const double d = std::trunc(v->get<double>());
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// Missing or null: the fallback; text: the text; anything else: false.
inline bool defaultedText(const Json& object, const char* key, const QString& fallback, QString& out) {
    const Json* v = at(object, key);
    if (!v || v->is_null()) {
        out = fallback;
        return true;
    }
    if (!v->is_string()) return false;
    out = qtext(*v);
    return true;
}

}  // namespace talemo::outbox::detail
