// The home sidebar over the friends world: the direct chats it lists and opening a chat, in process; the row
// menu's actions against the development backend (the home sidebar's end-to-end suite).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QLineEdit>
#include <QMouseEvent>

#include "core/contracts/notification.gen.h"
#include "features/conversations/controller/reactions.h"
#include "features/conversations/data/conversation_data.h"
#include "features/folders/dm_folders_controller.h"
#include "features/home/home_rows.h"
#include "features/notifications/notifications_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/safes/safe_key_store.h"
#include "features/safes/safe_keyring.h"
#include "features/safes/safes_controller.h"
#include "features/safes/screens/safe_widgets.h"
#include "features/shell/mobile_coins.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "home_sidebar_fixture.h"
#include "memory_safe_keys.h"
#include "shared/widgets/chrome_elements.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/reorderable_list.h"
#include "shared/widgets/surfaces.h"

using namespace talemo;
using test::HomeSidebarTest;
using test::RecordingSafeKeyStore;
using test::runTask;
using test::spinUntil;

namespace {

// The keys of the chat rows under a widget, top to bottom.
QStringList rowKeys(QWidget* under) {
    std::vector<std::pair<int, QString>> found;
    for (auto* widget : under->findChildren<QWidget*>()) {
        auto* row = dynamic_cast<home::HomeChatRow*>(widget);  // the rows carry no meta-object of their own
        if (!row || !row->isVisibleTo(under)) continue;
        found.emplace_back(row->mapTo(under, QPoint(0, 0)).y(), row->objectName());
    }
    std::sort(found.begin(), found.end());
    QStringList keys;
    for (const auto& [y, key] : found) keys.append(key.mid(9));
    return keys;
}

}  // namespace

// On the development backend: the row menu's changes reach it, its refusals come back, and its pins, mutes,
// archive, deletion and folders answer as the backend keeps them.
class HomeSidebarTestMenu : public HomeSidebarTest {
protected:
    HomeSidebarTestMenu() { inProcess = false; }
    // Opens the row's menu with a right click and activates one of its entries.
    void choose(const QString& conversationId, const QString& action) {
        clickRow(QStringLiteral("home-row:") + conversationId, Qt::RightButton);
        ASSERT_TRUE(waitFor(QStringLiteral("dm-menu:") + action)) << action.toStdString();
        QTest::mouseClick(find(QStringLiteral("dm-menu:") + action), Qt::LeftButton);
        settle();
    }
};

TEST_F(HomeSidebarTest, ListsTheDirectChatsWithTheServiceChatFirstAndThePinnedGroupAfterIt) {
    EXPECT_EQ(sidebar->objectName(), QStringLiteral("home-sidebar"));
    ASSERT_TRUE(find(QStringLiteral("chats-side-list:")));
    const QStringList keys = chatKeys();
    ASSERT_GE(keys.size(), 4) << keys.join(u' ').toStdString();

    EXPECT_EQ(keys[0], QStringLiteral("dm-service"));
    EXPECT_EQ(keys.mid(1, 2), (QStringList{"dm-bob", "dm-dave"}));
    EXPECT_FALSE(keys.contains(QStringLiteral("self-default")));  // notes-to-self chats are on their own side
    EXPECT_FALSE(keys.contains(QStringLiteral("dm-olivia")));     // archived
    // The pinned chats are the reorderable entries; the service chat is not among them.
    const QStringList pinned = sidebar->chatsPinned();
    ASSERT_EQ(pinned.size(), 2);
    EXPECT_EQ(pinned[0], QStringLiteral("dm-bob"));
    EXPECT_TRUE(sidebar->chatsList()->canReorder(QStringLiteral("home-row:dm-bob")));
    EXPECT_FALSE(sidebar->chatsList()->canReorder(QStringLiteral("home-row:dm-service")));
    EXPECT_TRUE(pieceOf(QStringLiteral("dm-pin:dm-service")));
    EXPECT_TRUE(pieceOf(QStringLiteral("dm-unread:dm-carol")));  // marked unread by hand

    // The archive row folds the archived chats.
    auto* archive = row(QStringLiteral("dm-archive"));
    ASSERT_TRUE(archive);
    ASSERT_TRUE(archive->element(QStringLiteral("dm-archive-hint")));
    EXPECT_EQ(archive->element(QStringLiteral("dm-archive-hint"))->text, QStringLiteral("2"));
    clickRow(QStringLiteral("dm-archive"), Qt::LeftButton);
    ASSERT_TRUE(waitListed(QStringLiteral("home-row:dm-olivia")));
    clickRow(QStringLiteral("dm-archive"), Qt::LeftButton);
    ASSERT_TRUE(waitListed(QStringLiteral("home-row:dm-olivia"), false));
}

