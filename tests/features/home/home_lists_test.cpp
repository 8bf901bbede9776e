// The order and grouping of the home sidebar's lists, the marks of its rows and the entries of a chat's
// context menu.
#include <gtest/gtest.h>

#include <QStringList>

#include "core/i18n/translator.h"
#include "features/home/dm_row_menu.h"
#include "features/home/home_lists.h"
#include "features/home/home_rows.h"
#include "features/home/now_block.h"
#include "features/voice/ui_state/voice_ui_state.h"

using namespace talemo;
using contracts::DmPayload;
using contracts::UserPayload;

namespace {

const QString kMe = QStringLiteral("me");

UserPayload user(const QString& id, const QString& name = {}, bool system = false) {
    UserPayload u;
    u.id = id;
    u.username = name.isEmpty() ? id : name;
    u.displayName = u.username.toUpper();
    u.system = system;
    return u;
}

// "a" a chat, "a*" pinned, "!a" with the service account, "@a" a notes-to-self chat.
DmPayload chat(QString code) {
    DmPayload dm;
    const bool system = code.startsWith(u'!');
    const bool self = code.startsWith(u'@');
    if (system || self) code.remove(0, 1);
    if (code.endsWith(u'*')) {
        code.chop(1);
        dm.pinPosition = 0;
    }
    dm.conversationId = QStringLiteral("dm-") + code;
    dm.user = self ? user(kMe) : user(code, code, system);
    return dm;
}

std::vector<DmPayload> chats(const QStringList& specs) {
    std::vector<DmPayload> out;
    for (const QString& s : specs) out.push_back(chat(s));
    return out;
}

QStringList names(const std::vector<DmPayload>& list) {
    QStringList out;
    for (const DmPayload& dm : list) out.append(dm.conversationId.mid(3));
    return out;
}

struct GroupCase {
    const char* name;
    QStringList ordered;
    QStringList leading, pinned, rest;
};

}  // namespace

TEST(HomeListsTest, ChatsAreCutIntoServiceChatsPinnedGroupAndRest) {
    const GroupCase cases[] = {
        {"no pins", {"a", "b"}, {}, {}, {"a", "b"}},
        {"pins lead", {"a*", "b*", "c"}, {}, {"a", "b"}, {"c"}},
        // The service chat sorts first: the pinned group starts after it.
        {"service chat first", {"!talemo", "a*", "b*", "c"}, {"talemo"}, {"a", "b"}, {"c"}},
        {"service chat alone", {"!talemo"}, {"talemo"}, {}, {}},
        // A chat without a pin ends the group; later pins are listed among the rest.
        {"pin after an unpinned chat", {"a*", "b", "c*"}, {}, {"a"}, {"b", "c"}},
        {"first unpinned", {"b", "a*"}, {}, {}, {"b", "a"}},
        {"own notes dropped", {"@notes", "a*", "b"}, {}, {"a"}, {"b"}},
    };
    for (const GroupCase& c : cases) {
        home::ChatsSideInput in;
        in.ordered = chats(c.ordered);
        in.selfId = kMe;
        const auto side = home::chatsSide(in);
        EXPECT_EQ(names(side.leading), c.leading) << c.name;
        EXPECT_EQ(names(side.pinned), c.pinned) << c.name;
        EXPECT_EQ(names(side.rest), c.rest) << c.name;
    }
}

