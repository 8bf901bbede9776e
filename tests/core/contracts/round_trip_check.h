#pragma once

// The round-trip property of one record type: reading what the writer wrote gives an equal record with an
// equal hash and text form, and writing that again gives the same JSON, also through the JSON text.

#include <gtest/gtest.h>

#include <initializer_list>
#include <nlohmann/json.hpp>

#include "core/json/codec.h"
#include "core/json/json_equality.h"

namespace talemo::test {

template <class T>
void expectRoundTrip(std::initializer_list<const char*> samples) {
    for (const char* text : samples) {
        SCOPED_TRACE(text);
        const T record = T::fromJson(json::parseJson(text));
        const Json written = record.toJson();
        const T again = T::fromJson(written);
        EXPECT_EQ(again, record);
        EXPECT_EQ(again.hash(), record.hash());
        EXPECT_EQ(again.toString(), record.toString());
        EXPECT_TRUE(json::jsonEquals(again.toJson(), written)) << again.toJson().dump() << " vs " << written.dump();
        EXPECT_EQ(T::fromJson(json::parseJson(written.dump())), record);
    }
}

}  // namespace talemo::test