TEST_F(HomeSidebarTest, SelectingARowOpensTheChat) {
    ASSERT_TRUE(row(QStringLiteral("home-row:dm-erin")));
    clickRow(QStringLiteral("home-row:dm-erin"), Qt::LeftButton, QPoint(60, 30));
    const auto view = container->read(view::viewControllerProvider);
    EXPECT_EQ(view.view, view::AppView::homeDm);
    EXPECT_EQ(view.dmId, std::optional<QString>(QStringLiteral("dm-erin")));
    settle();
    EXPECT_TRUE(row(QStringLiteral("home-row:dm-erin"))->chat->selected);
    EXPECT_FALSE(row(QStringLiteral("home-row:dm-bob"))->chat->selected);
}

TEST_F(HomeSidebarTest, SearchFindsChatsAndFriendsByName) {
    QTest::keyClicks(sidebar->chatsSearch()->edit(), QStringLiteral("CA"));
    settle();
    EXPECT_EQ(chatKeys(), QStringList{"dm-carol"});
    EXPECT_FALSE(listed(QStringLiteral("dm-archive")));
    sidebar->chatsSearch()->edit()->setText(QStringLiteral("zzz"));
    EXPECT_TRUE(waitListed(QStringLiteral("sidebar-search-empty")));
    // Ctrl+K from anywhere in the window focuses the search field.
    sidebar->chatsSearch()->edit()->clearFocus();
    auto* button = find(QStringLiteral("sidebar-friends"));
    button->setFocus();
    QTest::keyClick(button, Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(sidebar->chatsSearch()->edit()->hasFocus());
    EXPECT_EQ(sidebar->chatsSearch()->text(), QStringLiteral("zzz"));
}

// A chat's row is named by the nickname given to its peer here, at once, and by the peer's name again once
// it is cleared.
TEST_F(HomeSidebarTest, AChatRowFollowsThePeersNickname) {
    QString peerId;
    for (const auto& dm : container->read(friends::friendsControllerProvider).dms)
        if (dm.conversationId == QStringLiteral("dm-bob")) peerId = dm.user.id;
    ASSERT_FALSE(peerId.isEmpty());
    const auto name = [&] {
        auto* item = row(home::HomeChatsSource::rowKey(QStringLiteral("dm-bob")));
        return item ? item->accessibleName() : QString();
    };
    const QString before = name();
    ASSERT_FALSE(before.isEmpty());
    auto& prefs = container->read(preferences::settingsControllerProvider.notifier());
    prefs.setLocalNickname(peerId, QStringLiteral("Bobby Tables"));
    settle();
    EXPECT_TRUE(name().startsWith(QStringLiteral("Bobby Tables"))) << name().toStdString();
    prefs.setLocalNickname(peerId, {});
    settle();
    EXPECT_EQ(name(), before);
}

TEST_F(HomeSidebarTestMenu, PinAndMuteGoToTheBackend) {
    choose(QStringLiteral("dm-erin"), QStringLiteral("pin"));
    ASSERT_TRUE(spinUntil([&] { return chatOf(QStringLiteral("dm-erin"))->pinPosition.has_value(); }));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return sidebar->chatsPinned().contains(QStringLiteral("dm-erin"));
    }));
    EXPECT_EQ(sidebar->chatsPinned().first(), QStringLiteral("dm-erin"));

    // On the desktop the mute entry carries the durations beside it.
    clickRow(QStringLiteral("home-row:dm-erin"), Qt::RightButton);
    ASSERT_TRUE(waitFor(QStringLiteral("dm-menu:mute")));
    auto* mute = find<ui::MenuRow>(QStringLiteral("dm-menu:mute"));
    EXPECT_EQ(mute->item().label, translator.t("chat.action.mute"));  // no ellipsis: nothing more is asked
    mute->activateRow();
    ASSERT_TRUE(waitFor(QStringLiteral("mute-term:1h")));
    QTest::mouseClick(find(QStringLiteral("mute-term:1h")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return container->read(conversations::mutesControllerProvider).isUserMuted(QStringLiteral("203"));
    }));
    ASSERT_TRUE(waitListed(QStringLiteral("dm-muted:dm-erin")));
    ASSERT_TRUE(spinUntil([&] { return !received(QStringLiteral("mute:set")).empty(); }));
    const Json sent = received(QStringLiteral("mute:set"))[0]["payload"];
    EXPECT_EQ(sent["sourceType"], "user");
    EXPECT_EQ(sent["sourceId"], "203");
    const QDateTime until = QDateTime::fromString(
        QString::fromStdString(sent["mutedUntil"].get<std::string>()), Qt::ISODateWithMs);
    EXPECT_EQ(until.toMSecsSinceEpoch() / 1000, clock.wallNowMs() / 1000 + 3600);

    // The open menu shows the current state: now unpin and unmute.
    choose(QStringLiteral("dm-erin"), QStringLiteral("unmute"));
    ASSERT_TRUE(waitListed(QStringLiteral("dm-muted:dm-erin"), false));
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(HomeSidebarTestMenu, ClosingAChatMovesItToTheArchive) {
    choose(QStringLiteral("dm-niaj"), QStringLiteral("archive"));
    ASSERT_TRUE(spinUntil([&] { return chatOf(QStringLiteral("dm-niaj"))->archived; }));
    ASSERT_TRUE(waitListed(QStringLiteral("home-row:dm-niaj"), false));
    ASSERT_TRUE(row(QStringLiteral("dm-archive")));
    ASSERT_TRUE(row(QStringLiteral("dm-archive"))->element(QStringLiteral("dm-archive-hint")));
    EXPECT_EQ(row(QStringLiteral("dm-archive"))->element(QStringLiteral("dm-archive-hint"))->text,
              QStringLiteral("3"));
}

