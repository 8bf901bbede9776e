// Call room records, the user's own room request, room intents and the toolbar fit.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "contract_checks.h"
#include "core/contracts/call_room.gen.h"
#include "core/json/codec.h"
#include "round_trip_check.h"

using talemo::Json;
using talemo::calls::CallRoomRequestStatus;
using talemo::json::Instant;
using talemo::json::parseJson;
using talemo::json::TypeFailure;
using talemo::test::expectRoundTrip;
using talemo::test::without;
using namespace talemo::contracts;

namespace {

const char* const roomJson =
    R"({"id": "r", "channelId": "c", "serverId": "s", "code": "AB12CD34", "name": "Room",
                                 "createdAt": "t0", "closesAt": "t1"})";
const char* const knockJson =
    R"({"roomId": "r", "user": {"id": "9", "username": "u", "displayName": "U"}, "via": "link", "at": "t"})";
const char* const cardJson =
    R"({"code": "AB12CD34", "name": "Room", "creatorName": "Ann", "createdAt": "t"})";

}  // namespace

TEST(CallRoomRecords, RoundTrip) {
    expectRoundTrip<CallRoomPayload>(roomJson);
    expectRoundTrip<CallRoomPayload>(
        R"({"id": "r", "channelId": "c", "serverId": "s", "code": "AB12CD34", "url": "https://x/r/AB12CD34",
            "name": "Room", "hostId": "9", "creatorId": "8", "askWithLink": true, "createdAt": "t0", "closesAt": "t1"})");
    expectRoundTrip<CallRoomKnockPayload>(knockJson);
    expectRoundTrip<CallRoomKnockPayload>(
        R"({"roomId": "r", "user": {"id": "9", "username": "u", "displayName": "U"}, "guest": true, "via": "server",
            "serverName": "S", "at": "t"})");
    expectRoundTrip<CallRoomCardPayload>(cardJson);
    expectRoundTrip<CallRoomCardPayload>(
        R"({"code": "c", "name": "n", "creatorName": "A", "open": true, "count": 4, "createdAt": "t",
            "emptyClosesAt": "e", "closedAt": "x", "closeReason": "host_left", "inside": true})");
}

TEST(CallRoomRecords, DefaultsAndRequiredFields) {
    const CallRoomPayload room = CallRoomPayload::fromJson(parseJson(roomJson));
    EXPECT_FALSE(room.askWithLink);
    EXPECT_FALSE(room.url.has_value());
    EXPECT_FALSE(room.hostId.has_value());
    EXPECT_FALSE(room.creatorId.has_value());
    EXPECT_FALSE(room.toString().contains(QStringLiteral("AB12CD34")));
    for (const char* key : {"id", "channelId", "serverId", "code", "name", "createdAt", "closesAt"}) {
        SCOPED_TRACE(key);
        EXPECT_THROW(CallRoomPayload::fromJson(without(roomJson, key)), TypeFailure);
    }

    EXPECT_FALSE(CallRoomKnockPayload::fromJson(parseJson(knockJson)).guest);
    for (const char* key : {"user", "via", "at", "roomId"}) {
        SCOPED_TRACE(key);
        EXPECT_THROW(CallRoomKnockPayload::fromJson(without(knockJson, key)), TypeFailure);
    }

    const CallRoomCardPayload card = CallRoomCardPayload::fromJson(parseJson(cardJson));
    EXPECT_FALSE(card.open);
    EXPECT_EQ(card.count, 0);
    EXPECT_FALSE(card.inside);
    EXPECT_FALSE(card.toString().contains(QStringLiteral("AB12CD34")));
    EXPECT_THROW(CallRoomCardPayload::fromJson(without(cardJson, "creatorName")), TypeFailure);
}

TEST(CallRoomRequest, CopiesAndEquality) {
    const Instant asked = Instant::fromMilliseconds(1'700'000'000'000, false);
    const Instant retry = Instant::fromMilliseconds(1'700'000'060'000, false);
    const CallRoomRequest declined{.roomId = "code:AB12CD34",
                                   .code = QStringLiteral("AB12CD34"),
                                   .status = CallRoomRequestStatus::declined,
                                   .askedAt = asked,
                                   .retryAt = retry,
                                   .viaLink = true};

    const CallRoomRequest never = declined.copyWith(CallRoomRequestStatus::declined, talemo::clear);
    EXPECT_FALSE(never.retryAt.has_value());
    const CallRoomRequest closed = declined.copyWith(CallRoomRequestStatus::closed);
    EXPECT_EQ(closed.retryAt, retry);
    EXPECT_EQ(closed.status, CallRoomRequestStatus::closed);
    EXPECT_EQ(closed.code, declined.code);
    EXPECT_EQ(declined.copyWith(CallRoomRequestStatus::declined), declined);
    EXPECT_EQ(never.copyWith(CallRoomRequestStatus::waiting, retry).retryAt, retry);

    CallRoomRequest byChannel = declined;
    byChannel.viaLink = false;
    EXPECT_NE(byChannel, declined);
    CallRoomRequest utc = declined;
    utc.askedAt = asked.toUtc();
    EXPECT_NE(utc, declined);
    EXPECT_EQ(CallRoomRequest(declined).hash(), declined.hash());
}

TEST(CallRoomIntent, EqualByCodeAndSilentAboutIt) {
    const CallRoomIntent a{.code = "AB12CD34"};
    const CallRoomIntent b{.code = "ZZ99YY88"};
    EXPECT_EQ(a, (CallRoomIntent{.code = "AB12CD34", .create = true, .signup = true}));
    EXPECT_NE(a, b);
    EXPECT_EQ(a.hash(), (CallRoomIntent{.code = "AB12CD34"}).hash());
    EXPECT_EQ(a.toString(), QStringLiteral("CallRoomIntent(code=yes create=false signup=false)"));
    EXPECT_EQ(a.toString(), b.toString());
    // A link from outside is another intent than the guest's own entry of the same room.
    const CallRoomIntent outside{.code = "AB12CD34", .outside = true, .micClosed = true};
    EXPECT_NE(a, outside);
    EXPECT_NE(a.hash(), outside.hash());
    EXPECT_NE(outside, (CallRoomIntent{.code = "AB12CD34", .micClosed = true}));

    const ToolbarFit fit{.search = true, .create = true};
    EXPECT_EQ(fit.toString(),
              QStringLiteral("ToolbarFit(search: true, workshop: false, create: true, updates: false)"));
    EXPECT_EQ(fit, (ToolbarFit{true, false, true, false}));
    EXPECT_NE(fit, (ToolbarFit{true, false, true, true}));
}
