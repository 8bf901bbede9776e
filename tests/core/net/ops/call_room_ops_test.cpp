// Call-room operations against the development gateway.
#include "core/net/ops/call_room_ops.h"
#include "core/contracts/call_room.gen.h"
#include "core/net/ops/call_room_results.gen.h"
#include "ops_test_support.h"

using namespace talemo::contracts;
using talemo::Json;
using namespace talemo::test;

namespace {

const Json kRoom{{"id", "r1"},
                 {"channelId", "ch1"},
                 {"serverId", "s1"},
                 {"code", "abc"},
                 {"name", "Evening"},
                 {"createdAt", "2026-01-02T03:04:05Z"},
                 {"closesAt", "2026-01-02T05:04:05Z"}};
const Json kCard{{"code", "abc"}, {"name", "Evening"}, {"creatorName", "Ann"},
                 {"open", true},  {"count", 2},        {"createdAt", "2026-01-02T03:04:05Z"}};
const Json kKnock{{"roomId", "r2"},
                  {"user", {{"id", "u2"}, {"username", "bob"}, {"displayName", "Bob"}}},
                  {"via", "link"},
                  {"at", "2026-01-02T03:05:00Z"}};

Json entry(const Json& room, bool waiting, const Json& roomId = nullptr) {
    return {{"room", room.is_null() ? Json() : recordOf<CallRoomPayload>(room)},
            {"waiting", waiting},
            {"roomId", roomId}};
}

}  // namespace

// The table of the area: payloads key by key, and results.
static std::vector<OpCase> callRoomCases() {
    const Json none = nullptr;
    const Json room = recordOf<CallRoomPayload>(kRoom);
    return std::vector<OpCase>{
        {"call-room:resolve",
         [](const Areas& g) { return asJsonTask(g.callRooms().callRoomResolve("abc")); },
         {{"code", "abc"}},
         kCard,
         recordOf<CallRoomCardPayload>(kCard)},
        {"call-room:mine",
         [](const Areas& g) { return asJsonTask(g.callRooms().callRoomMine()); },
         Json::object(),
         {{"rooms", Json::array({kRoom, 3})}},
         {{"knocks", Json::array()}, {"rooms", Json::array({room})}}},
        {"call-room:mine",
         [](const Areas& g) { return asJsonTask(g.callRooms().callRoomMine()); },
         Json::object(),
         {{"rooms", nullptr}, {"knocks", Json::array({"k", kKnock})}},
         {{"knocks", recordsOf<CallRoomKnockPayload>(Json::array({kKnock}))}, {"rooms", Json::array()}}},
        {"call-room:create", [](const Areas& g) { return asJsonTask(g.callRooms().callRoomCreate()); },
         Json::object(), kRoom, room},
        {"call-room:create",
         [](const Areas& g) { return asJsonTask(g.callRooms().callRoomCreate(true)); },
         {{"replace", true}},
         kRoom,
         room},
        {"call-room:join",
         [](const Areas& g) { return asJsonTask(g.callRooms().callRoomJoin("abc")); },
         {{"code", "abc"}},
         {{"waiting", true}, {"roomId", "r1"}},
         entry(nullptr, true, "r1")},
        {"call-room:join",
         [](const Areas& g) { return asJsonTask(g.callRooms().callRoomJoin("abc")); },
         {{"code", "abc"}},
         {{"room", kRoom}},
         entry(kRoom, false)},
        {"call-room:join",
         [](const Areas& g) { return asJsonTask(g.callRooms().callRoomJoin("abc")); },
         {{"code", "abc"}},
         {{"room", "x"}, {"waiting", "yes"}},
         entry(nullptr, false)},
        {"call-room:knock",
         [](const Areas& g) { return asJsonTask(g.callRooms().callRoomKnock("ch1")); },
         {{"channelId", "ch1"}},
         {{"room", nullptr}, {"waiting", true}},
         entry(nullptr, true)},
        {"call-room:knock-cancel",
         [](const Areas& g) { return asJsonTask(g.callRooms().callRoomKnockCancel("r1")); },
         {{"roomId", "r1"}},
         none,
         none},
        {"call-room:answer",
         [](const Areas& g) {
             return asJsonTask(g.callRooms().callRoomAnswer("r1", true, std::nullopt, true));
         },
         {{"roomId", "r1"}, {"all", true}, {"admit", true}},
         none,
         none},
        {"call-room:answer",
         [](const Areas& g) { return asJsonTask(g.callRooms().callRoomAnswer("r1", false, "u2")); },
         {{"roomId", "r1"}, {"userId", "u2"}, {"admit", false}},
         none,
         none},
        {"call-room:remove",
         [](const Areas& g) { return asJsonTask(g.callRooms().callRoomRemove("r1", "u2")); },
         {{"roomId", "r1"}, {"userId", "u2"}},
         none,
         none},
        {"call-room:make-host",
         [](const Areas& g) { return asJsonTask(g.callRooms().callRoomMakeHost("r1", "u2")); },
         {{"roomId", "r1"}, {"userId", "u2"}},
         kRoom,
         room},
        {"call-room:turn-off",
         [](const Areas& g) { return asJsonTask(g.callRooms().callRoomTurnOff("r1", "u2", "camera")); },
         {{"roomId", "r1"}, {"userId", "u2"}, {"what", "camera"}},
         none,
         none},
        {"call-room:new-link",
         [](const Areas& g) { return asJsonTask(g.callRooms().callRoomNewLink("r1")); },
         {{"roomId", "r1"}},
         kRoom,
         room},
        {"call-room:update",
         [](const Areas& g) { return asJsonTask(g.callRooms().callRoomUpdate("r1")); },
         {{"roomId", "r1"}},
         kRoom,
         room},
        {"call-room:update",
         [](const Areas& g) { return asJsonTask(g.callRooms().callRoomUpdate("r1", "Late", false)); },
         {{"roomId", "r1"}, {"name", "Late"}, {"askWithLink", false}},
         kRoom,
         room},
        {"call-room:close",
         [](const Areas& g) { return asJsonTask(g.callRooms().callRoomClose("r1")); },
         {{"roomId", "r1"}},
         none,
         none},
    };
}

TEST_F(FakeOpsTest, CallRoomOperations) {
    runTable(connected(), callRoomCases());
}

// The first rows over the real gateway.
TEST_F(OpsTest, CallRoomOperationsReachTheBackend) {
    runTable(connected(), firstRows(callRoomCases()));
}

TEST_F(FakeOpsTest, CallRoomAnswersOfTheWrongShapeFailTheCall) {
    auto& c = connected();
    const auto mine = [](const Areas& g) { return asJsonTask(g.callRooms().callRoomMine()); };
    const std::vector<FailureCase> failures{
        {"call-room:mine",
         {{"rooms", {{"id", "r1"}}}},
         mine,
         "OwnCallRooms.rooms: expected a list, got an object"},
        {"call-room:mine", {{"knocks", "r2"}}, mine, "OwnCallRooms.knocks: expected a list, got a text"},
        {"call-room:join", Json::array(),
         [](const Areas& g) { return asJsonTask(g.callRooms().callRoomJoin("abc")); },
         "gateway: expected a map, got array"},
        {"call-room:new-link", "r1",
         [](const Areas& g) { return asJsonTask(g.callRooms().callRoomNewLink("r1")); },
         "gateway: expected a map, got string"},
    };
    runFailures(c, failures);
    expectRefusal(c, "call-room:join", "Room closed",
                  [](const Areas& g) { return asJsonTask(g.callRooms().callRoomJoin("abc")); });
}
