// A folder's chats kept key by key: after every pushed change the folder lists what sorting the whole list
// again lists (the folder's rules, its own pins, unread first, freshest next).
#include <gtest/gtest.h>

#include "../friends/friends_test_support.h"
#include "core/state/microtask.h"
#include "features/folders/dm_folders_controller.h"
#include "features/folders/lists/folder_lists.h"
#include "features/friends/friends_controller.h"

using namespace talemo;
using namespace talemo::folders;
using contracts::DmPayload;
using talemo::Json;

namespace {

class DmFolderOrderTest : public ::testing::Test, public test::ContainerFixture {
protected:
    void SetUp() override {
        std::vector<DmPayload> dms;
        for (int i = 0; i < 40; ++i) {
            DmPayload dm;
            dm.conversationId = QStringLiteral("c%1").arg(i);
            dm.user.id = QStringLiteral("u%1").arg(i);
            dm.user.username = QStringLiteral("user%1").arg((i * 7) % 40);
            dm.lastMessageId = QString::number(1000 + i);
            dm.lastMessageAt = QStringLiteral("2026-03-01T10:%1:00Z").arg(i, 2, 10, QLatin1Char('0'));
            dms.push_back(dm);
        }
        friends::FriendsState seeded;
        seeded.dms = json::List<DmPayload>(std::move(dms));
        container->read(friends::friendsControllerProvider.notifier()).setState(seeded);
        contracts::DmFolderPayload f;
        f.id = QStringLiteral("f");
        f.title = QStringLiteral("Folder");
        f.includeOthers = true;
        f.excludeIds = {QStringLiteral("c3")};
        f.pinnedIds = {QStringLiteral("c9"), QStringLiteral("c1")};
        folder = f;
        DmFoldersState folders;
        folders.folders = json::List<contracts::DmFolderPayload>({f});
        folders.loaded = true;
        container->read(dmFoldersControllerProvider.notifier()).setState(folders);
        subscriptions.push_back(container->listen(dmFolderChatsProvider(f.id), [](auto*, auto&) {}));
    }
    QStringList shown() {
        state::drainMicrotasks();
        QStringList out;
        for (const DmPayload& dm : container->read(dmFolderChatsProvider(folder.id)))
            out << dm.conversationId + (dm.pinPosition ? QStringLiteral("*") : QString());
        return out;
    }
    // The whole list sorted again, as the folder showed it before it was kept key by key.
    QStringList expected() {
        state::drainMicrotasks();
        const auto& dms = container->read(friends::friendsControllerProvider).dms;
        QStringList out;
        for (const DmPayload& dm :
             folderChats(folder, dms, container->read(dmFolderFactsProvider).facts, nullptr))
            out << dm.conversationId + (dm.pinPosition ? QStringLiteral("*") : QString());
        return out;
    }
    void message(const QString& conversation, int id, const QString& at) {
        fake->push(QStringLiteral("message:new"), Json{{"conversationId", conversation.toStdString()},
                                                       {"id", std::to_string(id)},
                                                       {"content", "hi"},
                                                       {"authorId", "me"},
                                                       {"createdAt", at.toStdString()}});
    }
    contracts::DmFolderPayload folder;
};

}  // namespace

TEST_F(DmFolderOrderTest, FollowsEachChangeAsAFullSortWould) {
    EXPECT_EQ(shown(), expected());
    EXPECT_EQ(shown().mid(0, 2), (QStringList{"c9*", "c1*"}));
    EXPECT_FALSE(shown().contains(QStringLiteral("c3")));
    // A message moves its chat to the top of the unpinned chats; one in a pinned chat leaves it in place;
    // one in an excluded chat shows nothing.
    const struct {
        const char* conversation;
        const char* at;
    } steps[] = {{"c5", "2026-03-02T08:00:00Z"}, {"c9", "2026-03-02T08:01:00Z"},
                 {"c3", "2026-03-02T08:02:00Z"}, {"c20", "2026-03-02T08:03:00Z"},
                 {"c5", "2026-03-02T08:04:00Z"}, {"c0", "2026-03-02T07:00:00Z"}};
    int id = 5000;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.conversation);
        message(QString::fromLatin1(step.conversation), ++id, QString::fromLatin1(step.at));
        EXPECT_EQ(shown(), expected());
    }
    EXPECT_EQ(shown().mid(0, 4), (QStringList{"c9*", "c1*", "c5", "c20"}));
    // A chat leaving the list leaves the folder; the folder's own rules changing sort it again.
    auto& friends = container->read(friends::friendsControllerProvider.notifier());
    friends::FriendsState next = friends.state();
    next.dms = next.dms.removedAt(7);
    friends.setState(next);
    EXPECT_EQ(shown(), expected());
    EXPECT_FALSE(shown().contains(QStringLiteral("c7")));
    folder.pinnedIds = {QStringLiteral("c20")};
    DmFoldersState folders;
    folders.folders = json::List<contracts::DmFolderPayload>({folder});
    folders.loaded = true;
    container->read(dmFoldersControllerProvider.notifier()).setState(folders);
    EXPECT_EQ(shown(), expected());
    EXPECT_EQ(shown().front(), QStringLiteral("c20*"));
}
