// The folder rules: which chats a folder holds, badges, when a folder may be saved, the list edits, the
// order of folders by ids and a folder's chats in display order.
#include <gtest/gtest.h>

#include "features/folders/folder_rules.h"
#include "features/folders/lists/folder_lists.h"

using namespace talemo;
using namespace talemo::folders;
using contracts::DmFolderPayload;
using contracts::DmPayload;

namespace {

DmPayload chat(const QString& id, const QString& peer) {
    DmPayload dm;
    dm.conversationId = id;
    dm.user.id = peer;
    dm.user.username = peer;
    return dm;
}

DmFolderPayload folder(const QString& id = QStringLiteral("f")) {
    DmFolderPayload f;
    f.id = id;
    f.title = QStringLiteral("Folder");
    return f;
}

DmFolderFacts facts() {
    DmFolderFacts f;
    f.friendIds = {QStringLiteral("friend")};
    f.muted = [](const QString& id) { return id == u"muted"; };
    f.hasUnread = [](const QString& id) { return id.startsWith(u"unread"); };
    f.ownUserId = QStringLiteral("me");
    return f;
}

QStringList idsOf(const std::vector<DmPayload>& list) {
    QStringList out;
    for (const auto& dm : list) out << dm.conversationId;
    return out;
}

}  // namespace

TEST(FolderRules, HoldsFollowsItsSteps) {
    struct Case {
        const char* name;
        std::function<void(DmFolderPayload&)> rules;
        DmPayload dm;
        std::optional<QString> openDm;
        bool held;
    };
    DmPayload friendChat = chat("c1", "friend");
    DmPayload otherChat = chat("c2", "other");
    DmPayload archived = chat("c3", "other");
    archived.archived = true;
    DmPayload mutedChat = chat("unread-m", "muted");
    DmPayload manual = chat("c4", "other");
    manual.manualUnread = true;
    const std::vector<Case> cases = {
        {"chat with oneself, even included", [](DmFolderPayload& f) { f.includeIds = {"self"}; },
         chat("self", "me"), std::nullopt, false},
        {"excluded beats included",
         [](DmFolderPayload& f) {
             f.includeIds = {"c1"};
             f.excludeIds = {"c1"};
             f.includeFriends = true;
         },
         friendChat, std::nullopt, false},
        {"included skips the filters",
         [](DmFolderPayload& f) {
             f.includeIds = {"c3"};
             f.excludeArchived = true;
             f.excludeRead = true;
         },
         archived, std::nullopt, true},
        {"archived left out",
         [](DmFolderPayload& f) {
             f.includeOthers = true;
             f.excludeArchived = true;
         },
         archived, std::nullopt, false},
        {"muted left out",
         [](DmFolderPayload& f) {
             f.includeOthers = true;
             f.excludeMuted = true;
         },
         mutedChat, std::nullopt, false},
        {"read left out",
         [](DmFolderPayload& f) {
             f.includeOthers = true;
             f.excludeRead = true;
         },
         otherChat, std::nullopt, false},
        {"the open chat stays while read",
         [](DmFolderPayload& f) {
             f.includeOthers = true;
             f.excludeRead = true;
         },
         otherChat, QStringLiteral("c2"), true},
        {"marked unread by hand",
         [](DmFolderPayload& f) {
             f.includeOthers = true;
             f.excludeRead = true;
         },
         manual, std::nullopt, true},
        {"friends only holds a friend", [](DmFolderPayload& f) { f.includeFriends = true; }, friendChat,
         std::nullopt, true},
        {"friends only skips others", [](DmFolderPayload& f) { f.includeFriends = true; }, otherChat,
         std::nullopt, false},
        {"others only skips friends", [](DmFolderPayload& f) { f.includeOthers = true; }, friendChat,
         std::nullopt, false},
    };
    for (const auto& c : cases) {
        DmFolderPayload f = folder();
        c.rules(f);
        DmFolderFacts fx = facts();
        fx.openDmId = c.openDm;
        EXPECT_EQ(folderHolds(f, c.dm, fx), c.held) << c.name;
    }
}

