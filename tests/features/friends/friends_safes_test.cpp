// The friends controller filled from the ready snapshot, and safes created and deleted: the key kept with
// the new safe, the data forgotten only once the server agreed, and a refused delete bringing the safe back.
#include <gtest/gtest.h>

#include "core/contracts/bootstrap.gen.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/conversations/data/composer_drafts.h"
#include "features/friends/friends_controller.h"
#include "features/safes/safe_key_store.h"
#include "features/safes/safe_keyring.h"
#include "features/safes/safes_controller.h"
#include "friends_test_support.h"
#include "memory_safe_keys.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::friends;
using namespace talemo::safes;
using talemo::Json;
using test::dmJson;
using test::userJson;

namespace {

const QByteArray kKey(32, 'k');

Json safeJson(const char* id, const char* title) {
    return dmJson(QString::fromLatin1(id), QStringLiteral("me"), {{"kind", "safe"}, {"title", title}});
}

class FriendsSafesTest : public ::testing::Test, public test::ContainerFixture {
protected:
    FriendsSafesTest()
        : test::ContainerFixture(
              {safes::safeKeyStoreProvider.overrideWith(
                   [this](state::Ref&) { return std::static_pointer_cast<safes::SafeKeyStore>(keys); }),
               safes::safeKeyAccountsProvider.overrideWithValue([] { return QStringList{}; })}) {}
    void SetUp() override {
        subscriptions.push_back(container->listen(friendsControllerProvider, [](auto*, auto&) {}));
    }
    FriendsController& friends() { return container->read(friendsControllerProvider.notifier()); }
    SafesController& safes() { return container->read(safesProvider.notifier()); }
    FriendsState now() { return container->read(friendsControllerProvider); }
    QStringList safeIds() {
        QStringList out;
        for (const auto& s : now().safes) out << s.conversationId;
        return out;
    }
    void hand(const Json& snapshot) {
        auto ready =
            std::make_shared<const contracts::ReadySnapshot>(contracts::ReadySnapshot::fromJson(snapshot));
        container->read(bootstrap::bootstrapControllerProvider.notifier())
            .setState({.phase = bootstrap::BootstrapPhase::ready, .epoch = 1, .snapshot = ready});
    }
    void seedSafes() {
        hand({{"me", userJson("me")},
              {"privacy", Json::object()},
              {"serverTs", 1},
              {"dms", Json::array({safeJson("s1", "One"), safeJson("s2", "Two"), safeJson("s3", "Three")})}});
    }
    safes::SafeKeys keyring() { return container->read(safes::safeKeyringProvider); }
    // The keys removed from the store, as "user safe".
    QStringList forgotten() const {
        QStringList out;
        for (const QString& call : keys->calls) {
            if (call.startsWith(QStringLiteral("remove "))) out << call.mid(7);
        }
        return out;
    }
    std::shared_ptr<test::RecordingSafeKeyStore> keys = std::make_shared<test::RecordingSafeKeyStore>();
};

}  // namespace

TEST_F(FriendsSafesTest, TheReadySnapshotFillsFriendsRequestsChatsAndSafesWithoutLoading) {
    hand({{"me", userJson("me")},
          {"privacy", Json::object()},
          {"serverTs", 1},
          {"friends", Json::array({userJson("u1"), userJson("u2")})},
          {"pending", Json::array({{{"id", "r1"},
                                    {"createdAt", "2026-01-01T00:00:00Z"},
                                    {"from", userJson("u3")},
                                    {"to", userJson("me")}}})},
          {"dms", Json::array({dmJson("c1", "u1"), safeJson("s1", "Vault"), dmJson("c2", "u2")})}});
    const auto s = now();
    ASSERT_EQ(s.friends.size(), 2u);
    EXPECT_EQ(s.friends[1].id, QStringLiteral("u2"));
    ASSERT_EQ(s.pending.size(), 1u);
    EXPECT_EQ(s.pending[0].from.id, QStringLiteral("u3"));
    ASSERT_EQ(s.dms.size(), 2u);
    EXPECT_EQ(s.dms[0].conversationId, QStringLiteral("c1"));
    EXPECT_EQ(s.dms[1].conversationId, QStringLiteral("c2"));
    EXPECT_EQ(safeIds(), (QStringList{"s1"}));
    EXPECT_FALSE(s.loading);
    EXPECT_EQ(s.dmsLoads, 1);
    EXPECT_TRUE(fake->received().empty());  // nothing was fetched
}

