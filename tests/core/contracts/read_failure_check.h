#pragma once

// Failing reads of one record type over sample JSON texts.

#include <gtest/gtest.h>

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>

#include "core/json/codec.h"
#include "core/json/document.h"
#include "core/json/failures.h"

namespace talemo::test {

// Every sample fails to read with a type failure, from a decoded value and from a parsed document alike
// (with the same message).
template <class T>
void expectTypeFailures(std::initializer_list<const char*> samples) {
    for (const char* text : samples) {
        SCOPED_TRACE(text);
        EXPECT_THROW(T::fromJson(json::parseJson(text)), json::TypeFailure);
        if constexpr (requires { T::fromNode(json::Node()); }) {
            std::string fromJson, fromDocument;
            try {
                T::fromJson(json::parseJson(text));
            } catch (const json::TypeFailure& f) {
                fromJson = f.what();
            }
            try {
                json::readRecord<T>(text);
            } catch (const json::TypeFailure& f) {
                fromDocument = f.what();
            }
            EXPECT_EQ(fromDocument, fromJson);
        }
    }
}

}  // namespace talemo::test
