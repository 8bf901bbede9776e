#pragma once

// The round-trip property of one record type over sample JSON texts: reading what the writer wrote gives
// an equal record with an equal hash and text form, and writing that again gives the same JSON.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json/codec.h"
#include "core/json/json_equality.h"

namespace talemo::test {

template <class T>
void expectRoundTrip(const char* text) {
    SCOPED_TRACE(text);
    const T record = T::fromJson(json::parseJson(text));
    const Json written = record.toJson();
    const T again = T::fromJson(written);
    EXPECT_EQ(again, record);
    EXPECT_EQ(again.hash(), record.hash());
    EXPECT_EQ(again.toString(), record.toString());
    EXPECT_TRUE(json::jsonEquals(again.toJson(), written)) << again.toJson().dump() << " vs " << written.dump();
    EXPECT_EQ(T::fromJson(json::parseJson(written.dump())), record);
    EXPECT_EQ(record.copyWith({}), record);
}

}  // namespace talemo::test
