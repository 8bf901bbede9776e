#pragma once

// Failing reads of one record type over sample JSON texts.

#include <gtest/gtest.h>

#include <initializer_list>
#include <nlohmann/json.hpp>

#include "core/json/codec.h"
#include "core/json/failures.h"

namespace talemo::test {

// Every sample fails to read with a type failure.
template <class T>
void expectTypeFailures(std::initializer_list<const char*> samples) {
    for (const char* text : samples) {
        SCOPED_TRACE(text);
        EXPECT_THROW(T::fromJson(json::parseJson(text)), json::TypeFailure);
    }
}

}  // namespace talemo::test