TEST(FolderRules, BadgesCountChatsAndGoQuietWhenAllAreMuted) {
    const DmFolderFacts fx = facts();
    DmPayload loud1 = chat("unread1", "a");
    DmPayload loud2 = chat("c", "b");
    loud2.manualUnread = true;
    DmPayload quiet = chat("unread2", "muted");
    const std::vector<DmPayload> mixed{loud1, loud2, quiet, quiet, quiet, chat("read", "x")};
    EXPECT_EQ(folderBadge(mixed, fx), (FolderBadge{2, false}));
    EXPECT_EQ(folderBadge({quiet, quiet, quiet}, fx), (FolderBadge{3, true}));
    EXPECT_EQ(folderBadge({chat("read", "x")}, fx), FolderBadge{});
    EXPECT_EQ((FolderBadge{3, true}).toString(), QStringLiteral("FolderBadge(3, quiet)"));
}

TEST(FolderRules, AllTabLeavesOutArchivedAndOwnChats) {
    DmPayload archived = chat("a", "x");
    archived.archived = true;
    const json::List<DmPayload> dms({chat("self", "me"), archived, chat("b", "y")});
    EXPECT_EQ(idsOf(allTabChats(dms, facts())), QStringList{"b"});
}

TEST(FolderRules, SavableNeedsATitleAndATypeRuleOrAChat) {
    DmFolderPayload blank = folder();
    blank.title = QStringLiteral("   ");
    blank.includeFriends = true;
    EXPECT_FALSE(folderSavable(blank));
    DmFolderPayload filtersOnly = folder();
    filtersOnly.excludeRead = true;
    filtersOnly.excludeIds = {"x"};
    EXPECT_FALSE(folderSavable(filtersOnly));
    DmFolderPayload oneChat = folder();
    oneChat.includeIds = {"x"};
    EXPECT_TRUE(folderSavable(oneChat));
}

TEST(FolderRules, EditsKeepTheListsConsistent) {
    DmFolderPayload f = folder();
    f.includeIds = {"a"};
    f.excludeIds = {"a", "b", "a"};
    f.pinnedIds = {"p", "q", "a"};
    const auto with = folderWithChat(f, "a");
    EXPECT_EQ(with.includeIds, (json::List<QString>{"a"}));
    EXPECT_EQ(with.excludeIds, (json::List<QString>{"b"}));
    const auto pinned = folderWithPin(f, "q");
    EXPECT_EQ(pinned.pinnedIds, (json::List<QString>{"q", "p", "a"}));
    EXPECT_EQ(pinned.includeIds, (json::List<QString>{"a", "q"}));
    const auto out = folderWithoutChat(f, "a", [](const DmFolderPayload&) { return true; });
    EXPECT_TRUE(out.includeIds.empty());
    EXPECT_EQ(out.pinnedIds, (json::List<QString>{"p", "q"}));
    EXPECT_EQ(out.excludeIds.back(), QStringLiteral("a"));
    const auto quietOut = folderWithoutChat(f, "a", [](const DmFolderPayload&) { return false; });
    EXPECT_EQ(quietOut.excludeIds, f.excludeIds);
    EXPECT_EQ(folderWithoutPin(f, "p").pinnedIds, (json::List<QString>{"q", "a"}));
}

TEST(FolderRules, FoldersInOrderSkipsUnknownAndRepeatedIds) {
    const json::List<DmFolderPayload> list({folder("a"), folder("b"), folder("c"), folder("d")});
    const auto ordered = foldersInOrder(list, {"c", "x", "c", "a"});
    QStringList ids;
    for (const auto& f : ordered) ids << f.id;
    EXPECT_EQ(ids, (QStringList{"c", "a", "b", "d"}));
}

TEST(FolderRules, FolderChatsUseTheFolderPinsOnly) {
    DmFolderPayload f = folder();
    f.includeOthers = true;
    f.pinnedIds = {"c3"};
    DmPayload mainPinned = chat("c1", "x");
    mainPinned.pinPosition = 0;
    DmPayload fresh = chat("c2", "y");
    fresh.lastMessageAt = QStringLiteral("2026-01-01T00:00:00Z");
    const json::List<DmPayload> dms({mainPinned, fresh, chat("c3", "z"), chat("self", "me")});
    const auto chats = folderChats(f, dms, facts(), nullptr);
    EXPECT_EQ(idsOf(chats), (QStringList{"c3", "c2", "c1"}));
    EXPECT_EQ(chats[0].pinPosition, 0);
    EXPECT_FALSE(chats[2].pinPosition);
}
