// Control card, pin, rights, access and quick command operations against the development gateway.
#include <algorithm>

#include "core/contracts/control/control.gen.h"
#include "core/contracts/control/control_card.gen.h"
#include "core/contracts/control/control_pin.gen.h"
#include "core/contracts/control/control_scenario.gen.h"
#include "core/net/ops/control_card_ops.h"
#include "core/net/ops/control_card_results.gen.h"
#include "ops_test_support.h"

using namespace std::chrono_literals;
using namespace talemo::contracts;
using talemo::Json;
using namespace talemo::test;

// The full card has no writer of its own: its JSON form here is the card's with the editor's parts beside it.
namespace talemo::contracts {

Json asJson(const ControlCardFull& v) {
    return {{"card", v.card.toJson()},
            {"channelId", test::asJson(v.channelId)},
            {"conversationId", test::asJson(v.conversationId)},
            {"messageId", test::asJson(v.messageId)},
            {"source", v.source.toJson()},
            {"askedIntervalS", v.askedIntervalS},
            {"boostWhenOpen", v.boostWhenOpen},
            {"version", v.version},
            {"lastSample", test::asJson(v.lastSample)},
            {"schedule", v.schedule ? v.schedule->json() : Json()}};
}

}  // namespace talemo::contracts

// Sets of texts in sorted order.
Json asJson(const QSet<QString>& v) {
    QStringList sorted(v.begin(), v.end());
    std::sort(sorted.begin(), sorted.end());
    return talemo::test::asJson(sorted);
}

namespace {

const Json kCard{
    {"id", "cd1"},
    {"controlId", "k1"},
    {"name", "Status"},
    {"fields", Json::array({{{"id", "f1"}, {"path", "players"}, {"label", "Players"}, {"kind", "number"}}})},
    {"channelId", "ch1"},
    {"conversationId", "cv1"},
    {"source", {{"kind", "command"}, {"command", "status"}}},
    {"askedIntervalS", 30},
    {"boostWhenOpen", false},
    {"version", 3},
    {"lastSample", {{"text", "players: 3"}, {"at", "2024-01-01T00:00:00Z"}, {"bytes", 10}}},
    {"schedule", {{"every", "1m"}}}};
const Json kCard2{{"id", "cd2"}, {"controlId", "k1"}, {"source", "not an object"}};
const Json kSample{{"text", "players: 3"}, {"at", "2024-01-01T00:00:00Z"}, {"bytes", 10}, {"json", false}};
const Json kPins{{"items", Json::array({{{"scenarioId", "sc1"}}})},
                 {"pins", Json::array({{{"scenarioId", "sc1"}, {"channelId", "ch1"}, {"serverId", "s1"}}})}};
const Json kRight{
    {"targetType", "role"}, {"targetId", "r1"}, {"permissionKey", "control_run"}, {"effect", "allow"}};
const Json kRight2{
    {"targetType", "member"}, {"targetId", "u2"}, {"permissionKey", "scenario_run"}, {"effect", "deny"}};
const Json kPreview{{"roleId", "r1"},
                    {"rights", {"control_view"}},
                    {"scenarios", Json::array({{{"id", "sc1"}, {"run", true}}})}};
const Json kQuick{{"label", "Save"}, {"command", "save-all"}};

Json fullOf(const Json& data) {
    return asJson(ControlCardFull::fromJson(data));
}
Json fullsOf(const Json& list) {
    Json out = Json::array();
    for (const Json& item : list) out.push_back(fullOf(item));
    return out;
}

talemo::net::ControlCardOps cards(const Areas& g) {
    return g.controlCards();
}

const ControlCardField& field() {
    static const ControlCardField f = ControlCardField::fromJson({{"id", "f1"},
                                                                  {"path", "players"},
                                                                  {"label", "Players"},
                                                                  {"kind", "number"},
                                                                  {"reduce", {{"count", "sum"}}}});
    return f;
}
const ControlCardParse& parse() {
    static const ControlCardParse p = ControlCardParse::fromJson(
        {{"regex", "players: (\\d+)"}, {"names", Json::array({{{"name", "players"}, {"type", "number"}}})}});
    return p;
}

}  // namespace

