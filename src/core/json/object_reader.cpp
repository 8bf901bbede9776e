#include "core/json/object_reader.h"

namespace talemo::json {

ObjectReader::ObjectReader(const Json& object, const char* record) : object_(object), record_(record) {
    if (!object.is_object()) failNotObject(record, object);
}

const Json* ObjectReader::find(const char* key) const {
    for (const auto& [k, v] : object_.get_ref<const Json::object_t&>()) {
        if (k == key) return v.is_null() ? nullptr : &v;
    }
    return nullptr;
}

}  // namespace talemo::json
