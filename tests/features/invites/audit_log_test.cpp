// A server's audit log on a fake gateway: pages, the filters, stale answers and failed pages.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "core/state/provider_subscription.h"
#include "fake_gateway.h"
#include "features/invites/audit_log.h"
#include "manual_clock.h"
#include "run_task.h"

using namespace talemo;
using namespace talemo::invites;
using namespace std::chrono_literals;

namespace {

Json user(const char* id, const char* name) {
    return {{"id", id}, {"username", id}, {"displayName", name}};
}
Json page(std::vector<const char*> ids, const char* next = nullptr) {
    Json entries = Json::array();
    for (const char* id : ids)
        entries.push_back({{"id", id}, {"action", "invite_create"}, {"createdAt", "2027-01-01T10:00:00Z"}});
    Json p{{"entries", entries}};
    if (next) p["next"] = next;
    return p;
}

class AuditLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(fake),
            state::clockProvider.overrideWithValue(static_cast<state::Clock*>(&clock)),
        });
    }
    void TearDown() override {
        watch.close();
        state::drainMicrotasks();
        container->dispose();
    }
    ServerAuditLog& open() {
        watch = container->listen(serverAuditLogProvider(QStringLiteral("s1")),
                                  [](const ServerAuditState*, const ServerAuditState&) {});
        EXPECT_TRUE(test::spinUntil([&] { return state().loaded; }));
        return log();
    }
    ServerAuditLog& log() { return container->read(serverAuditLogProvider(QStringLiteral("s1")).notifier()); }
    ServerAuditState state() { return container->read(serverAuditLogProvider(QStringLiteral("s1"))); }
    QStringList ids() {
        QStringList out;
        for (const auto& e : state().entries) out.append(e.id);
        return out;
    }
    void settle() {
        test::spinUntil([&] { return fake->pending() == 0 && !state().loading; });
    }

    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container;
    state::ProviderSubscription watch;
};

}  // namespace

TEST_F(AuditLogTest, PagesAppendAndKeepTheirPeople) {
    Json first = page({"a", "b"}, "b");
    first["users"] = Json::array({user("u1", "Ann (users)")});
    first["actors"] = Json::array({user("u1", "Ann"), user("u2", "Vera")});
    fake->reply(QStringLiteral("audit:list"), first);
    fake->reply(QStringLiteral("audit:list"), page({"c"}));  // no "actors": the list stays
    ServerAuditLog& audit = open();
    EXPECT_EQ(state().users.at("u1").displayName, "Ann");  // the "actors" copy wins
    test::runTask(audit.loadMore());
    EXPECT_EQ(ids(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(state().actors.size(), 2u);
    EXPECT_FALSE(state().next);
    test::runTask(audit.loadMore());  // at the end: nothing sent
    const auto sent = fake->payloads(QStringLiteral("audit:list"));
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_FALSE(sent[0].contains("before"));
    EXPECT_EQ(sent[1]["before"], "b");
    EXPECT_EQ(sent[1]["serverId"], "s1");

    Json emptied = page({"d"});
    emptied["actors"] = Json::array();  // an empty list empties it
    fake->reply(QStringLiteral("audit:list"), emptied);
    test::runTask(audit.setActor(QString::fromLatin1(auditSystemActor)));
    EXPECT_EQ(fake->payloads(QStringLiteral("audit:list")).back()["actorId"], "system");
    EXPECT_TRUE(state().actors.empty());
    EXPECT_EQ(ids(), (QStringList{"d"}));
}

TEST_F(AuditLogTest, TheSameFilterAfterALoadSendsNothing) {
    fake->reply(QStringLiteral("audit:list"), page({"a"}), {.times = 0});
    ServerAuditLog& audit = open();
    test::runTask(audit.setGroup(QStringLiteral("invites")));
    EXPECT_EQ(fake->payloads(QStringLiteral("audit:list")).back()["group"], "invites");
    const auto before = fake->payloads(QStringLiteral("audit:list")).size();
    test::runTask(audit.setGroup(QStringLiteral("invites")));
    EXPECT_EQ(fake->payloads(QStringLiteral("audit:list")).size(), before);
    test::runTask(audit.reset());
    EXPECT_FALSE(fake->payloads(QStringLiteral("audit:list")).back().contains("group"));
}

TEST_F(AuditLogTest, OnlyTheLatestFilterIsApplied) {
    fake->reply(QStringLiteral("audit:list"), page({"a"}, "a"));
    ServerAuditLog& audit = open();
    // A further page is slow; the group changes meanwhile, then changes again while that page is slow too.
    fake->reply(QStringLiteral("audit:list"), page({"old"}), {.delay = 500ms});
    fake->reply(QStringLiteral("audit:list"), page({"roles"}), {.delay = 300ms});
    fake->reply(QStringLiteral("audit:list"), page({"members"}));
    state::spawn(audit.loadMore(), QStringLiteral("t"));
    state::spawn(audit.setGroup(QStringLiteral("roles")), QStringLiteral("t"));
    state::spawn(audit.setGroup(QStringLiteral("members")), QStringLiteral("t"));
    EXPECT_TRUE(test::spinUntil([&] { return state().loaded; }));
    clock.advance(600ms);
    settle();
    EXPECT_EQ(ids(), (QStringList{"members"}));
    EXPECT_EQ(state().group, "members");
}

TEST_F(AuditLogTest, AFailedPageKeepsItsCursor) {
    fake->reply(QStringLiteral("audit:list"), page({"a"}, "a"));
    fake->refuse(QStringLiteral("audit:list"), QStringLiteral("boom"));
    fake->reply(QStringLiteral("audit:list"), page({"b"}));
    ServerAuditLog& audit = open();
    test::runTask(audit.loadMore());
    EXPECT_TRUE(state().failed);
    EXPECT_EQ(ids(), (QStringList{"a"}));
    EXPECT_EQ(state().next, "a");
    test::runTask(audit.loadMore());
    const auto sent = fake->payloads(QStringLiteral("audit:list"));
    EXPECT_EQ(sent[1]["before"], "a");
    EXPECT_EQ(sent[2]["before"], "a");
    EXPECT_EQ(ids(), (QStringList{"a", "b"}));
    EXPECT_FALSE(state().failed);
}

TEST_F(AuditLogTest, AFailedFirstPageLeavesNothing) {
    fake->refuse(QStringLiteral("audit:list"), QStringLiteral("boom"));
    open();
    EXPECT_TRUE(state().failed);
    EXPECT_TRUE(state().entries.empty());
    EXPECT_FALSE(state().next);
    EXPECT_FALSE(state().loading);
}