// The table of the area: payloads key by key, and results.
static std::vector<OpCase> controlCardCases() {
    const Json value{{"v", 3}, {"level", "warn"}};
    return std::vector<OpCase>{
        {"control:card:list",
         [](const Areas& g) { return asJsonTask(cards(g).listControlCards("k1")); },
         {{"controlId", "k1"}},
         {{"cards", Json::array({kCard, "x", 4, kCard2})}},
         fullsOf(Json::array({kCard, kCard2}))},
        {"control:card:list",
         [](const Areas& g) { return asJsonTask(cards(g).listControlCards("k1")); },
         {{"controlId", "k1"}},
         {{"cards", {{"id", "cd1"}}}},
         Json::array()},
        {"control:card:get",
         [](const Areas& g) { return asJsonTask(cards(g).getControlCard("cd1")); },
         {{"cardId", "cd1"}},
         kCard,
         fullOf(kCard)},
        {"control:card:save",
         [](const Areas& g) {
             return asJsonTask(cards(g).saveControlCard(
                 "k1", talemo::json::Object(Json{{"name", "Status"}, {"intervalS", 30}})));
         },
         {{"controlId", "k1"}, {"card", {{"name", "Status"}, {"intervalS", 30}}}},
         kCard,
         fullOf(kCard)},
        {"control:card:enable",
         [](const Areas& g) { return asJsonTask(cards(g).enableControlCard("cd1", false)); },
         {{"cardId", "cd1"}, {"enabled", false}},
         kCard2,
         fullOf(kCard2)},
        {"control:card:delete",
         [](const Areas& g) { return asJsonTask(cards(g).deleteControlCard("cd1")); },
         {{"cardId", "cd1"}, {"scenarios", true}},
         nullptr,
         nullptr},
        {"control:card:delete",
         [](const Areas& g) { return asJsonTask(cards(g).deleteControlCard("cd1", false)); },
         {{"cardId", "cd1"}, {"scenarios", false}},
         {{"deleted", 1}},
         nullptr},
        {"control:card:refresh",
         [](const Areas& g) { return asJsonTask(cards(g).refreshControlCard("cd1")); },
         {{"cardId", "cd1"}},
         nullptr,
         nullptr},
        {"control:card:press",
         [](const Areas& g) {
             return asJsonTask(
                 cards(g).pressControlCard("cd1", "b1", talemo::json::Object(Json{{"amount", 5}})));
         },
         {{"cardId", "cd1"}, {"buttonId", "b1"}, {"inputs", {{"amount", 5}}}},
         {{"runId", "run7"}},
         "run7"},
        {"control:card:press",
         [](const Areas& g) { return asJsonTask(cards(g).pressControlCard("cd1", "b1", {})); },
         {{"cardId", "cd1"}, {"buttonId", "b1"}, {"inputs", Json::object()}},
         Json::object(),
         ""},
        {"control:card:press",
         [](const Areas& g) { return asJsonTask(cards(g).pressControlCard("cd1", "b1", {})); },
         {{"cardId", "cd1"}, {"buttonId", "b1"}, {"inputs", Json::object()}},
         {{"runId", nullptr}},
         ""},
        {"control:card:press",
         [](const Areas& g) { return asJsonTask(cards(g).pressControlCard("cd1", "b1", {})); },
         {{"cardId", "cd1"}, {"buttonId", "b1"}, {"inputs", Json::object()}},
         {{"runId", 42}},
         "42"},
        // A value that is not an object is skipped; the others are read under their keys.
        {"control:card:preview",
         [](const Areas& g) {
             return asJsonTask(
                 cards(g).previewControlCard("k1", talemo::json::List{field()}, "players: 3", parse()));
         },
         {{"controlId", "k1"},
          {"fields", Json::array({field().toJson()})},
          {"sample", "players: 3"},
          {"parse", parse().toJson()}},
         {{"reason", nullptr}, {"values", {{"f1", value}, {"f2", "3"}, {"f3", nullptr}}}},
         {{"reason", nullptr}, {"values", {{"f1", ControlCardValue::fromJson(value).toJson()}}}}},
        {"control:card:preview",
         [](const Areas& g) { return asJsonTask(cards(g).previewControlCard("k1", {}, "{}", std::nullopt)); },
         {{"controlId", "k1"}, {"fields", Json::array()}, {"sample", "{}"}},
         {{"reason", "no_match"}, {"values", Json::array()}},
         {{"reason", "no_match"}, {"values", Json::object()}}},
        {"control:card:sample",
         [](const Areas& g) { return asJsonTask(cards(g).sampleControlCard("k1", "rcon", "status")); },
         {{"controlId", "k1"}, {"connection", "rcon"}, {"command", "status"}},
         kSample,
         recordOf<ControlCardSample>(kSample)},
        {"control:card:sample",
         [](const Areas& g) { return asJsonTask(cards(g).sampleControlCard("k1", "rcon", "status", "sc1")); },
         {{"controlId", "k1"}, {"scenarioId", "sc1"}},
         kSample,
         recordOf<ControlCardSample>(kSample)},
        {"control:scenario:mine",
         [](const Areas& g) { return asJsonTask(cards(g).pressableScenarios("ch1")); },
         {{"channelId", "ch1"}},
         {{"runs", {"sc2", 3, "sc1", nullptr, "sc2"}}},
         {"sc1", "sc2"}},
        {"control:scenario:mine",
         [](const Areas& g) { return asJsonTask(cards(g).pressableScenarios("ch1")); },
         {{"channelId", "ch1"}},
         {{"runs", "sc1"}},
         Json::array()},
        {"control:scenario:mine",
         [](const Areas& g) { return asJsonTask(cards(g).pressableScenarios("ch1")); },
         {{"channelId", "ch1"}},
         Json::array({"sc1"}),
         Json::array()},
    };
}

