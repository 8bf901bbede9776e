#pragma once

// Checks shared by the tests of the record families.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json/codec.h"
#include "core/json/json_equality.h"

namespace talemo::test {

// The round-trip property of a record type: reading what the writer wrote gives an equal record with an
// equal hash and text form, writing that again gives the same JSON, and an empty copy changes nothing.

template <class T>
void expectRoundTrip(const char* text) {
    SCOPED_TRACE(text);
    const T record = T::fromJson(json::parseJson(text));
    const Json written = record.toJson();
    const T again = T::fromJson(written);
    EXPECT_EQ(again, record);
    EXPECT_EQ(again.hash(), record.hash());
    if constexpr (requires { record.toString(); }) EXPECT_EQ(again.toString(), record.toString());
    EXPECT_TRUE(json::jsonEquals(again.toJson(), written)) << again.toJson().dump() << " vs " << written.dump();
    EXPECT_EQ(T::fromJson(json::parseJson(written.dump())), record);
    EXPECT_EQ(record.copyWith({}), record);
}

// The object of a JSON text without one of its keys.
inline Json without(const char* text, const char* key) {
    Json json = json::parseJson(text);
    json.erase(key);
    return json;
}

}  // namespace talemo::test
