// The nesting limit of received JSON texts: the scan, and the decoders that refuse a text beyond it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json/codec.h"
#include "core/json/failures.h"
#include "core/json/nesting.h"
#include "core/json/value.h"
#include "hostile_json.h"

using talemo::json::kMaxNesting;
using talemo::json::nestsDeeperThan;
using talemo::test::nestedArrays;

namespace {

std::string nestedObjects(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += R"({"k":)";
    return text + "0" + std::string(static_cast<std::size_t>(depth), '}');
}

TEST(JsonNesting, CountsOnlyTheBracketsOfTheStructure) {
    struct Case {
        const char* name;
        std::string text;
        bool deeper;
    };
    const std::vector<Case> cases{
        {"ArraysAtTheLimit", nestedArrays(kMaxNesting), false},
        {"ArraysOneBeyond", nestedArrays(kMaxNesting + 1), true},
        {"ObjectsOneBeyond", nestedObjects(kMaxNesting + 1), true},
        {"MixedOneBeyond", nestedArrays(kMaxNesting / 2, nestedObjects(kMaxNesting / 2 + 1)), true},
        {"SiblingsDoNotAddUp",
         "[" + nestedArrays(kMaxNesting - 1) + "," + nestedArrays(kMaxNesting - 1) + "]", false},
        {"BracketsInATextDoNotCount", "[\"" + std::string(1000, '[') + "\"]", false},
        {"AnEscapedQuoteDoesNotEndTheText", R"(["\")" + std::string(1000, '{') + "\"]", false},
        {"AnEscapedBackslashDoes", R"(["\\",)" + nestedArrays(kMaxNesting) + "]", true},
        {"StrayClosersGiveNoCredit", std::string(10, ']') + nestedArrays(kMaxNesting + 1), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nestsDeeperThan(c.text), c.deeper);
    }
}

TEST(JsonNesting, DecodersRefuseAFarTooDeepTextWithAClearError) {
    const std::string deep = nestedArrays(30000);
    const std::vector<std::pair<const char*, std::function<void()>>> decoders{
        {"parseJson", [&] { talemo::json::parseJson(deep); }},
        {"Value::parse", [&] { talemo::json::Value::parse(deep); }},
        {"Object::parse", [&] { talemo::json::Object::parse(R"({"v":)" + deep + "}"); }},
    };
    for (const auto& [name, decode] : decoders) {
        SCOPED_TRACE(name);
        try {
            decode();
            ADD_FAILURE() << "decoded";
        } catch (const talemo::json::FormatFailure& e) {
            EXPECT_STREQ(e.what(), "JSON nested deeper than 256 levels");
        }
    }
}

TEST(JsonNesting, ATextAtTheLimitIsAnOrdinaryValue) {
    const std::string text = nestedArrays(kMaxNesting, "7");
    const talemo::json::Value value = talemo::json::Value::parse(text);
    const talemo::json::Value copy(value.json());  // a deep copy of its own
    EXPECT_EQ(copy, value);
    EXPECT_EQ(copy.hash(), value.hash());
    EXPECT_EQ(value.json().dump(), text);
}

}  // namespace