TEST_F(FakeOpsTest, ControlCardOperations) {
    runTable(connected(), controlCardCases());
}

// The first rows over the real gateway.
TEST_F(OpsTest, ControlCardOperationsReachTheBackend) {
    runTable(connected(), firstRows(controlCardCases()));
}

TEST_F(FakeOpsTest, ControlPinRightsAndQuickCommandOperations) {
    auto& c = connected();
    const auto rows =
        talemo::json::List{ControlRightsRow::fromJson(kRight), ControlRightsRow::fromJson(kRight2)};
    const Json rowsWire = Json::array({rows[0].toJson(), rows[1].toJson()});
    const auto pins = ControlPinsPayload::fromJson(
        {{"items", Json::array({{{"scenarioId", "sc1"}},
                                {{"folder", {{"name", "New"}, {"scenarioIds", {"sc2", "sc3"}}}}},
                                {{"folder",
                                  {{"id", "pf1"},
                                   {"name", "Old"},
                                   {"color", "#00ff00"},
                                   {"scenarioIds", Json::array()}}}}})}});
    const std::vector<OpCase> cases{
        {"control:pins:get", [](const Areas& g) { return asJsonTask(cards(g).getControlPins()); },
         Json::object(), kPins, recordOf<ControlPinsPayload>(kPins)},
        // A pin goes out as its scenario; a folder with its id only once stored, and with its colour or null.
        {"control:pins:set",
         [pins](const Areas& g) { return asJsonTask(cards(g).setControlPins(pins.items)); },
         {{"items",
           Json::array({{{"scenarioId", "sc1"}},
                        {{"folder", {{"name", "New"}, {"color", nullptr}, {"scenarioIds", {"sc2", "sc3"}}}}},
                        {{"folder",
                          {{"id", "pf1"},
                           {"name", "Old"},
                           {"color", "#00ff00"},
                           {"scenarioIds", Json::array()}}}}})}},
         kPins,
         recordOf<ControlPinsPayload>(kPins)},
        {"control:pins:set",
         [](const Areas& g) { return asJsonTask(cards(g).setControlPins({})); },
         {{"items", Json::array()}},
         Json::object(),
         recordOf<ControlPinsPayload>(Json::object())},
        {"control:access:set",
         [](const Areas& g) { return asJsonTask(cards(g).setControlAccess("ch1", "r1", "console")); },
         {{"channelId", "ch1"}, {"roleId", "r1"}, {"level", "console"}},
         {{"level", "console"}},
         {{"level", "console"}}},
        {"control:rights:set",
         [rows](const Areas& g) { return asJsonTask(cards(g).setControlRights("ch1", rows)); },
         {{"channelId", "ch1"}, {"rows", rowsWire}},
         {{"rows", Json::array({kRight, "x", kRight2})}},
         recordsOf<ControlRightsRow>(Json::array({kRight, kRight2}))},
        {"control:rights:set",
         [](const Areas& g) { return asJsonTask(cards(g).setControlRights("ch1", {})); },
         {{"channelId", "ch1"}, {"rows", Json::array()}},
         nullptr,
         Json::array()},
        {"control:rights:set",
         [](const Areas& g) { return asJsonTask(cards(g).setControlRights("ch1", {})); },
         {{"channelId", "ch1"}, {"rows", Json::array()}},
         {{"rows", {{"targetType", "role"}}}},
         Json::array()},
        {"control:scenario:rights:set",
         [rows](const Areas& g) { return asJsonTask(cards(g).setScenarioRights("ch1", "sc1", rows)); },
         {{"channelId", "ch1"}, {"scenarioId", "sc1"}, {"rows", rowsWire}},
         {{"rows", Json::array({kRight2})}},
         recordsOf<ControlRightsRow>(Json::array({kRight2}))},
        {"control:scenario:rights:set",
         [](const Areas& g) { return asJsonTask(cards(g).setScenarioRights("ch1", "sc1", {})); },
         {{"channelId", "ch1"}, {"scenarioId", "sc1"}, {"rows", Json::array()}},
         Json::array({kRight}),
         Json::array()},
        {"control:rights:preview",
         [](const Areas& g) { return asJsonTask(cards(g).controlRolePreview("ch1", "r1")); },
         {{"channelId", "ch1"}, {"roleId", "r1"}},
         kPreview,
         recordOf<ControlRolePreview>(kPreview)},
        {"control:quick:set",
         [](const Areas& g) {
             return asJsonTask(cards(g).setControlQuickCommands(
                 "ch1", talemo::json::List{ControlQuickCommand::fromJson(kQuick)}));
         },
         {{"channelId", "ch1"}, {"commands", Json::array({kQuick})}},
         {{"quickCommands", Json::array({kQuick, 1, "x"})}},
         recordsOf<ControlQuickCommand>(Json::array({kQuick}))},
        {"control:quick:set",
         [](const Areas& g) { return asJsonTask(cards(g).setControlQuickCommands("ch1", {})); },
         {{"channelId", "ch1"}, {"commands", Json::array()}},
         {{"quickCommands", nullptr}},
         Json::array()},
    };
    runTable(c, cases);
}