TEST(HomeListsTest, SearchCoversArchivedChatsAndFriendsWithoutAChat) {
    home::ChatsSideInput in;
    in.ordered = chats({"!talemo", "carl*", "bob", "@notes"});
    in.archived = chats({"carol"});
    in.selfId = kMe;
    in.friends = json::List<UserPayload>({user("bob"), user("cass"), user("dan")});
    in.allDms = json::List<DmPayload>(chats({"!talemo", "carl*", "bob", "carol", "@notes"}));
    in.nicknames = preferences::NicknameMap().with(QStringLiteral("dan"), QStringLiteral("Cactus"));
    in.folderId = QStringLiteral("folder");  // a search ignores the folder
    in.query = home::searchQuery(QStringLiteral("  CA "));
    const auto side = home::chatsSide(in);
    EXPECT_TRUE(side.searching);
    EXPECT_FALSE(side.folderId);
    EXPECT_TRUE(side.leading.empty());
    EXPECT_TRUE(side.pinned.empty());  // no pinned group while searching
    EXPECT_EQ(names(side.rest), (QStringList{"carl", "carol"}));
    EXPECT_FALSE(side.archiveRow);
    ASSERT_EQ(side.friendResults.size(), 2U);  // cass by name, dan by nickname; bob has a chat
    EXPECT_EQ(side.friendResults[0].id, QStringLiteral("cass"));
    EXPECT_EQ(side.friendResults[1].id, QStringLiteral("dan"));
    EXPECT_FALSE(side.searchEmpty);

    in.query = home::searchQuery(QStringLiteral("CARL"));  // display names are not searched
    in.ordered = chats({"x"});
    in.ordered[0].user.displayName = QStringLiteral("carl");
    in.archived = {};
    in.friends = {};
    EXPECT_TRUE(home::chatsSide(in).searchEmpty);
}

TEST(HomeListsTest, ArchiveRowAndFolders) {
    home::ChatsSideInput in;
    in.ordered = chats({"a"});
    in.archived = chats({"z"});
    auto side = home::chatsSide(in);
    EXPECT_TRUE(side.archiveRow);
    EXPECT_EQ(side.archivedCount, 1);
    EXPECT_TRUE(side.archivedShown.empty());
    in.archiveOpen = true;
    EXPECT_EQ(names(home::chatsSide(in).archivedShown), QStringList{"z"});

    // A folder lists its chats as given, with its own pins as the pinned group and no archive row.
    in.folderId = QStringLiteral("f");
    in.folderChats = chats({"!talemo", "b*", "@notes", "c"});
    side = home::chatsSide(in);
    EXPECT_EQ(names(side.leading), QStringList{"talemo"});
    EXPECT_EQ(names(side.pinned), QStringList{"b"});
    EXPECT_EQ(names(side.rest), (QStringList{"notes", "c"}));
    EXPECT_FALSE(side.archiveRow);
    EXPECT_FALSE(side.folderEmpty);
    in.folderChats = {};
    EXPECT_TRUE(home::chatsSide(in).folderEmpty);
}

TEST(HomeListsTest, FavoritesStartWithTheDefaultChatOrItsStarter) {
    auto titled = [](const QString& code, const QString& title) {
        DmPayload dm = chat(QStringLiteral("@") + code);
        dm.title = title;
        return dm;
    };
    auto nameOf = [](const DmPayload& dm) { return dm.title.value_or(QStringLiteral("Favorites")); };
    const json::List<DmPayload> named({titled("w*", "Work"), titled("h", "Home"), titled("t*", "Trips")});
    auto side = home::favoritesSide(named, {}, true, QStringLiteral("Favorites"), nameOf);
    EXPECT_TRUE(side.starter);
    EXPECT_EQ(names(side.pinned), QStringList{"w"});
    EXPECT_EQ(names(side.rest), (QStringList{"h", "t"}));
    EXPECT_TRUE(side.newRow);

    json::List<DmPayload> withDefault({chat("@default*"), titled("w", "Work")});
    side = home::favoritesSide(withDefault, {}, true, QStringLiteral("Favorites"), nameOf);
    EXPECT_FALSE(side.starter);
    ASSERT_TRUE(side.defaultChat);
    EXPECT_EQ(side.defaultChat->conversationId, QStringLiteral("dm-default"));

    side = home::favoritesSide(withDefault, QStringLiteral("wor"), true, QStringLiteral("Favorites"), nameOf);
    EXPECT_FALSE(side.defaultChat);
    EXPECT_EQ(names(side.rest), QStringList{"w"});
    EXPECT_FALSE(side.newRow);
    side = home::favoritesSide(withDefault, QStringLiteral("nothing"), true, QStringLiteral("Favorites"),
                               nameOf);
    EXPECT_TRUE(side.searchEmpty);
    side = home::favoritesSide(named, QStringLiteral("fav"), true, QStringLiteral("Favorites"), nameOf);
    EXPECT_TRUE(side.starter);
    EXPECT_FALSE(side.searchEmpty);
}

