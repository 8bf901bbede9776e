// The rail layout controller on the fake gateway: events, optimistic edits and their rollback, and the
// open folders kept in the preferences.
#include "features/rail/rail_layout_controller.h"

#include <gtest/gtest.h>

#include "../friends/friends_test_support.h"
#include "core/i18n/i18n_data.h"
#include "core/i18n/translator.h"
#include "core/platform/preferences.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/servers/servers_controller.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::rail;
using talemo::Json;

namespace {

class MemoryPrefs : public platform::PrefsStore {
public:
    platform::PrefEntries readAll() override { return {entries.begin(), entries.end()}; }
    bool set(const QString& key, const platform::PrefValue& value) override {
        entries.insert_or_assign(key, value);
        ++writes;
        return true;
    }
    bool remove(const QString& key) override { return entries.erase(key) > 0; }
    std::map<QString, platform::PrefValue> entries;
    int writes = 0;
};

Json layoutJson(Json items) {
    return Json{{"items", std::move(items)}};
}

class RailLayoutTest : public ::testing::Test, public test::ContainerFixture {
protected:
    RailLayoutTest()
        : test::ContainerFixture(
              {railPreferencesProvider.overrideWith([this](state::Ref&) { return prefsFront(); })}) {}
    platform::Preferences* prefsFront() { return prefs.get(); }
    void SetUp() override {
        subscriptions.push_back(container->listen(railLayoutControllerProvider, [](auto*, auto&) {}));
        servers::ServersState joined;
        std::vector<contracts::ServerPayload> list;
        for (const char* id : {"a", "b", "c"}) {
            contracts::ServerPayload server;
            server.id = QString::fromLatin1(id);
            server.name = server.id.toUpper();
            list.push_back(server);
        }
        joined.servers = json::List<contracts::ServerPayload>(std::move(list));
        container->read(servers::serversControllerProvider.notifier()).setState(joined);
    }
    RailLayoutController& rail() { return container->read(railLayoutControllerProvider.notifier()); }
    QStringList flat() { return railFlatOrder(container->read(railLayoutControllerProvider).items); }
    void push(const char* event, Json payload) { fake->push(QString::fromLatin1(event), payload); }

    std::shared_ptr<MemoryPrefs> store = std::make_shared<MemoryPrefs>();
    std::unique_ptr<platform::Preferences> prefs = std::make_unique<platform::Preferences>(store);
};

const QStringList kJoined{"a", "b", "c"};

}  // namespace

TEST_F(RailLayoutTest, EntriesArePlainServersUntilALayoutArrives) {
    EXPECT_EQ(container->read(railEntriesProvider).size(), 3U);
    EXPECT_FALSE(container->read(railFoldersSupportedProvider));
    push("servers:layout:updated",
         layoutJson(
             Json::array({{{"folder", {{"id", "F"}, {"serverIds", Json::array({"c", "gone", "a"})}}}}})));
    const auto entries = container->read(railEntriesProvider);
    ASSERT_EQ(entries.size(), 2U);
    const auto& folder = std::get<RailFolderEntry>(entries[0]);
    EXPECT_EQ(folder.servers.size(), 2U);
    EXPECT_EQ(folder.servers[0].id, QStringLiteral("c"));
    EXPECT_EQ(std::get<RailServerEntry>(entries[1]).key(), QStringLiteral("s:b"));
    EXPECT_TRUE(container->read(railFolderEntryProvider(QStringLiteral("F"))).has_value());
    EXPECT_TRUE(container->read(railFoldersSupportedProvider));
}

TEST_F(RailLayoutTest, EditsShowAtOnceAndARefusalGoesBackAndReloads) {
    push("servers:layout:updated", layoutJson(Json::array({{{"serverId", "a"}}, {{"serverId", "b"}}})));
    fake->refuse(QStringLiteral("servers:layout:set"), QStringLiteral("no"), {.delay = 10ms});
    fake->reply(QStringLiteral("servers:layout:get"),
                layoutJson(Json::array({{{"serverId", "b"}}, {{"serverId", "a"}}, {{"serverId", "c"}}})));
    auto task = rail().edit(kJoined, [](RailLayout l) {
        return railWithServerMoved(l, "c", RailDropBeside{"s:a", false});
    });
    EXPECT_EQ(flat(), (QStringList{"c", "a", "b"}));
    // An event while the edit waits does not replace it on screen.
    push("servers:layout:updated", layoutJson(Json::array({{{"serverId", "a"}}})));
    EXPECT_EQ(flat(), (QStringList{"c", "a", "b"}));
    clock.advance(10ms);
    EXPECT_THROW(test::runTask(std::move(task)), net::GatewayException);
    ASSERT_TRUE(test::spinUntil([&] { return flat() == QStringList{"b", "a", "c"}; }));
    EXPECT_TRUE(log.contains(QStringLiteral("railLayout set.error: ")));

    // A change that gives the same layout sends nothing.
    test::runTask(rail().edit(kJoined, [](RailLayout l) { return l; }));
    EXPECT_EQ(fake->payloads(QStringLiteral("servers:layout:set")).size(), 1U);

    fake->reply(QStringLiteral("servers:layout:set"),
                layoutJson(Json::array({{{"folder", {{"id", "F1"}, {"serverIds", Json::array({"a", "b"})}}}},
                                        {{"serverId", "c"}}})));
    test::runTask(rail().edit(
        kJoined, [](RailLayout l) { return railWithServerMoved(l, "a", RailDropOnServer{"b"}); }));
    const Json sent = fake->payloads(QStringLiteral("servers:layout:set")).back();
    EXPECT_FALSE(sent["items"][0]["folder"].contains("id") && sent["items"][0]["folder"]["id"] != "");
    EXPECT_EQ(railFolderKey(*container->read(railLayoutControllerProvider).items[0].folder),
              QStringLiteral("F1"));
}