TEST_F(FakeOpsTest, ControlCardRepliesOfTheWrongShapeFailWithReaderErrors) {
    auto& c = connected();
    const std::vector<FailureCase> cases{
        {"control:card:list", Json::array({kCard}),
         [](const Areas& g) { return asJsonTask(cards(g).listControlCards("k1")); },
         "gateway: expected a map, got array"},
        {"control:card:get", "cd1", [](const Areas& g) { return asJsonTask(cards(g).getControlCard("cd1")); },
         "gateway: expected a map, got string"},
        {"control:card:press", Json::array(),
         [](const Areas& g) { return asJsonTask(cards(g).pressControlCard("cd1", "b1", {})); },
         "gateway: expected a map, got array"},
        {"control:card:preview",
         {{"reason", 5}},
         [](const Areas& g) { return asJsonTask(cards(g).previewControlCard("k1", {}, "", std::nullopt)); },
         "ControlCardPreview.reason: expected a text, got a number"},
        {"control:card:preview", nullptr,
         [](const Areas& g) { return asJsonTask(cards(g).previewControlCard("k1", {}, "", std::nullopt)); },
         "gateway: expected a map, got null"},
        {"control:quick:set", Json::array({kQuick}),
         [](const Areas& g) { return asJsonTask(cards(g).setControlQuickCommands("ch1", {})); },
         "gateway: expected a map, got array"},
        {"control:rights:preview", Json::array(),
         [](const Areas& g) { return asJsonTask(cards(g).controlRolePreview("ch1", "r1")); },
         "gateway: expected a map, got array"},
    };
    runFailures(c, cases);
    expectRefusal(c, "control:card:press", "scenario_forbidden",
                  [](const Areas& g) { return asJsonTask(cards(g).pressControlCard("cd1", "b1", {})); });
}

TEST_F(FakeOpsTest, CardSamplesWaitLongerForAScenarioThanForACommand) {
    auto& c = connected();
    const std::vector<TimeoutCase> cases{
        {"control:card:sample", 25s,
         [](const Areas& g) {
             return asJsonTask(cards(g).sampleControlCard("k1", "rcon", "status", std::nullopt));
         }},
        {"control:card:sample", 32s,
         [](const Areas& g) {
             return asJsonTask(cards(g).sampleControlCard("k1", "rcon", "status", "sc1"));
         }},
    };
    runTimeouts(c, cases);
}

TEST_F(OpsTest, WatchingCardsIsAPlainEmit) {
    auto& idle = make();
    idle.controlCards().watchControlCards("cv0");  // no socket: nothing to send, nothing thrown

    auto& c = connected();
    c.controlCards().watchControlCards("cv1");
    ASSERT_TRUE(spinUntil([&] { return received("control:card:watch").size() == 1; }));
    spinFor(20ms);
    const Json got = received("control:card:watch");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["raw"], rawOf("control:card:watch", {{"conversationId", "cv1"}}));
    EXPECT_FALSE(got[0]["acked"].get<bool>());
}
