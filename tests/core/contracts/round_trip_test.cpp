// For every record type: reading what the writer wrote gives an equal record with an equal hash, and
// writing that again gives the same JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/user.gen.h"
#include "core/json/codec.h"
#include "core/json/json_equality.h"
#include "sample.gen.h"

using talemo::Json;
using talemo::json::jsonEquals;
using talemo::json::parseJson;

namespace {

template <class T>
struct Samples;

template <>
struct Samples<talemo::contracts::UserPayload> {
    static std::vector<const char*> get() {
        return {R"({"id": "1", "username": "u", "displayName": "U"})",
                R"({"id": "1", "username": "u", "discriminator": "0042", "displayName": "Ü", "avatarId": "a",
                    "status": "online", "lastSeenAt": "2024-01-01T00:00:00Z", "deleted": true, "system": true})"};
    }
};

template <>
struct Samples<talemo::contracts::ServerMemberPayload> {
    static std::vector<const char*> get() {
        return {R"({"id": "1", "username": "u", "displayName": "U"})",
                R"({"id": "1", "username": "u", "discriminator": "0042", "displayName": "U", "avatarId": "a",
                    "status": "idle", "roleIds": ["2", "1"], "nickname": "n", "voiceMuted": false, "isBot": true,
                    "lastSeenAt": "x", "guest": true})"};
    }
};

template <>
struct Samples<talemo::contracts::sample::Kitchen> {
    static std::vector<const char*> get() {
        return {
            R"({"id": "k", "at": "2024-01-01T00:00:00Z", "level": "low"})",
            R"({"id": "k", "count": -4, "ratio": 0.25, "amount": 18446744073709551615, "exact": -1.5, "on": false,
                    "at": "+100000-01-01T00:00:00.000001Z", "until": "2024-06-01T12:00:00", "shade": "delete",
                    "level": "high", "maybeLevel": "low", "levels": ["high"], "default": [1, {"a": null}, "t"],
                    "tags": [], "grid": [["a"], []], "leaves": [{"name": "x", "weight": 0}],
                    "byName": {"q": {"name": "q"}}, "labels": {"z": "", "a": "b"}, "leaf": {"name": "l"},
                    "owner": {"id": "1", "username": "u", "displayName": "U"}, "point": {"at": "-1,2"},
                    "delete": true, "token": "t", "note": ""})"};
    }
};

template <>
struct Samples<talemo::contracts::sample::Loose> {
    static std::vector<const char*> get() {
        return {R"({})", R"({"name": 3, "size": "x", "official": true, "tags": [1, "a"], "kept": [1, "a"],
                            "leaves": [2, {"name": "n"}], "leaf": 1, "status": "s"})"};
    }
};

template <>
struct Samples<talemo::contracts::sample::Picky> {
    static std::vector<const char*> get() { return {R"({})", R"({"ids": ["a", 1]})"}; }
};

template <>
struct Samples<talemo::contracts::sample::Tree> {
    static std::vector<const char*> get() {
        return {R"({"label": "r"})",
                R"({"label": "r", "children": [{"label": "a", "children": [{"label": "b"}]}]})"};
    }
};

template <>
struct Samples<talemo::contracts::sample::Leaf> {
    static std::vector<const char*> get() {
        return {R"({"name": "n"})", R"({"name": "n", "weight": 1e-300})"};
    }
};

template <>
struct Samples<talemo::contracts::sample::Raw> {
    static std::vector<const char*> get() {
        return {R"({})",
                R"({"schedule": {"a": [1, 2.5]}, "graph": {"n": {}}, "extra": [null], "items": [null]})"};
    }
};

template <>
struct Samples<talemo::contracts::sample::Custom> {
    static std::vector<const char*> get() { return {R"({"value": 1})", R"({"value": "-7"})"}; }
};

template <>
struct Samples<talemo::contracts::sample::Point> {
    static std::vector<const char*> get() { return {R"({"at": "0,0"})", R"({"at": "-5,9"})"}; }
};

}  // namespace

template <class T>
class RoundTrip : public testing::Test {};

using RecordTypes = testing::Types<talemo::contracts::UserPayload, talemo::contracts::ServerMemberPayload,
                                   talemo::contracts::sample::Kitchen, talemo::contracts::sample::Loose,
                                   talemo::contracts::sample::Picky, talemo::contracts::sample::Tree,
                                   talemo::contracts::sample::Leaf, talemo::contracts::sample::Raw,
                                   talemo::contracts::sample::Custom, talemo::contracts::sample::Point>;
TYPED_TEST_SUITE(RoundTrip, RecordTypes);

TYPED_TEST(RoundTrip, ReadingWhatWasWrittenGivesAnEqualRecord) {
    for (const char* text : Samples<TypeParam>::get()) {
        SCOPED_TRACE(text);
        const TypeParam record = TypeParam::fromJson(parseJson(text));
        const Json written = record.toJson();
        const TypeParam again = TypeParam::fromJson(written);
        EXPECT_EQ(again, record);
        EXPECT_EQ(again.hash(), record.hash());
        EXPECT_EQ(again.toString(), record.toString());
        EXPECT_TRUE(jsonEquals(again.toJson(), written)) << again.toJson().dump() << " vs " << written.dump();
        // Text forms survive a trip through the JSON text as well.
        EXPECT_EQ(TypeParam::fromJson(parseJson(written.dump())), record);
        EXPECT_EQ(record.copyWith({}), record);
    }
}