TEST_F(HomeSidebarTestMenu, DeleteAsksFirstAndSendsForBoth) {
    choose(QStringLiteral("dm-judy"), QStringLiteral("delete"));
    ASSERT_TRUE(waitFor(QStringLiteral("dm-delete-dialog")));
    // Cancelling deletes nothing.
    QTest::mouseClick(find(QStringLiteral("dm-delete-cancel")), Qt::LeftButton);
    ASSERT_TRUE(waitFor(QStringLiteral("dm-delete-dialog"), false));
    EXPECT_TRUE(chatOf(QStringLiteral("dm-judy")));

    choose(QStringLiteral("dm-judy"), QStringLiteral("delete"));
    ASSERT_TRUE(waitFor(QStringLiteral("dm-delete-dialog")));
    QTest::mouseClick(find(QStringLiteral("dm-delete-confirm")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !chatOf(QStringLiteral("dm-judy")); }));
    ASSERT_TRUE(waitListed(QStringLiteral("home-row:dm-judy"), false));
    ASSERT_TRUE(spinUntil([&] { return !received(QStringLiteral("dms:delete")).empty(); }));
    EXPECT_EQ(received(QStringLiteral("dms:delete"))[0]["payload"]["forBoth"], false);
}

TEST_F(HomeSidebarTestMenu, AFailedActionShowsOneToast) {
    server.control(QStringLiteral("/script"), {{"event", "dms:archive"}, {"error", "Internal error"}});
    choose(QStringLiteral("dm-niaj"), QStringLiteral("archive"));
    ASSERT_TRUE(spinUntil([&] { return !toasts.isEmpty(); }));
    settle();
    EXPECT_EQ(toasts, QStringList{translator.t("dm.action.failed")});
    EXPECT_FALSE(chatOf(QStringLiteral("dm-niaj"))->archived);
    EXPECT_TRUE(log.contains(QStringLiteral("dmRow.DmRowAction.archive.error: ")));

    // A failed delete says so, instead of repeating the dialog's question.
    toasts.clear();
    server.control(QStringLiteral("/script"), {{"event", "dms:delete"}, {"error", "Internal error"}});
    choose(QStringLiteral("dm-niaj"), QStringLiteral("delete"));
    ASSERT_TRUE(waitFor(QStringLiteral("dm-delete-confirm")));
    QTest::mouseClick(find(QStringLiteral("dm-delete-confirm")), Qt::LeftButton);
    ASSERT_TRUE(spinUntil([&] { return !toasts.isEmpty(); }));
    settle();
    EXPECT_EQ(toasts, QStringList{translator.t("chat.delete.failed")});
    EXPECT_NE(toasts.first(), translator.t("chat.delete.title"));
    EXPECT_TRUE(chatOf(QStringLiteral("dm-niaj")));
}

// The backend counts the day's pokes and refuses the one past its allowance; the toasts say what it answered.
TEST_F(HomeSidebarTestMenu, APokeIsCountedAndRefusedByTheBackend) {
    // The roster comes with the ready snapshot, which this graph does not take: a pushed acceptance reloads
    // it.
    push(QStringLiteral("friend:accepted"), {{"userId", "0"}});
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return !now().friends.empty();
    }));
    const auto toastIs = [&](const QString& text) {
        return spinUntil([&] {
            settle();
            return !toasts.isEmpty() && toasts.last() == text;
        });
    };
    choose(QStringLiteral("dm-bob"), QStringLiteral("poke"));
    EXPECT_TRUE(toastIs(translator.t("poke.remainingSetting", {{"n", "4"}, {"m", "5"}})))
        << toasts.join(u'|').toStdString();
    EXPECT_EQ(received(QStringLiteral("poke:send"))[0]["payload"]["userId"], "200");
    server.control(QStringLiteral("/friends/pokes"), {{"used", 5}});
    choose(QStringLiteral("dm-bob"), QStringLiteral("poke"));
    EXPECT_TRUE(toastIs(translator.t("poke.remainingSetting", {{"n", "0"}, {"m", "5"}})))
        << toasts.join(u'|').toStdString();
}

