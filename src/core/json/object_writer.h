#pragma once

// Builds the JSON object of a record: one key per field in declared order, none as JSON null. Include in
// sources only (see codec.h).

#include <optional>

#include "core/json/codec.h"
#include "core/json/compact_integer.h"
#include "core/json/optional.h"

namespace talemo::json {

class ObjectWriter {
public:
    explicit ObjectWriter(std::size_t fieldCount);

    template <class T>
    ObjectWriter& put(const char* key, const T& value) {
        return add(key, Codec<T>::write(value));
    }
    template <class T>
    ObjectWriter& put(const char* key, const std::optional<T>& value) {
        return add(key, value ? Codec<T>::write(*value) : Json());
    }
    template <class T>
    ObjectWriter& put(const char* key, const Optional<T>& value) {
        return add(key, value ? Codec<T>::write(*value) : Json());
    }
    ObjectWriter& put(const char* key, const OptionalText& value) {
        return add(key, value ? Json(value.toUtf8String()) : Json());
    }
    ObjectWriter& put(const char* key, const OptionalInteger& value) {
        return add(key, value ? Codec<std::int64_t>::write(*value) : Json());
    }
    // Appends a key the object does not hold yet.
    ObjectWriter& add(const char* key, Json value);

    Json take() { return std::move(object_); }

private:
    Json object_;
};

}  // namespace talemo::json
