#pragma once

// Checks of one record type over sample objects.

#include <gtest/gtest.h>

#include <initializer_list>
#include <nlohmann/json.hpp>

#include "core/json/codec.h"
#include "core/json/failures.h"
#include "core/json/json_equality.h"

namespace talemo::test {

// Reading what the writer wrote gives an equal record with an equal hash and text form, and writing that
// again gives the same JSON.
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
        EXPECT_EQ(record.copyWith({}), record);
    }
}

// Every sample fails to read with a type failure.
template <class T>
void expectTypeFailures(std::initializer_list<const char*> samples) {
    for (const char* text : samples) {
        SCOPED_TRACE(text);
        EXPECT_THROW(T::fromJson(json::parseJson(text)), json::TypeFailure);
    }
}

}  // namespace talemo::test