TEST_F(HomeSidebarTest, TheServiceChatOffersOnlyMuting) {
    clickRow(QStringLiteral("home-row:dm-service"), Qt::RightButton);
    ASSERT_TRUE(waitFor(QStringLiteral("dm-menu:mute")));
    QStringList entries;
    for (auto* r : window->findChildren<ui::MenuRow*>()) {
        if (r->objectName().startsWith(QStringLiteral("dm-menu:"))) entries.append(r->objectName());
    }
    EXPECT_EQ(entries, QStringList{"dm-menu:mute"});
    ui::closeCurrentMenu();
}

TEST_F(HomeSidebarTest, TheCoinPicksTheSideAndEachSideKeepsItsSearch) {
    auto& coins = container->read(shell::mobileCoinsProvider.notifier());
    QTest::keyClicks(sidebar->chatsSearch()->edit(), QStringLiteral("bo"));
    coins.setPersonal(shell::PersonalSide::favorites, false);
    ASSERT_TRUE(waitFor(QStringLiteral("sidebar-side-favorites")));
    EXPECT_EQ(rowKeys(find(QStringLiteral("favorites-side-list"))),
              (QStringList{"self-default", "self-work"}));
    EXPECT_TRUE(find(QStringLiteral("favorites-new-row")));
    EXPECT_FALSE(find(QStringLiteral("dm-menu:pin")));

    coins.setPersonal(shell::PersonalSide::safes, false);
    ASSERT_TRUE(waitFor(QStringLiteral("sidebar-side-safes")));
    EXPECT_TRUE(find(QStringLiteral("safes-new-row")));
    // Ctrl+K has nothing to focus on the safes side and lets the key pass.
    auto* button = find(QStringLiteral("sidebar-safes-new"));
    button->setFocus();
    QTest::keyClick(button, Qt::Key_K, Qt::ControlModifier);
    EXPECT_TRUE(button->hasFocus());

    coins.setPersonal(shell::PersonalSide::chats, false);
    ASSERT_TRUE(waitFor(QStringLiteral("sidebar-side-chats")));
    EXPECT_EQ(sidebar->chatsSearch()->text(), QStringLiteral("bo"));
    EXPECT_EQ(chatKeys(), QStringList{"dm-bob"});
}

// A message that would move a chat up while the pointer is over the list leaves every row where it is, so
// that a click opens the chat it was aimed at; the rows take their new places once the pointer has left.
TEST_F(HomeSidebarTest, TheChatsHoldTheirPlacesUnderThePointerAndMoveOnceItLeaves) {
    const QStringList before = chatKeys();
    ASSERT_GE(before.size(), 4);
    const QString moving = before.back();
    const QString aimed = before.at(before.size() - 2);
    ui::VirtualList* list = sidebar->chatsList();
    QWidget* viewport = list->viewport();
    const QPoint over = viewport->rect().center();
    QCursor::setPos(viewport->mapToGlobal(over));
    QTest::mouseMove(viewport, over);
    settle();
    ASSERT_TRUE(row(QStringLiteral("home-row:") + aimed));
    const QRect aimedAt = list->itemRect(QStringLiteral("home-row:") + aimed);
    ASSERT_FALSE(aimedAt.isEmpty());
    gateway->push(QStringLiteral("message:new"), Json{{"id", "m-new"},
                                                      {"conversationId", moving.toStdString()},
                                                      {"authorId", "200"},
                                                      {"content", "Lunch at one?"},
                                                      {"createdAt", "2031-01-01T12:00:00.000Z"}});
    settle();
    ASSERT_EQ(chatOf(moving)->lastMessage, std::optional<QString>(QStringLiteral("Lunch at one?")));
    EXPECT_EQ(chatKeys(), before);
    EXPECT_EQ(list->itemRect(QStringLiteral("home-row:") + aimed), aimedAt);
    // A click where the aimed chat was opens that chat.
    QTest::mouseClick(viewport, Qt::LeftButton, {},
                      aimedAt.topLeft() + QPoint(home::HomeRowItem::kSide + 60, 30));
    settle();
    EXPECT_EQ(container->read(view::viewControllerProvider).dmId, std::optional<QString>(aimed));
    EXPECT_EQ(chatKeys(), before);
    // The pointer leaves: the chat with the new message moves up.
    QCursor::setPos(viewport->mapToGlobal(QPoint(-200, -200)));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(viewport, &leave);
    settle();
    EXPECT_TRUE(spinUntil([&] {
        settle();
        const QStringList now = chatKeys();
        return now.size() == before.size() && now.indexOf(moving) < before.indexOf(moving);
    })) << chatKeys().join(u' ').toStdString();
}