TEST(HomeListsTest, RowMarksRankCountOverHandMarkFailureAndPin) {
    struct Case {
        const char* name;
        QString code;
        bool manualUnread;
        bool selected;
        int unread;
        bool failed;
        home::HomeChatMark mark;
    };
    using M = home::HomeChatMark;
    const Case cases[] = {
        {"count wins", "a*", true, false, 3, true, M::count},
        {"selected counts as read", "a*", true, true, 3, false, M::pinned},
        {"hand mark", "a", true, false, 0, true, M::manualUnread},
        {"failed", "a*", false, false, 0, true, M::failed},
        {"pinned", "a*", false, false, 0, false, M::pinned},
        {"service chat shows the pin", "!talemo", false, false, 0, false, M::pinned},
        {"default notes chat shows the pin", "@notes", true, false, 4, false, M::pinned},
        {"nothing", "a", false, false, 0, false, M::none},
    };
    for (const Case& c : cases) {
        DmPayload dm = chat(c.code);
        dm.manualUnread = c.manualUnread;
        home::HomeChatRowInputs in;
        in.ownId = kMe;
        in.selected = c.selected;
        in.unread = c.unread;
        in.failed = c.failed;
        const bool self = dm.user.id == kMe;
        EXPECT_EQ(home::homeChatMark(dm, in, self, self), c.mark) << c.name;
    }
}

TEST(HomeListsTest, RowPreviewIsTheLastMessageFlattened) {
    const i18n::Translator tr;
    DmPayload dm = chat("bob");
    dm.lastMessage = QStringLiteral("**see** `this`\n- item\n\n> quoted");
    home::HomeChatRowInputs in;
    in.ownId = kMe;
    EXPECT_EQ(std::get<friends::DmPreviewMessage>(home::homeChatRowData(dm, in, tr).preview).text,
              QStringLiteral("see this \u2022 item quoted"));
}

TEST(HomeListsTest, ADraftShowsAsTextWithNoWireToken) {
    const i18n::Translator tr;
    DmPayload dm = chat("bob");
    home::HomeChatRowInputs in;
    in.ownId = kMe;
    in.draft = QStringLiteral("<:910002:png> **see** <@42>");
    const auto d = home::homeChatRowData(dm, in, tr);
    ASSERT_TRUE(std::holds_alternative<friends::DmPreviewDraft>(d.preview));
    const QString text = std::get<friends::DmPreviewDraft>(d.preview).text;
    EXPECT_FALSE(text.contains(QLatin1Char('<'))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("see @unknown"))) << text.toStdString();
}

