#pragma once

// Strict reads of the keys of one JSON object, by the record rules: a missing key and a JSON null are
// alike; the entry of a field (required, optional, a default) says what they give; the mode (Read) says
// what a value of the wrong kind gives. Never inserts into the object, never uses value(). Include in
// sources only (see codec.h).

#include <optional>

#include "core/json/codec.h"

namespace talemo::json {

class ObjectReader {
public:
    // `record` names the record in failure messages. Fails with TypeFailure when `object` is not an object.
    ObjectReader(const Json& object, const char* record);

    const Json& object() const { return object_; }
    const char* record() const { return record_; }

    // The value under `key`, or null when the key is missing or holds JSON null.
    const Json* find(const char* key) const;
    bool has(const char* key) const { return find(key) != nullptr; }

    // Missing or null fails (TypeFailure; ArgumentFailure with the fixed message for an enum).
    template <class T>
    T required(const char* key, Read mode = Read::strict) const {
        const Where where{record_, key};
        const Json* v = find(key);
        if (v == nullptr) {
            if constexpr (RecordEnum<T>) {
                failEnumMissing(enumInfo(T{}));
            } else {
                failMissing(where, Codec<T>::kind);
            }
        }
        if (isLenient(mode)) {
            if (auto value = Codec<T>::lenient(*v, where, mode)) return std::move(*value);
            failType(where, Codec<T>::kind, *v);
        }
        return Codec<T>::read(*v, where, mode);
    }

    // Missing or null gives none.
    template <class T>
    std::optional<T> optional(const char* key, Read mode = Read::strict) const {
        const Where where{record_, key};
        const Json* v = find(key);
        if (v == nullptr) return std::nullopt;
        if (isLenient(mode)) return Codec<T>::lenient(*v, where, mode);
        return Codec<T>::read(*v, where, mode);
    }

    // Missing or null gives `fallback`; so does a value of the wrong kind in a lenient mode.
    template <class T>
    T orDefault(const char* key, T fallback, Read mode = Read::strict) const {
        const Where where{record_, key};
        const Json* v = find(key);
        if (v == nullptr) return fallback;
        if (isLenient(mode)) {
            if (auto value = Codec<T>::lenient(*v, where, mode)) return std::move(*value);
            return fallback;
        }
        return Codec<T>::read(*v, where, mode);
    }

private:
    const Json& object_;
    const char* record_;
};

}  // namespace talemo::json
