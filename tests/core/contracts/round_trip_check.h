#pragma once

// The round-trip property of one record type: reading what the writer wrote gives an equal record with an
// equal hash and text form, and writing that again gives the same JSON, also through the JSON text; a copy
// without changes is equal. Reading the texts from parsed documents gives the same records.

#include <gtest/gtest.h>

#include <initializer_list>
#include <nlohmann/json.hpp>

#include "core/json/codec.h"
#include "core/json/document.h"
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
        EXPECT_TRUE(json::jsonEquals(again.toJson(), written))
            << again.toJson().dump() << " vs " << written.dump();
        EXPECT_EQ(T::fromJson(json::parseJson(written.dump())), record);
        if constexpr (requires { record.copyWith(typename T::Changes{}); }) {
            EXPECT_EQ(record.copyWith({}), record);
        }
        if constexpr (requires { T::fromNode(json::Node()); }) {
            const T read = json::readRecord<T>(text);
            EXPECT_EQ(read, record);
            EXPECT_EQ(read.hash(), record.hash());
            EXPECT_EQ(read.toString(), record.toString());
            EXPECT_EQ(json::readRecord<T>(written.dump()), record);
        }
    }
}

template <class T>
void expectRoundTrip(const char* text) {
    expectRoundTrip<T>({text});
}

}  // namespace talemo::test