TEST(HomeListsTest, RowShowsTicksOnlyForOwnLastMessageAndNotWhileSending) {
    const i18n::Translator tr;
    DmPayload dm = chat("bob");
    dm.lastMessage = QStringLiteral("hi\nthere");
    dm.lastMessageId = QStringLiteral("10");
    dm.lastMessageAuthorId = kMe;
    dm.peerLastReadId = QStringLiteral("9");
    home::HomeChatRowInputs in;
    in.ownId = kMe;
    auto d = home::homeChatRowData(dm, in, tr);
    EXPECT_EQ(d.ticks, std::optional<bool>(false));
    EXPECT_EQ(std::get<friends::DmPreviewMessage>(d.preview).text, QStringLiteral("hi there"));
    dm.peerLastReadId = QStringLiteral("10");
    EXPECT_EQ(home::homeChatRowData(dm, in, tr).ticks, std::optional<bool>(true));
    in.sending = true;
    d = home::homeChatRowData(dm, in, tr);
    EXPECT_FALSE(d.ticks);
    EXPECT_TRUE(d.sending);
    in.sending = false;
    dm.lastMessageAuthorId = QStringLiteral("bob");
    EXPECT_FALSE(home::homeChatRowData(dm, in, tr).ticks);
    // An unread chat shows its last message, not the draft; the open one shows the draft.
    in.draft = QStringLiteral("later");
    in.unread = 2;
    EXPECT_TRUE(std::holds_alternative<friends::DmPreviewMessage>(home::homeChatRowData(dm, in, tr).preview));
    in.selected = true;
    EXPECT_TRUE(std::holds_alternative<friends::DmPreviewDraft>(home::homeChatRowData(dm, in, tr).preview));
    // The service account is named by the product, whatever its user name.
    EXPECT_EQ(home::homeChatRowData(chat("!svc"), in, tr).name, QStringLiteral("talemo"));
}

namespace {

QStringList menuOf(const home::DmRowFacts& facts) {
    QStringList out;
    for (const auto& e : home::dmMenuEntries(facts)) {
        out.append((e.separatorBefore ? QStringLiteral("|") : QString()) + home::dmRowActionName(e.action) +
                   (e.danger ? QStringLiteral("!") : QString()));
    }
    return out;
}

home::DmRowFacts factsOf(std::initializer_list<const char*> set) {
    home::DmRowFacts f;
    for (const char* name : set) {
        const QString n = QString::fromLatin1(name);
        if (n == "system") f.system = true;
        if (n == "canBlock") f.canBlock = true;
        if (n == "blocked") f.blocked = true;
        if (n == "friend") f.isFriend = true;
        if (n == "pinned") f.pinned = true;
        if (n == "muted") f.muted = true;
        if (n == "foldersLoaded") f.foldersLoaded = true;
        if (n == "inFolder") f.inFolder = true;
        if (n == "unread") f.unread = true;
        if (n == "archived") f.archived = true;
    }
    return f;
}

}  // namespace

TEST(HomeListsTest, MenuEntriesFollowTheFacts) {
    struct Case {
        const char* name;
        home::DmRowFacts facts;
        QStringList entries;
    };
    const Case cases[] = {
        {"service chat", factsOf({"system", "muted"}), {"unmute"}},
        {"plain chat", factsOf({}), {"pin", "mute", "unread", "archive", "localNick", "|delete!"}},
        {"friend that can be blocked",
         factsOf({"canBlock", "friend", "pinned", "foldersLoaded", "unread"}),
         {"unpin", "mute", "addToFolder", "read", "archive", "poke", "localNick", "|block!", "delete!"}},
        {"blocked, archived, in a folder",
         factsOf({"canBlock", "blocked", "foldersLoaded", "inFolder", "archived"}),
         {"mute", "addToFolder", "removeFromFolder", "unread", "unarchive", "localNick", "|unblock",
          "delete!"}},
    };
    for (const Case& c : cases) EXPECT_EQ(menuOf(c.facts), c.entries) << c.name;
}

TEST(HomeListsTest, VoiceSlotRecordAndWidth) {
    voice::VoiceUiState state;
    state.listenOnly = true;  // listening only counts as muted
    state.presence.speakingUserIds = {QStringLiteral("me")};
    auto r = home::sidebarVoiceRecord(state, QStringLiteral("me"));
    EXPECT_TRUE(r.muted);
    EXPECT_TRUE(r.speaking);
    EXPECT_FALSE(r.inVoice);
    EXPECT_FALSE(home::sidebarVoiceRecord(state, std::nullopt).speaking);
    EXPECT_TRUE(home::sidebarVoiceWide(279));
    EXPECT_FALSE(home::sidebarVoiceWide(278));
}