TEST_F(FriendsSafesTest, ACreatedSafeKeepsItsKeyAndShowsFirst) {
    seedSafes();
    fake->reply(QStringLiteral("safes:create"), safeJson("s9", "New"));
    const auto safe = test::runTask(
        safes().createSafe(QStringLiteral("New"),
                           {.kdf = {.ops = 3, .mem = 65536, .salt = "salt"}, .check = "chk", .key = kKey}));
    EXPECT_EQ(safe.conversationId, QStringLiteral("s9"));
    const Json sent = fake->payloads(QStringLiteral("safes:create")).front();
    EXPECT_EQ(sent["title"], "New");
    EXPECT_EQ(sent["kdf"]["ops"], 3);
    EXPECT_EQ(sent["kdf"]["mem"], 65536);
    EXPECT_EQ(sent["salt"], "c2FsdA==");
    EXPECT_EQ(keyring().keys, (QMap<QString, QByteArray>{{"s9", kKey}}));
    EXPECT_EQ(keys->stored["me"], (QMap<QString, QByteArray>{{"s9", kKey}}));
    EXPECT_EQ(safeIds(), (QStringList{"s9", "s1", "s2", "s3"}));

    fake->refuse(QStringLiteral("safes:create"), QStringLiteral("safe_limit"));
    EXPECT_THROW(test::runTask(safes().createSafe(QStringLiteral("X"), {})), net::GatewayException);
    EXPECT_EQ(keyring().keys.size(), 1);
    EXPECT_EQ(safeIds(), (QStringList{"s9", "s1", "s2", "s3"}));
}

// What is typed in a safe stays in memory: its drafts are never stored on the device, a chat's are.
TEST_F(FriendsSafesTest, DraftsOfSafesStayOffTheDevice) {
    seedSafes();
    auto& drafts = container->read(conversations::composerDraftsProvider.notifier());
    drafts.stash(QStringLiteral("s1"), {.text = QStringLiteral("a secret")});
    drafts.stash(QStringLiteral("dm-plain"), {.text = QStringLiteral("an open word")});
    EXPECT_FALSE(drafts.onDevice(QStringLiteral("s1")).has_value());
    EXPECT_TRUE(drafts.onDevice(QStringLiteral("dm-plain")).has_value());
}

TEST_F(FriendsSafesTest, ADeletedSafeIsForgottenOnlyOnceTheServerAgreed) {
    seedSafes();
    fake->reply(QStringLiteral("safes:delete"), Json::object(), {.delay = 10ms});
    auto task = safes().deleteSafe(QStringLiteral("s2"));
    EXPECT_EQ(safeIds(), (QStringList{"s1", "s3"}));
    // The server's own event for this delete changes nothing while it runs.
    fake->push(QStringLiteral("safes:deleted"), {{"conversationId", "s2"}});
    EXPECT_TRUE(data->forgotten.empty());
    EXPECT_TRUE(forgotten().isEmpty());
    clock.advance(10ms);
    test::runTask(std::move(task));
    EXPECT_EQ(data->forgotten, (std::vector<std::pair<QString, bool>>{{"s2", true}}));
    EXPECT_EQ(forgotten(), (QStringList{"me s2"}));
    EXPECT_EQ(safeIds(), (QStringList{"s1", "s3"}));
}