// A chat that comes while the pointer is over the list is put after the rows, which all stay where they
// are; it takes its place at the top once the pointer has left.
TEST_F(HomeSidebarTest, AChatThatComesUnderThePointerLeavesTheOtherRowsInPlace) {
    const QStringList before = chatKeys();
    ASSERT_GE(before.size(), 4);
    const QString aimed = before.at(before.size() - 2);
    ui::VirtualList* list = sidebar->chatsList();
    QWidget* viewport = list->viewport();
    const QPoint over = viewport->rect().center();
    QCursor::setPos(viewport->mapToGlobal(over));
    QTest::mouseMove(viewport, over);
    settle();
    const QRect aimedAt = list->itemRect(QStringLiteral("home-row:") + aimed);
    ASSERT_FALSE(aimedAt.isEmpty());
    // A new chat with the newest message.
    ASSERT_NO_FATAL_FAILURE(freshChatComes(*chatOf(aimed), QStringLiteral("fresh"), QStringLiteral("Fresh")));
    EXPECT_EQ(chatKeys().mid(0, before.size()), before) << chatKeys().join(u' ').toStdString();
    EXPECT_EQ(list->itemRect(QStringLiteral("home-row:") + aimed), aimedAt);
    // The pointer leaves: the new chat goes up among the others.
    QCursor::setPos(viewport->mapToGlobal(QPoint(-200, -200)));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(viewport, &leave);
    EXPECT_TRUE(spinUntil([&] {
        settle();
        return chatKeys().indexOf(QStringLiteral("dm-fresh")) < before.size();
    })) << chatKeys().join(u' ').toStdString();
}

// Found by a search, the rows hold still under the pointer as well, and take the new order once it leaves.
TEST_F(HomeSidebarTest, SearchResultsHoldTheirPlacesUnderThePointer) {
    QTest::keyClicks(sidebar->chatsSearch()->edit(), QStringLiteral("a"));
    settle();
    const QStringList before = chatKeys();
    ASSERT_GE(before.size(), 3) << before.join(u' ').toStdString();
    // The last chat found outside the archive gets a message; the one above it is aimed at.
    qsizetype at = before.size() - 1;
    while (at > 1 && chatOf(before.at(at))->archived) --at;
    const QString moving = before.at(at);
    const QString aimed = before.at(at - 1);
    rowsHoldWhileAChatMoves(moving, aimed);
}

// In a folder's tab the rows hold still under the pointer too, and take the new order once it leaves.
TEST_F(HomeSidebarTest, AFoldersRowsHoldTheirPlacesUnderThePointer) {
    push(QStringLiteral("dms:folders:updated"), {{"folder",
                                                  {{"id", "folder-all"},
                                                   {"title", "All"},
                                                   {"includeFriends", true},
                                                   {"includeOthers", true},
                                                   {"excludeMuted", false},
                                                   {"excludeRead", false},
                                                   {"excludeArchived", true},
                                                   {"includeIds", Json::array()},
                                                   {"excludeIds", Json::array()},
                                                   {"pinnedIds", Json::array()}}},
                                                 {"orderedIds", {"folder-all"}}});
    ASSERT_TRUE(spinUntil([&] { return container->read(folders::dmFoldersControllerProvider).loaded; }));
    container->read(folders::selectedDmFolderProvider.notifier()).select(QStringLiteral("folder-all"));
    ASSERT_TRUE(waitFor(QStringLiteral("chats-side-list:folder-all")));
    settle();
    const QStringList before = chatKeys();
    ASSERT_GE(before.size(), 3) << before.join(u' ').toStdString();
    // The last chat of the folder gets a message; the one above it is aimed at.
    const QString moving = before.back();
    const QString aimed = before.at(before.size() - 2);
    rowsHoldWhileAChatMoves(moving, aimed);
}

