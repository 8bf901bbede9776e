#include "features/shell/last_place/last_place.h"

#include <nlohmann/json.hpp>

#include "core/json/codec.h"

namespace talemo::shell {
namespace {

std::optional<QString> nonEmptyText(const Json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    const std::string& text = found->get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;
    return QString::fromStdString(text);
}

}  // namespace

std::optional<LastPlace> LastPlace::decode(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    Json value;
    try {
        value = json::parseJson(text->toStdString());
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!value.is_object()) return std::nullopt;
    const std::optional<QString> u = nonEmptyText(value, "u");
    if (!u) return std::nullopt;
    if (const auto dm = nonEmptyText(value, "dm")) return LastPlace{.u = *u, .dm = dm};
    if (const auto s = nonEmptyText(value, "s"))
        return LastPlace{.u = *u, .s = s, .c = nonEmptyText(value, "c")};
    return std::nullopt;
}

Json LastPlace::toJson() const {
    Json object = Json::object();
    object["u"] = u.toStdString();
    if (dm) object["dm"] = dm->toStdString();
    if (s) object["s"] = s->toStdString();
    if (c) object["c"] = c->toStdString();
    return object;
}

QString LastPlace::toJsonText() const {
    return QString::fromStdString(toJson().dump());
}

QString LastPlace::toString() const {
    if (dm) return QStringLiteral("dm");
    return c ? QStringLiteral("channel") : QStringLiteral("server");
}

}  // namespace talemo::shell
