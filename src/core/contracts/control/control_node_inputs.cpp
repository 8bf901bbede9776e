#include "core/contracts/control/control_run.gen.h"
#include "core/json/record_impl.h"

namespace talemo::contracts {

namespace {

// An object or null (absent or null: empty); every value taken as text, in its text form when it is not a
// string (null gives "null").
json::Map<QString> textsByKey(const json::ObjectReader& in, const char* key) {
    const Json* value = in.find(key);
    if (value == nullptr) return {};
    if (!value->is_object()) json::failType(json::Where{in.record(), key}, "an object", *value);
    std::vector<std::pair<QString, QString>> entries;
    entries.reserve(value->size());
    for (const auto& [k, v] : value->items())
        entries.emplace_back(QString::fromStdString(k), json::textForm(v));
    return json::Map<QString>(std::move(entries));
}

}  // namespace

ControlNodeInputs ControlNodeInputs::fromJson(const Json& json) {
    const json::ObjectReader in(json, "ControlNodeInputs");
    return ControlNodeInputs{
        .values = in.orDefault<json::Object>("values", {}),
        .needs = textsByKey(in, "needs"),
        .problems = textsByKey(in, "problems"),
    };
}

}  // namespace talemo::contracts
