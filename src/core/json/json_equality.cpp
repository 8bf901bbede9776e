#include "core/json/json_equality.h"

#include <QString>
#include <nlohmann/json.hpp>

#include "core/json/hashing.h"
#include "core/json/number.h"
#include "core/json/text_form.h"

namespace talemo::json {

namespace {

const Json* findKey(const Json::object_t& object, const std::string& key) {
    for (const auto& [k, v] : object) {
        if (k == key) return &v;
    }
    return nullptr;
}

}  // namespace

bool jsonEquals(const Json& a, const Json& b) {
    if (a.is_number() && b.is_number()) return Number::fromJson(a) == Number::fromJson(b);
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return true;
        case Json::value_t::boolean:
            return a.get<bool>() == b.get<bool>();
        case Json::value_t::string:
            return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
        case Json::value_t::binary:
            return a.get_binary() == b.get_binary();
        case Json::value_t::array: {
            const auto& x = a.get_ref<const Json::array_t&>();
            const auto& y = b.get_ref<const Json::array_t&>();
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i) {
                if (!jsonEquals(x[i], y[i])) return false;
            }
            return true;
        }
        case Json::value_t::object: {
            const auto& x = a.get_ref<const Json::object_t&>();
            const auto& y = b.get_ref<const Json::object_t&>();
            if (x.size() != y.size()) return false;
            auto j = y.begin();
            for (const auto& [key, element] : x) {
                // Same order is the usual case; look the key up only when the orders differ.
                const Json* other = j->first == key ? &j->second : findKey(y, key);
                if (other == nullptr || !jsonEquals(element, *other)) return false;
                ++j;
            }
            return true;
        }
        default:
            return false;  // numbers of both sides are handled above
    }
}

std::size_t jsonHash(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            return 0x9a11;
        case Json::value_t::boolean:
            return hashOf(value.get<bool>());
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
        case Json::value_t::number_float:
            return Number::fromJson(value).hash();
        case Json::value_t::string: {
            const auto& s = value.get_ref<const std::string&>();
            return hashCombine(0x57f1, std::hash<std::string>{}(s));
        }
        case Json::value_t::binary:
            return hashCombine(0xb1, value.get_binary().size());
        case Json::value_t::array: {
            std::size_t h = 0xa77a;
            for (const auto& element : value.get_ref<const Json::array_t&>())
                h = hashCombine(h, jsonHash(element));
            return h;
        }
        case Json::value_t::object: {
            // A sum of per-entry hashes does not depend on the order of the entries.
            std::size_t sum = 0;
            for (const auto& [key, element] : value.get_ref<const Json::object_t&>()) {
                sum += hashMix(hashCombine(std::hash<std::string>{}(key), jsonHash(element)));
            }
            return hashCombine(0x0b1ec7, sum);
        }
    }
    return 0;
}

void appendJsonText(QString& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            out += QLatin1String("null");
            return;
        case Json::value_t::boolean:
            out += value.get<bool>() ? QLatin1String("true") : QLatin1String("false");
            return;
        case Json::value_t::number_integer:
            out += QString::number(value.get<std::int64_t>());
            return;
        case Json::value_t::number_unsigned:
            out += QString::number(value.get<std::uint64_t>());
            return;
        case Json::value_t::number_float:
            appendText(out, value.get<double>());
            return;
        case Json::value_t::string:
            out += QString::fromStdString(value.get_ref<const std::string&>());
            return;
        case Json::value_t::binary:
            out += QLatin1String("<binary>");
            return;
        case Json::value_t::array: {
            out += QLatin1Char('[');
            bool first = true;
            for (const auto& element : value.get_ref<const Json::array_t&>()) {
                if (!first) out += QLatin1String(", ");
                first = false;
                appendJsonText(out, element);
            }
            out += QLatin1Char(']');
            return;
        }
        case Json::value_t::object: {
            out += QLatin1Char('{');
            bool first = true;
            for (const auto& [key, element] : value.get_ref<const Json::object_t&>()) {
                if (!first) out += QLatin1String(", ");
                first = false;
                out += QString::fromStdString(key);
                out += QLatin1String(": ");
                appendJsonText(out, element);
            }
            out += QLatin1Char('}');
            return;
        }
    }
}

}  // namespace talemo::json
