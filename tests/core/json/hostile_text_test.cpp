// Received texts that are not JSON although they look close to it: numbers beyond the range of a double
// and NUL bytes. Every way the client turns received text into values refuses them with FormatFailure, the
// failure the callers of the readers handle, never with the decoding library's own exception.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/contracts/user.gen.h"
#include "core/json/codec.h"
#include "core/json/document.h"
#include "core/json/failures.h"
#include "core/json/value.h"

using namespace std::string_view_literals;
using talemo::Json;
using talemo::contracts::UserPayload;
namespace json = talemo::json;

namespace {

struct EntryPoint {
    const char* name;
    std::function<void(std::string_view)> read;
};

// Each public way from a received text to values.
std::vector<EntryPoint> entryPoints() {
    return {
        {"parseJson", [](std::string_view t) { (void)json::parseJson(t); }},
        {"Document::parse", [](std::string_view t) { (void)json::Document::parse(t); }},
        {"Document::parse + fromNode",
         [](std::string_view t) {
             const json::Document document = json::Document::parse(t);
             (void)json::fromNode<json::Value>(document.root(), "value");
         }},
        {"readRecord", [](std::string_view t) { (void)json::readRecord<UserPayload>(t); }},
        {"fromJson(parseJson)", [](std::string_view t) { (void)UserPayload::fromJson(json::parseJson(t)); }},
        {"Value::parse", [](std::string_view t) { (void)json::Value::parse(t); }},
        {"Object::parse", [](std::string_view t) { (void)json::Object::parse(t); }},
    };
}

// How an entry point ended on a text: "FormatFailure", "no failure", or the other exception it let out.
std::string outcomeOf(const EntryPoint& entry, std::string_view text) {
    try {
        entry.read(text);
    } catch (const json::FormatFailure&) {
        return "FormatFailure";
    } catch (const std::exception& e) {
        return std::string("other exception: ") + e.what();
    }
    return "no failure";
}

// A user record that carries `value` in a member the reader does not know, as a peer may send it.
std::string inUserRecord(std::string_view value) {
    return R"({"id":"1","username":"ann","displayName":"Ann","score":)" + std::string(value) + "}";
}

const char* const kBeyondDouble[] = {
    "61e996",
    "-61e996",
    "1e309",
    "-1.8e308",
    "1E+400",
    "0.5e310",
    "2e99999999999999999999",
    "123456789012345678901234567890e290",
};

}  // namespace

TEST(HostileText, NumbersBeyondADoubleFailAsFormatFailureAtEveryEntryPoint) {
    for (const char* number : kBeyondDouble) {
        const std::string texts[] = {
            number,
            "[" + std::string(number) + "]",
            inUserRecord(number),
            R"({"a":{"b":[1,)" + std::string(number) + "]}}",
        };
        for (const std::string& text : texts) {
            for (const EntryPoint& entry : entryPoints()) {
                EXPECT_EQ(outcomeOf(entry, text), "FormatFailure") << entry.name << " on " << text;
            }
        }
    }
}

TEST(HostileText, NumbersThatOnlyLosePrecisionStillRead) {
    const struct {
        const char* number;
        double value;
    } cases[] = {
        {"1e-400", 0.0},
        {"-1e-400", -0.0},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"123456789012345678901234567890", 123456789012345678901234567890.0},
        {"-18446744073709551617", -18446744073709551617.0},
    };
    for (const auto& c : cases) {
        const std::string text = "[" + std::string(c.number) + "]";
        EXPECT_EQ(json::parseJson(text).at(0).get<double>(), c.value) << text;
        EXPECT_EQ(json::Document::parse(text).root().at(0).real(), c.value) << text;
        EXPECT_EQ(json::readRecord<UserPayload>(inUserRecord(c.number)).username, "ann") << c.number;
    }
}

TEST(HostileText, ANulByteAnywhereRefusesTheText) {
    const std::string_view texts[] = {
        "{\"a\":1}\0garbage"sv,
        "{\"a\":1}\0"sv,
        "[1]\0]"sv,
        "\0{\"a\":1}"sv,
        "{\"a\":\"x\0y\"}"sv,
        "{\"id\":\"1\",\"username\":\"ann\",\"displayName\":\"Ann\"}\0{\"id\":2}"sv,
    };
    for (std::string_view text : texts) {
        for (const EntryPoint& entry : entryPoints()) {
            EXPECT_EQ(outcomeOf(entry, text), "FormatFailure")
                << entry.name << " on "
                << std::string(text.data(), text.size()).replace(text.find('\0'), 1, "\\0");
        }
        Json untouched = "kept";
        EXPECT_FALSE(json::tryParseJson(text, untouched));
        EXPECT_EQ(untouched, "kept");
    }
}

TEST(HostileText, TryParseJsonRefusesWhatParseJsonRefusesWithoutThrowing) {
    const std::string_view texts[] = {"61e996"sv, "[-1e309]"sv, "{\"a\":1}\0x"sv, "{\"a\":}"sv, "[1] [2]"sv};
    for (std::string_view text : texts) {
        Json out;
        EXPECT_FALSE(json::tryParseJson(text, out)) << std::string(text.data(), text.size());
        EXPECT_THROW(json::parseJson(text), json::FormatFailure);
    }
    Json out;
    ASSERT_TRUE(json::tryParseJson(R"({"a":[1,2.5,"x"]})", out));
    EXPECT_EQ(out, Json::parse(R"({"a":[1,2.5,"x"]})"));
}
