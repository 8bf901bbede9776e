#include "core/json/object_writer.h"

namespace talemo::json {

ObjectWriter::ObjectWriter(std::size_t fieldCount) : object_(Json::object()) {
    object_.get_ref<Json::object_t&>().reserve(fieldCount);
}

ObjectWriter& ObjectWriter::add(const char* key, Json value) {
    object_.get_ref<Json::object_t&>().emplace_back(key, std::move(value));
    return *this;
}

}  // namespace talemo::json
