// Direct chat, self chat, safe and folder operations against the development gateway.
#include "core/contracts/social.gen.h"
#include "ops_test_support.h"

using namespace talemo::contracts;
using talemo::Json;
using namespace talemo::test;

namespace {

const Json kDm{{"conversationId", "c1"},
               {"user", {{"id", "u2"}, {"username", "bob"}, {"displayName", "Bob"}}}};
const Json kSettings{{"conversationId", "c1"}, {"archived", true}};
const Json kFolder{{"id", "f1"}, {"title", "Work"}, {"locked", true}};

}  // namespace

// The table of the area: payloads key by key, and results.
static std::vector<OpCase> directChatCases() {
    return std::vector<OpCase>{
        {"dms:list", [](const Areas& g) { return asJsonTask(g.directChats().listDms()); }, Json::object(),
         Json::array({kDm}), recordsOf<DmPayload>(Json::array({kDm}))},
        {"dms:unread",
         [](const Areas& g) { return asJsonTask(g.directChats().setDmUnread("c1", true)); },
         {{"conversationId", "c1"}, {"unread", true}},
         kSettings,
         recordOf<DmSettingsPayload>(kSettings)},
        {"dms:delete",
         [](const Areas& g) { return asJsonTask(g.directChats().deleteDm("c1", false)); },
         {{"conversationId", "c1"}, {"forBoth", false}},
         kSettings,
         recordOf<DmSettingsPayload>(kSettings)},
        {"dms:archive",
         [](const Areas& g) { return asJsonTask(g.directChats().setDmArchived("c1", true)); },
         {{"conversationId", "c1"}, {"archived", true}},
         kSettings,
         recordOf<DmSettingsPayload>(kSettings)},
        {"dms:pins:set",
         [](const Areas& g) {
             return asJsonTask(g.directChats().setDmPins({"c2", "c1"}));
         },
         {{"orderedConversationIds", {"c2", "c1"}}},
         {{"orderedConversationIds", {"c2", "c1"}}},
         {"c2", "c1"}},
        {"dms:pins:set",
         [](const Areas& g) { return asJsonTask(g.directChats().setDmPins({"c2"})); },
         {{"orderedConversationIds", Json::array({"c2"})}},
         Json::object(),
         Json::array()},
        {"dms:can-message",
         [](const Areas& g) { return asJsonTask(g.directChats().canMessageUser("u2")); },
         {{"userId", "u2"}},
         {{"allowed", true}},
         true},
        {"dms:can-message",
         [](const Areas& g) { return asJsonTask(g.directChats().canMessageUser("u2")); },
         {{"userId", "u2"}},
         {{"allowed", "true"}},
         false},
        {"dms:can-message",
         [](const Areas& g) { return asJsonTask(g.directChats().canMessageUser("u2")); },
         {{"userId", "u2"}},
         {{"allowed", 1}},
         false},
        {"dms:can-message",
         [](const Areas& g) { return asJsonTask(g.directChats().canMessageUser("u2")); },
         {{"userId", "u2"}},
         Json::object(),
         false},
        {"dms:folders:list", [](const Areas& g) { return asJsonTask(g.directChats().listDmFolders()); },
         Json::object(), Json::array({kFolder}), recordsOf<DmFolderPayload>(Json::array({kFolder}))},
        {"dms:folders:reorder",
         [](const Areas& g) {
             return asJsonTask(g.directChats().reorderDmFolders({"f2", "f1"}));
         },
         {{"orderedIds", {"f2", "f1"}}},
         {{"orderedIds", nullptr}},
         Json::array()},
        {"dms:folders:delete",
         [](const Areas& g) { return asJsonTask(g.directChats().deleteDmFolder("f1")); },
         {{"id", "f1"}},
         "whatever",
         nullptr},
        {"selfchats:rename",
         [](const Areas& g) { return asJsonTask(g.directChats().renameSelfChat("c1", "Notes")); },
         {{"conversationId", "c1"}, {"title", "Notes"}},
         kDm,
         recordOf<DmPayload>(kDm)},
        {"selfchats:delete",
         [](const Areas& g) { return asJsonTask(g.directChats().deleteSelfChat("c1")); },
         {{"conversationId", "c1"}},
         nullptr,
         nullptr},
        {"selfchats:pins:set",
         [](const Areas& g) { return asJsonTask(g.directChats().setSelfChatPins({"c1"})); },
         {{"orderedConversationIds", Json::array({"c1"})}},
         {{"orderedConversationIds", Json::array({"c1"})}},
         Json::array({"c1"})},
        {"safes:delete",
         [](const Areas& g) { return asJsonTask(g.directChats().deleteSafe("c1")); },
         {{"conversationId", "c1"}},
         Json::array(),
         nullptr},
        {"safes:pins:set",
         [](const Areas& g) { return asJsonTask(g.directChats().setSafePins({})); },
         {{"orderedConversationIds", Json::array()}},
         Json::object(),
         Json::array()},
    };
}

