// Pushed events: subscriptions that outlive sockets, removal, ordering and failing handlers.
#include "core/contracts/user.gen.h"
#include "gateway_test_support.h"

using namespace std::chrono_literals;
using talemo::Json;
using namespace talemo::test;

namespace {

void burst(DevServer& server, const char* event, int count) {
    server.control("/gateway/burst", {{"event", event}, {"count", count}});
}

}  // namespace

TEST_F(GatewayTest, SubscriptionsReachEverySocketOnceAndInOrder) {
    auto& c = make(background());
    std::vector<long long> early, late;
    c.on("message:new",
         [&](const Json& p) { early.push_back(p["seq"].get<long long>()); });  // before connect
    c.connect(tokens->token);
    ASSERT_TRUE(spinUntil([&] { return c.connected(); }));
    c.on("message:new", [&](const Json& p) { late.push_back(p["seq"].get<long long>()); });
    burst(server, "message:new", 200);
    ASSERT_TRUE(spinUntil([&] { return early.size() == 200 && late.size() == 200; }));
    for (long long i = 0; i < 200; ++i) ASSERT_EQ(early[i], i);
    EXPECT_EQ(early, late);

    // A dropped transport and a reconnect: the same subscriptions, no duplicates.
    server.control("/drop", {{"mode", "transport"}});
    ASSERT_TRUE(spinUntil([&] { return !c.connected(); }));
    clock.advance(1s);  // the 1 s spacing since the last dial start
    ASSERT_TRUE(spinUntil([&] { return c.connected(); }));
    // A rebuilt socket (a second connect): bound again, exactly once.
    c.connect(tokens->token);
    ASSERT_TRUE(spinUntil([&] { return c.connected(); }));
    early.clear();
    late.clear();
    burst(server, "message:new", 20);
    ASSERT_TRUE(spinUntil([&] { return early.size() == 20 && late.size() == 20; }));
    spinFor(50ms);
    EXPECT_EQ(early.size(), 20u);
    EXPECT_EQ(late.size(), 20u);

    // After disconnect the registry stays and the next connect binds it again.
    c.disconnect();
    c.connect(tokens->token);
    ASSERT_TRUE(spinUntil([&] { return c.connected(); }));
    early.clear();
    burst(server, "message:new", 3);
    ASSERT_TRUE(spinUntil([&] { return early.size() == 3; }));
}

TEST_F(GatewayTest, RemovalTakesOutOneEntryOfTheHandler) {
    auto& c = connected(background());
    int keyed = 0, plain = 0, other = 0;
    const int owner = 0;  // stands for the subscribing object
    const auto onKeyed = [&](const Json&) { ++keyed; };
    auto removeFirst = c.on("read:updated", onKeyed, &owner);
    c.on("read:updated", onKeyed, &owner);  // the same handler twice
    auto removePlain = c.on("read:updated", [&](const Json&) { ++plain; });
    c.on("read:updated", [&](const Json&) { ++other; });
    c.on("never:pushed", [](const Json&) { FAIL(); });

    const auto pushAndCount = [&](int expectedOther) {
        server.control("/push", {{"event", "read:updated"}, {"data", {{"conversationId", "1"}}}});
        EXPECT_TRUE(spinUntil([&] { return other == expectedOther; }));
    };
    pushAndCount(1);
    EXPECT_EQ(keyed, 2);
    EXPECT_EQ(plain, 1);

    removeFirst();
    removeFirst();  // removes the second entry of the same handler
    removeFirst();  // nothing left to remove
    removePlain();
    removePlain();
    pushAndCount(2);
    EXPECT_EQ(keyed, 2);
    EXPECT_EQ(plain, 1);

    c.on("read:updated", onKeyed, &owner);
    c.off("read:updated", &owner);
    c.off("unknown:event", &owner);
    pushAndCount(3);
    EXPECT_EQ(keyed, 2);
}

TEST_F(GatewayTest, AThrowingHandlerIsLoggedAndTheOthersStillRun) {
    auto& c = connected(background());
    std::vector<int> ran;
    c.on("user:updated", [&](const Json&) { ran.push_back(1); });
    c.on("user:updated", [&](const Json& p) {
        ran.push_back(2);
        (void)p.at("missing");  // a malformed record
    });
    c.on("user:updated", [&](const Json&) { ran.push_back(3); });
    server.control("/push", {{"event", "user:updated"}, {"data", {{"id", "5"}}}});
    ASSERT_TRUE(spinUntil([&] { return ran.size() == 3; }));
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    const auto record = log.find("socket event handler threw: user:updated");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->level, talemo::logging::Level::severe);
    EXPECT_TRUE(c.connected());
}

TEST_F(GatewayTest, TheClientsOwnHandlerRunsBeforeSubscribers) {
    server.control("/features", {{"features", {"ping"}}});
    auto& c = make(background());
    bool readyWhenDelivered = false;
    c.on("gateway:ready",
         [&](const Json&) { readyWhenDelivered = c.ready() && c.features().contains("ping"); });
    c.connect(tokens->token);
    ASSERT_TRUE(spinUntil([&] { return c.ready(); }));
    EXPECT_TRUE(readyWhenDelivered);
}

TEST_F(GatewayTest, TypedSubscriptionsReadTheirRecordAndEndWithTheirObject) {
    auto& c = connected(background());
    std::vector<QString> names, ids;
    int raw = 0;
    auto byRecord = c.on<talemo::contracts::UserPayload>(
        "user:updated", [&](const talemo::contracts::UserPayload& u) { names.push_back(u.displayName); });
    // A reader of one's own: here the id alone.
    auto byReader = c.on<QString>(
        "user:updated", [](const Json& p) { return QString::fromStdString(p.at("id").get<std::string>()); },
        [&](const QString& id) { ids.push_back(id); });
    c.on("user:updated", [&](const Json&) { ++raw; });
    server.control("/push", {{"event", "user:updated"},
                             {"data", {{"id", "u1"}, {"username", "ann"}, {"displayName", "Ann"}}}});
    server.control("/push", {{"event", "user:updated"}, {"data", {{"username", "bob"}}}});  // no id, no name
    ASSERT_TRUE(spinUntil([&] { return raw == 2; }));
    EXPECT_EQ(names, std::vector<QString>{"Ann"});
    EXPECT_EQ(ids, std::vector<QString>{"u1"});
    EXPECT_EQ(log.matching("socket event unreadable: user:updated").size(), 2);

    // Ended subscriptions hear nothing more, also across a new socket.
    byRecord = {};
    byReader.end();
    c.connect(tokens->token);
    ASSERT_TRUE(spinUntil([&] { return c.connected(); }));
    server.control("/push", {{"event", "user:updated"},
                             {"data", {{"id", "u2"}, {"username", "cy"}, {"displayName", "Cy"}}}});
    ASSERT_TRUE(spinUntil([&] { return raw == 3; }));
    EXPECT_EQ(names.size(), 1u);
    EXPECT_EQ(ids.size(), 1u);
}