TEST_F(FriendsSafesTest, ARefusedDeleteBringsTheSafeBackAndKeepsWhatArrivedMeanwhile) {
    seedSafes();
    fake->refuse(QStringLiteral("safes:delete"), QStringLiteral("no"), {.delay = 10ms});
    auto task = safes().deleteSafe(QStringLiteral("s2"));
    fake->push(QStringLiteral("safes:upserted"), safeJson("s4", "Four"));
    fake->push(QStringLiteral("safes:deleted"), {{"conversationId", "s3"}});
    clock.advance(10ms);
    EXPECT_THROW(test::runTask(std::move(task)), net::GatewayException);
    EXPECT_EQ(safeIds(), (QStringList{"s4", "s2", "s1"}));
    EXPECT_EQ(data->forgotten, (std::vector<std::pair<QString, bool>>{{"s3", true}}));
    EXPECT_EQ(forgotten(), (QStringList{"me s3"}));
}

// One set of conversations being deleted serves the safes and the direct chats: while a safe's delete runs,
// a settings push for it does not make the direct chats ask for their list to take it in as a chat.
TEST_F(FriendsSafesTest, ASafeBeingDeletedIsNotTakenInAsADirectChatByASettingsPush) {
    seedSafes();
    fake->reply(QStringLiteral("safes:delete"), Json::object(), {.delay = 10ms});
    auto task = safes().deleteSafe(QStringLiteral("s2"));
    const auto asked = [this] {
        std::size_t calls = 0;
        for (const auto& r : fake->received())
            if (r.acked) ++calls;
        return calls;
    };
    const std::size_t before = asked();
    fake->push(QStringLiteral("dms:settings:updated"), {{"conversationId", "s2"}});
    state::drainMicrotasks();
    EXPECT_EQ(asked(), before) << "the direct chats asked again for a safe being deleted";
    clock.advance(10ms);
    test::runTask(std::move(task));
    EXPECT_EQ(safeIds(), (QStringList{"s1", "s3"}));
    // A conversation nobody deletes is asked for, as the direct chats do.
    const std::size_t after = asked();
    fake->push(QStringLiteral("dms:settings:updated"), {{"conversationId", "s9"}});
    state::drainMicrotasks();
    EXPECT_GT(asked(), after);
}

// The list as shown follows pins and freshness without reordering the controller's own list, and one safe
// is found by id for as long as it is listed.
TEST_F(FriendsSafesTest, TheShownListIsOrderedAndOneSafeIsFoundById) {
    auto fresh = [](const char* id, const char* title, const char* at) {
        Json safe = safeJson(id, title);
        safe["lastMessageAt"] = at;
        return safe;
    };
    hand({{"me", userJson("me")},
          {"privacy", Json::object()},
          {"serverTs", 1},
          {"dms", Json::array({fresh("s1", "One", "2026-01-01T00:00:00Z"),
                               fresh("s2", "Two", "2026-03-01T00:00:00Z"),
                               fresh("s3", "Three", "2026-02-01T00:00:00Z")})}});
    auto shown = [this] {
        QStringList out;
        for (const auto& s : container->read(safesListProvider)) out << s.conversationId;
        return out;
    };
    EXPECT_EQ(shown(), (QStringList{"s2", "s3", "s1"}));
    fake->push(QStringLiteral("safes:pins:updated"), {{"orderedConversationIds", Json::array({"s1"})}});
    EXPECT_EQ(shown(), (QStringList{"s1", "s2", "s3"}));
    EXPECT_EQ(safeIds(), (QStringList{"s1", "s2", "s3"}));

    ASSERT_TRUE(container->read(safeOfProvider(QStringLiteral("s3"))).has_value());
    EXPECT_EQ(container->read(safeOfProvider(QStringLiteral("s3")))->title, QStringLiteral("Three"));
    EXPECT_FALSE(container->read(safeOfProvider(QStringLiteral("s7"))).has_value());
    fake->push(QStringLiteral("safes:deleted"), {{"conversationId", "s3"}});
    EXPECT_FALSE(container->read(safeOfProvider(QStringLiteral("s3"))).has_value());
    EXPECT_EQ(shown(), (QStringList{"s1", "s2"}));
}
