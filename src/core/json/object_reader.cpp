#include "core/json/object_reader.h"

#include <cstring>

#include "core/json/node_access.h"

namespace talemo::json {

namespace {

// The index of `key` among `keys`, or -1. Keys mostly come in the declared order, some left out: the search
// starts at `hint` (the one after the last found) and wraps around.
std::ptrdiff_t keyIndex(std::string_view key, const std::string_view* keys, std::size_t count,
                        std::size_t hint) {
    for (std::size_t n = 0, i = hint < count ? hint : 0; n < count; ++n, i = i + 1 < count ? i + 1 : 0) {
        if (keys[i].size() == key.size() && sameBytes(keys[i].data(), key.data(), key.size())) {
            return static_cast<std::ptrdiff_t>(i);
        }
    }
    return -1;
}

}  // namespace

ObjectReader::ObjectReader(const Json& object, const char* record) : object_(object), record_(record) {
    if (!object.is_object()) failNotObject(record, object);
}

const Json* ObjectReader::find(const char* key) const {
    for (const auto& [k, v] : object_.get_ref<const Json::object_t&>()) {
        if (k == key) return v.is_null() ? nullptr : &v;
    }
    return nullptr;
}

NodeReader::NodeReader(const Node& object, const char* record) : object_(object), record_(record) {
    checkObject(object, record);
}

Node NodeReader::find(const char* key) const {
    const Node value = object_.find(key);
    return value.isNull() ? Node() : value;
}

void collectFields(const Node& object, const char* record, const std::string_view* keys, std::size_t count,
                   Node* slots) {
    std::size_t hint = 0;
    if (object.inDocument()) {
        if (!object.isObject()) failNotObject(record, object);
        forEachDocumentMember(object, [&](std::string_view key, std::uint32_t value) {
            const std::ptrdiff_t i = keyIndex(key, keys, count, hint);
            if (i < 0) return;
            slots[i].pointAtTapeIndex(object, value);
            hint = static_cast<std::size_t>(i) + 1;
        });
        return;
    }
    if (!object.isObject()) failNotObject(record, object);
    // A decoded JSON value holds every key once.
    for (const auto& [key, value] : NodeAccess::json(object).get_ref<const Json::object_t&>()) {
        const std::ptrdiff_t i = keyIndex(key, keys, count, hint);
        if (i < 0) continue;
        slots[i] = Node(value);
        hint = static_cast<std::size_t>(i) + 1;
    }
}

}  // namespace talemo::json