// A chat found by a held search that comes while the pointer is over the list goes after the listed chats,
// above the friends found, not under their label.
TEST_F(HomeSidebarTest, AChatThatComesInAHeldSearchGoesAboveTheFriendsFound) {
    // Sybil is a friend without a chat.
    friends::FriendsState state = now();
    std::vector<contracts::UserPayload> friendList;
    for (const auto& user : state.friends) friendList.push_back(user);
    contracts::UserPayload sybil;
    sybil.id = QStringLiteral("214");
    sybil.username = QStringLiteral("sybil");
    sybil.displayName = QStringLiteral("Sybil");
    friendList.push_back(sybil);
    state.friends = json::List<contracts::UserPayload>(std::move(friendList));
    friendsOf().setState(std::move(state));
    settle();
    QTest::keyClicks(sidebar->chatsSearch()->edit(), QStringLiteral("y"));
    settle();
    // Judy's and Peggy's chats, then Sybil found among the friends.
    const std::vector<QString> before = sidebar->chatsRowKeys();
    const auto labelAt = [](const std::vector<QString>& keys) {
        return std::find(keys.begin(), keys.end(), QStringLiteral("home-friends-label")) - keys.begin();
    };
    ASSERT_LT(labelAt(before), static_cast<qsizetype>(before.size())) << "no friend found";
    const QString aimed = chatKeys().front();
    ui::VirtualList* list = sidebar->chatsList();
    QWidget* viewport = list->viewport();
    const QPoint over = viewport->rect().center();
    QCursor::setPos(viewport->mapToGlobal(over));
    QTest::mouseMove(viewport, over);
    settle();
    const QRect aimedAt = list->itemRect(QStringLiteral("home-row:") + aimed);
    ASSERT_FALSE(aimedAt.isEmpty());
    // A new chat whose peer the search finds, with the newest message.
    ASSERT_NO_FATAL_FAILURE(
        freshChatComes(*chatOf(aimed), QStringLiteral("fresh-y"), QStringLiteral("Fresh Y")));
    const std::vector<QString> held = sidebar->chatsRowKeys();
    // The rows listed keep their places up to the label; the new chat takes the label's place, the label
    // and the friends found go down by one row.
    const qsizetype label = labelAt(before);
    ASSERT_EQ(held.size(), before.size() + 1);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + label, held.begin()));
    EXPECT_EQ(held.at(label), home::HomeChatsSource::rowKey(QStringLiteral("dm-fresh")));
    EXPECT_TRUE(std::equal(before.begin() + label, before.end(), held.begin() + label + 1));
    EXPECT_EQ(list->itemRect(QStringLiteral("home-row:") + aimed), aimedAt);
}