TEST_F(FakeOpsTest, DirectChatOperations) {
    runTable(connected(), directChatCases());
}

// The first rows over the real gateway.
TEST_F(OpsTest, DirectChatOperationsReachTheBackend) {
    runTable(connected(), firstRows(directChatCases()));
}

TEST_F(FakeOpsTest, FoldersAreSavedWithoutTheirLockAndWithEveryList) {
    auto& c = connected();
    const auto fresh =
        DmFolderPayload::fromJson({{"id", ""}, {"title", "New"}, {"includeFriends", true}, {"locked", true}});
    const auto stored = DmFolderPayload::fromJson({{"id", "f1"},
                                                   {"title", "Work"},
                                                   {"emoji", "💼"},
                                                   {"excludeRead", true},
                                                   {"pinnedIds", {"c1", "c2"}}});
    script("dms:folders:save", kFolder);
    EXPECT_EQ(runTask(c.directChats().saveDmFolder(fresh)).toJson(), recordOf<DmFolderPayload>(kFolder));
    EXPECT_EQ(lastRaw("dms:folders:save"), rawOf("dms:folders:save", {{"title", "New"},
                                                                      {"emoji", nullptr},
                                                                      {"includeFriends", true},
                                                                      {"includeOthers", false},
                                                                      {"excludeMuted", false},
                                                                      {"excludeRead", false},
                                                                      {"excludeArchived", false},
                                                                      {"includeIds", Json::array()},
                                                                      {"excludeIds", Json::array()},
                                                                      {"pinnedIds", Json::array()}}));
    script("dms:folders:save", kFolder);
    runTask(c.directChats().saveDmFolder(stored));
    EXPECT_EQ(lastRaw("dms:folders:save"), rawOf("dms:folders:save", {{"id", "f1"},
                                                                      {"title", "Work"},
                                                                      {"emoji", "💼"},
                                                                      {"includeFriends", false},
                                                                      {"includeOthers", false},
                                                                      {"excludeMuted", false},
                                                                      {"excludeRead", true},
                                                                      {"excludeArchived", false},
                                                                      {"includeIds", Json::array()},
                                                                      {"excludeIds", Json::array()},
                                                                      {"pinnedIds", {"c1", "c2"}}}));
}

TEST_F(FakeOpsTest, CreatedConversationsCarryFreshKeys) {
    auto& c = connected();
    for (int i = 0; i < 2; ++i) {
        script("dms:start", kDm);
        EXPECT_EQ(runTask(c.directChats().startDm("u2")).conversationId, "c1");
    }
    const Json starts = received("dms:start");
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_NE(starts[0]["payload"]["encKey"], starts[1]["payload"]["encKey"]);
    EXPECT_EQ(withKeyChecked(starts[0]).dump(), Json({{"userId", "u2"}, {"encKey", "K"}}).dump());

    script("selfchats:create", kDm);
    runTask(c.directChats().createSelfChat("Notes"));
    EXPECT_EQ(withKeyChecked(received("selfchats:create")[0]).dump(),
              Json({{"title", "Notes"}, {"encKey", "K"}}).dump());

    script("safes:create", kDm);
    runTask(c.directChats().createSafe("Vault", 3, 65536, "c2FsdA==", "sealed"));
    EXPECT_EQ(withKeyChecked(received("safes:create")[0]).dump(),
              Json({{"title", "Vault"},
                    {"kdf", {{"alg", "argon2id13"}, {"ops", 3}, {"mem", 65536}}},
                    {"salt", "c2FsdA=="},
                    {"check", "sealed"},
                    {"encKey", "K"}})
                  .dump());
}
