#include "core/dm_records/event_payload.h"

#include <nlohmann/json.hpp>

namespace talemo::dm_records {

namespace {
QString textOf(const Json& value) {
    if (value.is_string()) return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}
}  // namespace

std::optional<QString> textAt(const Json& payload, const char* key) {
    if (!payload.is_object()) return std::nullopt;
    const auto it = payload.find(key);
    if (it == payload.end() || it->is_null()) return std::nullopt;
    if (it->is_string() || it->is_number()) return textOf(*it);
    return std::nullopt;
}

std::optional<std::int64_t> integerAt(const Json& payload, const char* key) {
    if (!payload.is_object()) return std::nullopt;
    const auto it = payload.find(key);
    if (it == payload.end()) return std::nullopt;
    if (it->is_number_integer() || it->is_number_unsigned()) return it->get<std::int64_t>();
    if (it->is_number_float()) return static_cast<std::int64_t>(it->get<double>());
    return std::nullopt;
}

std::optional<QStringList> textListOf(const Json& value) {
    if (!value.is_array()) return std::nullopt;
    QStringList out;
    for (const Json& element : value) out.append(textOf(element));
    return out;
}

}  // namespace talemo::dm_records