TEST_F(HomeSidebarTest, DraggingAPinnedChatSavesTheNewOrder) {
    ASSERT_EQ(sidebar->chatsPinned().size(), 2);
    ui::VirtualList* list = sidebar->chatsList();
    ASSERT_TRUE(row(QStringLiteral("home-row:dm-bob")));
    QWidget* viewport = list->viewport();
    QPoint at = list->itemRect(QStringLiteral("home-row:dm-bob")).center();
    QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    for (int moved = 0; moved < 70; moved += 5) {
        at.ry() += 5;
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(viewport->mapToGlobal(at)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(list->reorderDragging());
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
    ASSERT_TRUE(spinUntil([&] { return !received(QStringLiteral("dms:pins:set")).empty(); }));
    const Json sent = received(QStringLiteral("dms:pins:set"))[0]["payload"]["orderedConversationIds"];
    EXPECT_EQ(sent, (Json{"dm-dave", "dm-bob"}));
    ASSERT_TRUE(spinUntil([&] { return *chatOf(QStringLiteral("dm-dave"))->pinPosition == 0; }));
    // Dragging opened nothing.
    EXPECT_NE(container->read(view::viewControllerProvider).dmId,
              std::optional<QString>(QStringLiteral("dm-bob")));
}

namespace {

class HomeSidebarNowTest : public HomeSidebarTest {
protected:
    std::vector<state::Override> extraOverrides() override {
        friends::NowVoiceCard card;
        card.channelId = QStringLiteral("vc1");
        card.channel.serverId = QStringLiteral("s1");
        card.channel.serverName = QStringLiteral("Studio");
        card.channel.channelName = QStringLiteral("Lounge");
        contracts::UserPayload bob;
        bob.id = QStringLiteral("200");
        bob.username = QStringLiteral("bob");
        bob.displayName = QStringLiteral("Bob");
        card.seatedFriends = {bob};
        card.total = 1;
        std::vector<state::Override> out;
        out.push_back(voice::nowVoiceCardsProvider.overrideWithValue({card}));
        return out;
    }
};

}  // namespace

TEST_F(HomeSidebarNowTest, TheNowBlockShowsOutsideTheFriendsHomeAndNotWhileSearching) {
    // The friends home shows voice cards of its own.
    EXPECT_FALSE(find(QStringLiteral("now-block"))->isVisibleTo(window.get()));
    container->read(view::viewControllerProvider.notifier()).selectDm(QStringLiteral("dm-bob"));
    ASSERT_TRUE(waitFor(QStringLiteral("now-block")));
    EXPECT_TRUE(find(QStringLiteral("now-card:vc1")));
    EXPECT_TRUE(find(QStringLiteral("now-block-chats")));
    // It sits above the service chat.
    ASSERT_TRUE(row(QStringLiteral("home-row:dm-service")));
    EXPECT_LT(find(QStringLiteral("now-block"))->mapTo(window.get(), QPoint()).y(),
              sidebar->chatsList()
                  ->viewport()
                  ->mapTo(window.get(),
                          sidebar->chatsList()->itemRect(QStringLiteral("home-row:dm-service")).topLeft())
                  .y());
    QTest::keyClicks(sidebar->chatsSearch()->edit(), QStringLiteral("b"));
    ASSERT_TRUE(waitFor(QStringLiteral("now-block"), false));
}

TEST_F(HomeSidebarTestMenu, InAFolderTabPinsAndRemovalChangeOnlyThatFolder) {
    push(QStringLiteral("dms:folders:updated"), {{"folder",
                                                  {{"id", "folder-unread"},
                                                   {"title", "Unread"},
                                                   {"includeFriends", true},
                                                   {"includeOthers", true},
                                                   {"excludeMuted", true},
                                                   {"excludeRead", true},
                                                   {"excludeArchived", true},
                                                   {"includeIds", Json::array()},
                                                   {"excludeIds", Json::array()},
                                                   {"pinnedIds", Json::array()}}},
                                                 {"orderedIds", {"folder-friends", "folder-unread"}}});
    ASSERT_TRUE(spinUntil([&] { return container->read(folders::dmFoldersControllerProvider).loaded; }));
    container->read(folders::selectedDmFolderProvider.notifier()).select(QStringLiteral("folder-unread"));
    ASSERT_TRUE(waitFor(QStringLiteral("chats-side-list:folder-unread")));
    EXPECT_TRUE(find(QStringLiteral("shell-slot:dmFolderTabs"))->isVisibleTo(window.get()));
    // The folder takes in the chat marked unread by hand, by its rules.
    EXPECT_EQ(chatKeys(), QStringList{"dm-carol"});

    choose(QStringLiteral("dm-carol"), QStringLiteral("pin"));
    ASSERT_TRUE(spinUntil([&] { return !received(QStringLiteral("dms:folders:save")).empty(); }));
    const Json saved = received(QStringLiteral("dms:folders:save"))[0]["payload"];
    EXPECT_EQ(saved["pinnedIds"], (Json{"dm-carol"}));
    EXPECT_EQ(saved["includeIds"], (Json{"dm-carol"}));
    EXPECT_TRUE(received(QStringLiteral("dms:pins:set")).empty());  // the global pins stay
    EXPECT_FALSE(chatOf(QStringLiteral("dm-carol"))->pinPosition);
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return sidebar->chatsPinned() == QStringList{"dm-carol"};
    }));

    // Removed while the rules still take it in: the chat is excluded, and the folder shows as empty.
    choose(QStringLiteral("dm-carol"), QStringLiteral("removeFromFolder"));
    ASSERT_TRUE(spinUntil([&] { return received(QStringLiteral("dms:folders:save")).size() == 2; }));
    const Json removed = received(QStringLiteral("dms:folders:save"))[1]["payload"];
    EXPECT_EQ(removed["excludeIds"], (Json{"dm-carol"}));
    EXPECT_EQ(removed["includeIds"], Json::array());
    EXPECT_EQ(removed["pinnedIds"], Json::array());
    ASSERT_TRUE(waitFor(QStringLiteral("folder-empty")));
    EXPECT_TRUE(toasts.isEmpty());
}

TEST_F(HomeSidebarTest, ANamedNotesChatRowOpensItsMenuAndTheDefaultOneNone) {
    container->read(shell::mobileCoinsProvider.notifier()).setPersonal(shell::PersonalSide::favorites, false);
    ASSERT_TRUE(waitFor(QStringLiteral("sidebar-side-favorites")));
    auto* work = find<home::HomeChatRow>(QStringLiteral("home-row:self-work"));
    ASSERT_TRUE(work);
    QTest::mouseClick(work, Qt::RightButton, {}, QPoint(40, 30));
    EXPECT_TRUE(waitFor(QStringLiteral("favorites-menu:rename")));
    // Opened from the row, the menu has no search entry: pin, rename and delete.
    QStringList entries;
    for (auto* r : window->findChildren<ui::MenuRow*>()) {
        if (r->isVisibleTo(window.get())) entries.append(r->objectName());
    }
    EXPECT_EQ(entries, (QStringList{"favorites-menu:pin", "favorites-menu:rename", "favorites-menu:delete"}));
    ui::closeCurrentMenu();
    settle();
    QTest::mouseClick(find(QStringLiteral("home-row:self-default")), Qt::RightButton, {}, QPoint(40, 30));
    settle();
    EXPECT_FALSE(find(QStringLiteral("favorites-menu:rename")));
}

