// Control pins and pin folders.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/contracts/control/control_pin.gen.h"
#include "round_trip_check.h"

using talemo::json::parseJson;
using talemo::json::TypeFailure;
using namespace talemo::contracts;

TEST(ControlPinsPayload, ReadsDefaultsAndWritesEveryKey) {
    const ControlPinsPayload empty = ControlPinsPayload::fromJson(parseJson("{}"));
    EXPECT_TRUE(empty.items.empty());
    EXPECT_TRUE(empty.pins.empty());
    EXPECT_EQ(empty.toJson().dump(), R"({"items":[],"pins":[]})");
    EXPECT_EQ(ControlPinsPayload::fromJson(parseJson(R"({"items": null, "pins": null})")), empty);

    const ControlPinItemPayload item = ControlPinItemPayload::fromJson(parseJson(R"({"folder": {}})"));
    EXPECT_FALSE(item.scenarioId.has_value());
    ASSERT_TRUE(item.folder.has_value());
    EXPECT_EQ(item.folder->id, QString());
    EXPECT_EQ(item.folder->name, QString());
    EXPECT_FALSE(item.folder->color.has_value());
    EXPECT_TRUE(item.folder->scenarioIds.empty());
    EXPECT_EQ(item.toJson().dump(),
              R"({"scenarioId":null,"folder":{"id":"","name":"","color":null,"scenarioIds":[]}})");

    const ControlPinPayload pin =
        ControlPinPayload::fromJson(parseJson(R"({"scenarioId": "s", "channelId": "c", "serverId": "v"})"));
    EXPECT_EQ(pin.controlName, QString());
    EXPECT_EQ(pin.toString(),
              QStringLiteral("ControlPinPayload(scenarioId: s, channelId: c, serverId: v, controlName: )"));
}

TEST(ControlPinsPayload, BadPinsOrFolderIdsFailTheWholeRead) {
    const char* bad[] = {
        R"({"pins": [{"channelId": "c", "serverId": "v"}]})",
        R"({"pins": [{"scenarioId": 5, "channelId": "c", "serverId": "v"}]})",
        R"({"pins": [{"scenarioId": "s", "channelId": "c"}]})",
        R"({"pins": ["s"]})",
        R"({"items": [null]})",
        R"({"items": [{"folder": {"scenarioIds": ["a", 2]}}]})",
        R"({"items": [{"folder": "f"}]})",
        R"({"items": {}})",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ControlPinsPayload::fromJson(parseJson(text)), TypeFailure);
    }
}

TEST(ControlPinsPayload, ItemOrderMatters) {
    const auto a =
        ControlPinsPayload::fromJson(parseJson(R"({"items": [{"scenarioId": "1"}, {"scenarioId": "2"}]})"));
    const auto b =
        ControlPinsPayload::fromJson(parseJson(R"({"items": [{"scenarioId": "2"}, {"scenarioId": "1"}]})"));
    EXPECT_NE(a, b);
    EXPECT_EQ(a, ControlPinsPayload::fromJson(a.toJson()));
}

TEST(ControlPinsPayload, RoundTrips) {
    using talemo::test::expectRoundTrip;
    expectRoundTrip<ControlPinsPayload>(
        {"{}",
         R"({"items": [{"scenarioId": "s1"}, {"folder": {"id": "f", "name": "Folder", "color": "#112233",
                   "scenarioIds": ["s2", "s3"]}}, {}],
                   "pins": [{"scenarioId": "s1", "channelId": "c", "serverId": "v", "controlName": "Rust"}]})"});
    expectRoundTrip<ControlPinPayload>({R"({"scenarioId": "s", "channelId": "c", "serverId": "v"})"});
    expectRoundTrip<ControlPinItemPayload>({"{}", R"({"scenarioId": "s", "folder": {"name": "n"}})"});
    expectRoundTrip<ControlPinFolderPayload>(
        {"{}", R"({"id": "1", "color": "#000000", "scenarioIds": ["a"]})"});
}