TEST_F(RailLayoutTest, OpenFoldersAreStoredSortedPerUserAndPrunedAfterTheFolderLeaves) {
    const QString mine = QString::fromLatin1(kRailFoldersOpenKey) + QStringLiteral(".me");
    const QString theirs = QString::fromLatin1(kRailFoldersOpenKey) + QStringLiteral(".other");
    prefs->setTextList(mine, {"F2"});
    prefs->setTextList(theirs, {"F2", "F7"});
    prefs = std::make_unique<platform::Preferences>(store);
    container->read(accounts::authControllerProvider.notifier())
        .setState({.user = accounts::AuthUser{QStringLiteral("me")}});
    subscriptions.push_back(container->listen(railFoldersOpenProvider, [](auto*, auto&) {}));
    auto& open = container->read(railFoldersOpenProvider.notifier());
    open.toggle(QStringLiteral("F1"));
    open.toggle(QStringLiteral("new:a"));
    open.toggle(QString());
    EXPECT_EQ(container->read(railFoldersOpenProvider), (QSet<QString>{"F1", "F2"}));
    push("servers:layout:updated",
         layoutJson(Json::array({{{"folder", {{"id", "F1"}, {"serverIds", Json::array({"a"})}}}}})));
    EXPECT_EQ(container->read(railFoldersOpenProvider), QSet<QString>{"F1"});
    EXPECT_EQ(prefs->textList(mine), QStringList{"F1"});
    // My prune leaves the other account's folders open.
    EXPECT_EQ(prefs->textList(theirs), (QStringList{"F2", "F7"}));
    open.toggle(QStringLiteral("F1"));
    EXPECT_TRUE(container->read(railFoldersOpenProvider).isEmpty());
}

TEST_F(RailLayoutTest, TheSharedOpenListOfOlderVersionsSeedsAUsersOwn) {
    prefs->setTextList(QString::fromLatin1(kRailFoldersOpenKey), {"F3"});
    container->read(accounts::authControllerProvider.notifier())
        .setState({.user = accounts::AuthUser{QStringLiteral("me")}});
    subscriptions.push_back(container->listen(railFoldersOpenProvider, [](auto*, auto&) {}));
    EXPECT_EQ(container->read(railFoldersOpenProvider), QSet<QString>{"F3"});
}

TEST(OpenFoldersTable, RestoreMergesAndPruneKeepsLiveFolders) {
    EXPECT_EQ(openFoldersRestored({"F2", "F1"}, {"F3"}), (QSet<QString>{"F1", "F2", "F3"}));
    EXPECT_EQ(openFoldersRestored({}, {}), QSet<QString>{});
    EXPECT_EQ(openFoldersPruned({"F1", "F2"}, {"F1", "F2", "F3"}), std::nullopt);
    EXPECT_EQ(openFoldersPruned({"F1", "F2"}, {"F2"}), QSet<QString>{"F2"});
    EXPECT_EQ(openFoldersPruned({"F1"}, {}), QSet<QString>{});
}

TEST_F(RailLayoutTest, FoldersWithoutANameAreNamedAfterTheirServers) {
    const auto data = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    RailFolderEntry entry;
    for (const char* name : {"Alpha", "Beta", "Gamma", "Delta"}) {
        contracts::ServerPayload server;
        server.id = QString::fromLatin1(name);
        server.name = server.id;
        entry.servers.push_back(server);
    }
    entry.folder.name = QStringLiteral("  ");
    EXPECT_EQ(railFolderTitle(entry, i18n::Translator(data, QStringLiteral("en"))),
              QStringLiteral("Alpha, Beta and 2 more"));
    EXPECT_EQ(railFolderTitle(entry, i18n::Translator(data, QStringLiteral("ru"))),
              QStringLiteral("Alpha, Beta и ещё 2"));
    entry.servers.resize(2);
    EXPECT_EQ(railFolderServers(entry, i18n::Translator(data, QStringLiteral("en"))),
              QStringLiteral("Alpha, Beta"));
    entry.folder.name = QStringLiteral(" Games ");
    EXPECT_EQ(railFolderTitle(entry, i18n::Translator(data, QStringLiteral("en"))), QStringLiteral("Games"));
}