TEST_F(HomeSidebarTest, TheFriendsBadgeCountsTheUnreadFriendRequestNotifications) {
    auto request = [](const char* id, bool read) {
        Json n{{"id", id},
               {"type", "friend_request"},
               {"userId", test::kDemoMe.toStdString()},
               {"createdAt", "2026-01-01T00:00:00.000Z"}};
        if (read) n["readAt"] = "2026-01-01T00:01:00.000Z";
        return contracts::NotificationPayload::fromJson(n);
    };
    auto& notifications = container->read(notifications::notificationsControllerProvider.notifier());
    notifications::NotificationsState state;
    state.items = json::List<contracts::NotificationPayload>(
        {request("n1", false), request("n2", true), request("n3", false)});
    notifications.setState(state);
    settle();
    auto* badge = find<ui::CountBadge>(QStringLiteral("friends-badge"));
    ASSERT_TRUE(badge);
    EXPECT_TRUE(badge->isVisibleTo(window.get()));
    EXPECT_EQ(badge->count(), 2);

    // Seen requests leave no badge, whatever requests are still pending.
    notifications.setState({});
    settle();
    EXPECT_FALSE(badge->isVisibleTo(window.get()));
}

// A chat with reactions to the user's messages not seen yet shows the heart before its mark; it goes once
// they are seen.
TEST_F(HomeSidebarTest, AChatWithUnseenReactionsShowsTheHeartUntilTheyAreSeen) {
    ASSERT_TRUE(row(QStringLiteral("home-row:dm-erin")));
    EXPECT_FALSE(pieceOf(QStringLiteral("reaction-mark:dm-erin")));
    auto& unread = container->read(conversations::unreadReactionsProvider.notifier());
    unread.put(QStringLiteral("dm-erin"), 2);
    settle();
    const home::HomeRowElement* mark = pieceOf(QStringLiteral("reaction-mark:dm-erin"));
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->rect.size(), QSize(14, 14));
    EXPECT_FALSE(pieceOf(QStringLiteral("reaction-mark:dm-bob")));
    unread.put(QStringLiteral("dm-erin"), 0);
    settle();
    EXPECT_FALSE(pieceOf(QStringLiteral("reaction-mark:dm-erin")));
}

// The safes side: pinned first, then the freshest, then by title and id as text; a safe shows open exactly
// while the keyring holds its key.
class HomeSidebarSafesTest : public HomeSidebarTest {
protected:
    std::vector<state::Override> extraOverrides() override {
        return {safes::safeKeyStoreProvider.overrideWithValue(
                    std::static_pointer_cast<safes::SafeKeyStore>(std::make_shared<RecordingSafeKeyStore>())),
                safes::safeKeyAccountsProvider.overrideWithValue([] { return QStringList{}; })};
    }
    QString stateLine(const QString& id) {
        auto* line = dynamic_cast<safes::SafeStateLine*>(find(QStringLiteral("safe-state:") + id));
        return line ? line->text() : QString();
    }
};

TEST_F(HomeSidebarSafesTest, SafesShowInTheirOrderAndOpenWithTheirKey) {
    auto safe = [](const char* id, const char* title, std::optional<std::int64_t> pin) {
        contracts::DmPayload out;
        out.conversationId = QString::fromLatin1(id);
        out.title = QString::fromLatin1(title);
        out.kind = QStringLiteral("safe");
        out.pinPosition = pin;
        out.user.id = QStringLiteral("me");
        return out;
    };
    container->read(safes::safesProvider.notifier())
        .replace(json::List<contracts::DmPayload>(
            {safe("9", "Notes", std::nullopt), safe("10", "notes", std::nullopt), safe("5", "Pinned", 0)}));
    auto& coins = container->read(shell::mobileCoinsProvider.notifier());
    coins.setPersonal(shell::PersonalSide::safes, false);
    ASSERT_TRUE(waitFor(QStringLiteral("safe-state:9")));
    auto top = [&](const QString& id) {
        auto* line = find(QStringLiteral("safe-state:") + id);
        return line->mapTo(window.get(), QPoint(0, 0)).y();
    };
    EXPECT_LT(top("5"), top("10"));
    EXPECT_LT(top("10"), top("9"));
    const QString locked = stateLine("9");
    EXPECT_FALSE(locked.isEmpty());
    auto& keyring = container->read(safes::safeKeyringProvider.notifier());
    ASSERT_TRUE(spinUntil([&] { return container->read(safes::safeKeyringProvider).loaded; }));
    runTask(keyring.adopt(QStringLiteral("9"), QByteArray(32, '\x01')));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return stateLine("9") != locked;
    }));
    EXPECT_EQ(stateLine("10"), locked);
    const auto openLine = [&](const char* id) {
        auto* line =
            dynamic_cast<safes::SafeStateLine*>(find(QStringLiteral("safe-state:") + QLatin1String(id)));
        return line && line->open();
    };
    EXPECT_TRUE(openLine("9")) << "the open safe's line is drawn open (accent)";
    EXPECT_FALSE(openLine("10"));
    runTask(keyring.forget(QStringLiteral("9")));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return stateLine("9") == locked;
    }));
}
