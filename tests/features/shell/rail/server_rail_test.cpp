// The server rail on the demo world, found by key and driven with the mouse: its places, opening a server,
// the unread marks, the home coin and the unread direct chats, and carrying servers into and out of a
// folder (Escape cancels).
#include "features/shell/rail/server_rail.h"
#include "features/notifications/notifications_controller.h"

#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>

#include "features/conversations/data/conversation_data.h"
#include "features/conversations/mutes/mutes_controller.h"
#include "features/rail/rail_rules.h"
#include "features/shell/home_coin.h"
#include "features/shell/mobile_coins.h"
#include "features/shell/rail/rail_places.h"
#include "features/view/view_controller.h"
#include "features/voice/ui_state/voice_seats.h"
#include "rail_fixture.h"
#include "read_states.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/service_chat_views/service_chat_views.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"

using namespace talemo;
using namespace talemo::shell;

namespace {

class ServerRailTest : public test::RailFixture {
protected:
    ServerRailTest() = default;
    explicit ServerRailTest(std::vector<state::Override> more) : RailFixture(std::move(more)) {}
    QPoint centreOf(const QString& key) {
        QWidget* w = find(key);
        EXPECT_NE(w, nullptr) << key.toStdString();
        return w ? w->mapTo(window.get(), w->rect().center()) : QPoint();
    }
    // Presses `key` and moves the pointer to `to` (window coordinates) in small steps.
    void carry(const QString& key, QPoint to) {
        QWidget* w = find(key);
        ASSERT_NE(w, nullptr) << key.toStdString();
        QTest::mousePress(w, Qt::LeftButton, {}, w->rect().center());
        QPoint at = w->mapTo(window.get(), w->rect().center());
        while (at != to) {
            const QPoint step((to.x() > at.x()) - (to.x() < at.x()), (to.y() > at.y()) - (to.y() < at.y()));
            at += step * std::min(4, std::max(std::abs(to.x() - at.x()), std::abs(to.y() - at.y())));
            if ((to - at).manhattanLength() < 4) at = to;
            QTest::mouseMove(window.get(), at);
        }
    }
    void release(QPoint at) {
        QTest::mouseRelease(window.get(), Qt::LeftButton, {}, at);
        settle();
    }
    QStringList flat() {
        return rail::railFlatOrder(container->read(rail::railLayoutControllerProvider).items);
    }
    Json lastLayoutSent() { return fake->payloads(QStringLiteral("servers:layout:set")).back()["items"]; }
};

// The user sits in voice on Gaming, inside the closed folder "Fun"; people talk on Books, inside the other.
class RailVoiceTest : public ServerRailTest {
protected:
    RailVoiceTest() : ServerRailTest(marks()) {}
    static std::vector<state::Override> marks() {
        std::map<QString, voice::ServerVoiceMark> m;
        m[QStringLiteral("games")] = {.occupancy = 2, .selfInVoice = true};
        m[QStringLiteral("books")] = {.occupancy = 3, .selfInVoice = false};
        return {voice::serverVoiceMarksProvider.overrideWithValue(m)};
    }
};

}  // namespace

TEST_F(RailVoiceTest, AClosedFolderHoldingTheUsersVoiceServerWearsTheVoiceMark) {
    demoWorld();
    showRail();
    QWidget* mine = find("rail-folder-voice:F1");
    ASSERT_NE(mine, nullptr) << "the folder of the user's voice server has no mark";
    EXPECT_TRUE(mine->isVisibleTo(window.get()));
    QWidget* others = find("rail-folder-voice:F2");
    EXPECT_TRUE(!others || !others->isVisibleTo(window.get())) << "others talking are not the user's seat";
}

TEST_F(ServerRailTest, TheRailListsTheServersAndFoldersInRailOrder) {
    demoWorld();
    ServerRail* rail = showRail();
    EXPECT_EQ(rail->width(), 72);
    for (const char* key : {"rail-coin", "rail:hq", "rail-folder:F1", "rail:design", "rail-folder:F2",
                            "rail:study", "rail-add-server", "rail-ai"})
        EXPECT_NE(find(QString::fromLatin1(key)), nullptr) << key;
    // Closed folders show their tiles, not their servers.
    EXPECT_EQ(find("rail:games"), nullptr);
    const int hq = centreOf("rail:hq").y(), fun = centreOf("rail-folder:F1").y(),
              study = centreOf("rail:study").y();
    EXPECT_LT(hq, fun);
    EXPECT_LT(fun, study);
    EXPECT_EQ(fun - hq, 56);  // 48 and 8 of space

    // Opening a folder shows its servers under its head, over the band.
    find<ui::ChromeButton>("rail-folder:F1")->activate();
    settle();
    ASSERT_NE(find("rail:games"), nullptr);
    EXPECT_NE(find("rail-folder-track:F1"), nullptr);
    EXPECT_EQ(centreOf("rail:games").y() - centreOf("rail-folder:F1").y(), 56);
    EXPECT_EQ(find("rail-folder-dot:F1"), nullptr);  // an open head has no pill
}

// A folder unfolds: opening it grows its place from the top over 160 ms, closing it shrinks it back; the
// servers below move with it.
TEST_F(ServerRailTest, AFolderUnfoldsAndFoldsOverAShortAnimation) {
    demoWorld();
    showRail();
    ui::setReducedMotion(false);
    QWidget* place = find("box:f:F1")->parentWidget();
    const int closed = place->height();
    EXPECT_EQ(closed, 56);
    const int studyBefore = centreOf("rail:study").y();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, centreOf("rail-folder:F1"));
    settle();
    const int open = 48 + 2 * 56 + 8;  // the head, two servers with 8 above each, 8 below the place
    EXPECT_LT(place->height(), open) << "not at once";
    clock.advance(std::chrono::milliseconds(80));
    settle();
    EXPECT_GT(place->height(), closed);
    EXPECT_LT(place->height(), open);
    EXPECT_GT(centreOf("rail:study").y(), studyBefore) << "the servers below move with it";
    clock.advance(std::chrono::milliseconds(100));
    settle();
    EXPECT_EQ(place->height(), open);
    EXPECT_EQ(centreOf("rail:study").y() - studyBefore, open - closed);

    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, centreOf("rail-folder:F1"));
    settle();
    clock.advance(std::chrono::milliseconds(80));
    settle();
    EXPECT_GT(place->height(), closed);
    EXPECT_LT(place->height(), open);
    clock.advance(std::chrono::milliseconds(100));
    settle();
    EXPECT_EQ(place->height(), closed);
    EXPECT_EQ(centreOf("rail:study").y(), studyBefore);
}

TEST_F(ServerRailTest, SelectingAServerOpensItAndSelectingItAgainScrollsItsChannelsUp) {
    demoWorld();
    showRail();
    find<ui::ChromeButton>("rail:design")->activate();
    settle();
    const auto& view = container->read(view::viewControllerProvider);
    EXPECT_EQ(view.view, view::AppView::server);
    EXPECT_EQ(view.serverId, QStringLiteral("design"));
    settle();
    EXPECT_EQ(find("rail-dot:design")->height(), 36);
    find<ui::ChromeButton>("rail:design")->activate();
    EXPECT_EQ(container->read(serverScrollTopProvider), 1);
}

TEST_F(ServerRailTest, UnreadServersShowThePillTheMarkerAndTheirMentions) {
    demoWorld();
    conversations::ReadStateState reads =
        test::readStates({{"c1", 4, 2, "hq"}, {"c2", 1, 0, "games"}, {"c3", 0, 3, "music"}});
    container->read(conversations::readStateControllerProvider.notifier()).setState(reads);
    container->read(conversations::mutesControllerProvider.notifier())
        .setState(test::mutedServers({"music"}));
    showRail();
    EXPECT_EQ(find("rail-dot:hq")->height(), 8);
    EXPECT_NE(find("rail-unread:hq"), nullptr);
    EXPECT_EQ(find<ui::CountBadge>("rail-mentions:hq")->count(), 2);
    EXPECT_EQ(find("rail-dot:design")->height(), 0);
    EXPECT_EQ(find("rail-unread:design"), nullptr);
    // The folder adds up its servers: unread from one, mentions from the other.
    EXPECT_EQ(find("rail-folder-dot:F1")->height(), 8);
    EXPECT_NE(find("rail-folder-unread:F1"), nullptr);
    EXPECT_EQ(find<ui::CountBadge>("rail-folder-mentions:F1")->count(), 3);

    // Once the server is open its pill is the selected one and the marker goes.
    container->read(view::viewControllerProvider.notifier()).selectServer(QStringLiteral("hq"));
    settle();
    EXPECT_EQ(find("rail-dot:hq")->height(), 36);
    EXPECT_EQ(find("rail-unread:hq"), nullptr);
}

TEST_F(ServerRailTest, AMutedServerShowsNeitherPillNorMarkerButKeepsItsMentions) {
    demoWorld();
    conversations::ReadStateState reads = test::readStates({{"c1", 4, 1, "hq"}, {"c3", 2, 0, "music"}});
    container->read(conversations::readStateControllerProvider.notifier()).setState(reads);
    container->read(conversations::mutesControllerProvider.notifier())
        .setState(test::mutedServers({"hq", "music"}));
    showRail();
    EXPECT_EQ(find("rail-dot:hq")->height(), 0);
    EXPECT_EQ(find("rail-unread:hq"), nullptr);
    EXPECT_EQ(find<ui::CountBadge>("rail-mentions:hq")->count(), 1);
    // A folder whose only unread server is muted shows no unread either.
    EXPECT_EQ(find("rail-folder-dot:F1")->height(), 0);
    EXPECT_EQ(find("rail-folder-unread:F1"), nullptr);

    // Unmuted, the server's unread shows again.
    container->read(conversations::mutesControllerProvider.notifier()).setState({});
    settle();
    EXPECT_EQ(find("rail-dot:hq")->height(), 8);
    EXPECT_NE(find("rail-unread:hq"), nullptr);
}

TEST_F(ServerRailTest, TheHomeCoinAndTheUnreadDirectChats) {
    unreadDms(5);
    container->read(view::viewControllerProvider.notifier()).selectServer(QStringLiteral("hq"));
    showRail();
    for (const char* key : {"rail-dm:dm0", "rail-dm:dm1", "rail-dm:dm2"})
        EXPECT_NE(find(key), nullptr) << key;
    EXPECT_EQ(find("rail-dm:dm3"), nullptr);
    EXPECT_EQ(find<ui::CountBadge>("rail-dm-count:dm1")->count(), 2);
    auto* more = find<ui::ChromeButton>("rail-dm-more");
    ASSERT_NE(more, nullptr);
    more->activate();
    EXPECT_EQ(container->read(view::viewControllerProvider).dmId, QStringLiteral("dm3"));

    container->read(view::viewControllerProvider.notifier()).selectServer(QStringLiteral("hq"));
    find<ui::ChromeButton>("rail-coin")->activate();
    settle();
    EXPECT_EQ(container->read(view::viewControllerProvider).view, view::AppView::homeFriends);
    EXPECT_EQ(container->read(mobileCoinsProvider).personalFlips, 0);
    find<ui::ChromeButton>("rail-ai")->activate();
    EXPECT_EQ(container->read(view::viewControllerProvider).view, view::AppView::aiChat);
}

// The unread direct chats hold their cells under the pointer: a chat further down that gets a newer message
// takes no cell until the pointer has left, so a click opens the chat it was aimed at.
TEST_F(ServerRailTest, TheUnreadDirectChatsHoldTheirCellsUnderThePointer) {
    unreadDms(5);
    container->read(view::viewControllerProvider.notifier()).selectServer(QStringLiteral("hq"));
    showRail();
    const QPoint aimed = centreOf("rail-dm:dm1");
    QTest::mouseMove(window.get(), aimed);
    settle();
    // dm4 gets the newest message: it comes first in the order of the unread chats.
    auto& friends = container->read(friends::friendsControllerProvider.notifier());
    friends::FriendsState next = friends.state();
    std::vector<contracts::DmPayload> dms(next.dms.begin(), next.dms.end());
    for (auto& dm : dms)
        if (dm.conversationId == QStringLiteral("dm4"))
            dm.lastMessageAt = QStringLiteral("2026-01-10T10:00:00Z");
    next.dms = json::List<contracts::DmPayload>(std::move(dms));
    friends.setState(std::move(next));
    settle();
    EXPECT_EQ(find("rail-dm:dm4"), nullptr) << "a new cell came under the pointer";
    EXPECT_EQ(centreOf("rail-dm:dm1"), aimed) << "the aimed cell moved";
    QWidget* cell = find("rail-dm:dm1");
    ASSERT_NE(cell, nullptr);
    QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
    settle();
    EXPECT_EQ(container->read(view::viewControllerProvider).dmId, QStringLiteral("dm1"));
    // The pointer leaves: dm4 takes the first cell.
    container->read(view::viewControllerProvider.notifier()).selectServer(QStringLiteral("hq"));
    QTest::mouseMove(window.get(), QPoint(395, 895));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return find("rail-dm:dm4") != nullptr;
    }));
    EXPECT_LT(centreOf("rail-dm:dm4").y(), centreOf("rail-dm:dm0").y());
}

TEST_F(ServerRailTest, TheUnreadServiceChatShowsTheServiceMarkNotLetters) {
    unreadDms(2, true);
    container->read(view::viewControllerProvider.notifier()).selectServer(QStringLiteral("hq"));
    showRail();
    QWidget* service = find("rail-dm:dm0");
    ASSERT_NE(service, nullptr);
    auto* mark = service->findChild<QWidget*>(QStringLiteral("service-chat-avatar"));
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->isVisibleTo(service));
    EXPECT_EQ(mark->size(), QSize(48, 48));
    auto* letters = service->findChild<ui::Avatar*>();
    EXPECT_TRUE(!letters || !letters->isVisibleTo(service)) << "the service chat wears no letters";
    // Drawn as the service avatar draws itself.
    QImage expected(48, 48, QImage::Format_ARGB32_Premultiplied);
    expected.fill(Qt::transparent);
    QPainter painter(&expected);
    ui::ServiceChatAvatar::paint(painter, QRectF(0, 0, 48, 48), ui::tokensOf(mark));
    painter.end();
    EXPECT_EQ(mark->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied).pixel(24, 4),
              expected.pixel(24, 4));
    // A person's chat keeps the person's avatar.
    QWidget* person = find("rail-dm:dm1");
    ASSERT_NE(person, nullptr);
    EXPECT_EQ(person->findChild<QWidget*>(QStringLiteral("service-chat-avatar")), nullptr);
}

TEST_F(ServerRailTest, CarryingAServerIntoAFolderAndOutAgainSavesTheLayout) {
    demoWorld();
    showRail();
    // The saves stay unanswered: the rail shows each edit while it is being saved.
    fake->silence(QStringLiteral("servers:layout:set"), {.times = 0});
    // Study onto the middle of the closed folder "Fun": into it, at its end.
    const QPoint tile = centreOf("rail-folder:F1");
    carry("rail:study", tile);
    auto* places = find<RailPlaces>("rail-places");
    ASSERT_TRUE(places->carry());
    EXPECT_EQ(places->carry()->drop, RailDrop(rail::RailDropIntoFolder{"F1", std::nullopt}));
    EXPECT_NE(find("rail-carried"), nullptr);
    release(tile);
    EXPECT_FALSE(places->carry());
    EXPECT_EQ(find("drag-flight"), nullptr);
    EXPECT_EQ(flat(), (QStringList{"hq", "games", "music", "study", "design", "books", "art"}));
    EXPECT_EQ(lastLayoutSent()[1]["folder"]["serverIds"], Json::array({"games", "music", "study"}));

    // Open the folder and take Study out again, above the top server.
    find<ui::ChromeButton>("rail-folder:F1")->activate();
    settle();
    const QPoint top = centreOf("rail:hq") - QPoint(0, 20);
    carry("rail:study", top);
    ASSERT_TRUE(places->carry());
    EXPECT_EQ(places->carry()->drop, RailDrop(rail::RailDropBeside{"s:hq", false}));
    EXPECT_TRUE(find("rail-insert-line")->isVisible());
    release(top);
    EXPECT_EQ(flat(), (QStringList{"study", "hq", "games", "music", "design", "books", "art"}));
    EXPECT_EQ(lastLayoutSent()[2]["folder"]["serverIds"], Json::array({"games", "music"}));
}

TEST_F(ServerRailTest, EscapeEndsACarryWithoutAChange) {
    demoWorld();
    showRail();
    const QStringList before = flat();
    const QPoint target = centreOf("rail:design");
    carry("rail:hq", target);
    auto* places = find<RailPlaces>("rail-places");
    ASSERT_TRUE(places->carry());
    EXPECT_EQ(places->carry()->drop, RailDrop(rail::RailDropOnServer{"design"}));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(places->carry());
    release(target);
    EXPECT_EQ(flat(), before);
    EXPECT_EQ(calls("servers:layout:set"), 0u);
    // A failed save goes back and says so once.
    fake->refuse(QStringLiteral("servers:layout:set"), QStringLiteral("no"));
    QStringList toasts;
    subscriptions.push_back(container->listen(ui::statusToastsProvider, [&toasts](auto*, const auto& s) {
        if (s.toast) toasts << s.toast->message;
    }));
    carry("rail:hq", target);
    release(target);
    test::runTask([]() -> QCoro::Task<> { co_return; }());
    settle();
    EXPECT_EQ(toasts.size(), 1);
}

// Escape ends the carry; going back and letting go over the carried server does not open it.
TEST_F(ServerRailTest, AReleaseAfterAnEscapedCarryOpensNothing) {
    demoWorld();
    showRail();
    container->read(view::viewControllerProvider.notifier()).selectServer(QStringLiteral("design"));
    settle();
    const QStringList before = flat();
    QWindow* handle = window->windowHandle();
    const QPoint start = centreOf("rail:hq");
    const QPoint target = centreOf("rail:study");
    QTest::mousePress(handle, Qt::LeftButton, {}, start);
    for (QPoint at = start; at != target;) {
        at.setY(at.y() + std::clamp(target.y() - at.y(), -4, 4));
        QTest::mouseMove(handle, at);
    }
    auto* places = find<RailPlaces>("rail-places");
    ASSERT_TRUE(places->carry());
    QTest::keyClick(handle, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(places->carry());
    for (QPoint at = target; at != start;) {
        at.setY(at.y() + std::clamp(start.y() - at.y(), -4, 4));
        QTest::mouseMove(handle, at);
    }
    QTest::mouseRelease(handle, Qt::LeftButton, {}, start);
    settle();
    EXPECT_EQ(container->read(view::viewControllerProvider).serverId, QStringLiteral("design"));
    EXPECT_EQ(flat(), before);
    EXPECT_EQ(calls("servers:layout:set"), 0u);
    // The next plain tap opens as ever.
    QTest::mouseClick(handle, Qt::LeftButton, {}, start);
    settle();
    EXPECT_EQ(container->read(view::viewControllerProvider).serverId, QStringLiteral("hq"));
}

// A carry that ends with no target (released beside the rail, or ended by Escape) leaves the carried tile as
// it was before the press: not pressed, painted as an untouched tile.
TEST_F(ServerRailTest, AnEndedCarryLeavesTheCarriedTileUnpressed) {
    demoWorld();
    showRail();
    const QPoint away(300, 600);
    QWidget* tile = find("rail:hq");
    ASSERT_NE(tile, nullptr);
    const QRect area(tile->mapTo(window.get(), QPoint(0, 0)), tile->size());
    const QImage untouched = window->grab(area).toImage();
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "escaped" : "released beside");
        carry("rail:hq", away);
        ASSERT_TRUE(find<RailPlaces>("rail-places")->carry());
        if (escape) {
            QTest::keyClick(window.get(), Qt::Key_Escape);
            settle();
        }
        release(away);
        QTest::mouseMove(window.get(), away);
        settle();
        EXPECT_FALSE(find<RailPlaces>("rail-places")->carry());
        EXPECT_FALSE(find<ui::ChromeButton>("rail:hq")->state().pressed);
        EXPECT_TRUE(window->grab(area).toImage() == untouched);
    }
    EXPECT_EQ(calls("servers:layout:set"), 0u);
}

// The carried face follows the pointer lifted: keyed "rail-carried", 3 % larger than the face, slightly
// faint, with the raised shadow; it goes when the carry ends.
TEST_F(ServerRailTest, TheCarriedFaceIsLiftedAndFollowsThePointer) {
    demoWorld();
    showRail();
    QWidget* face = find("rail:hq");
    ASSERT_NE(face, nullptr);
    const QSize faceSize = face->size();
    const QPoint target = centreOf("rail:design");
    carry("rail:hq", target);
    QWidget* lifted = find("rail-carried");
    ASSERT_NE(lifted, nullptr);
    EXPECT_TRUE(lifted->isVisible());
    EXPECT_EQ(find("drag-flight"), nullptr);
    EXPECT_EQ(lifted->size(), (QSizeF(faceSize) * 1.03).toSize());
    EXPECT_TRUE(lifted->geometry().contains(target)) << "under the pointer";
    EXPECT_NE(lifted->graphicsEffect(), nullptr) << "the raised shadow";
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    release(target);
    EXPECT_EQ(find("rail-carried"), nullptr);
}

TEST(RailRegistration, TheRailFillsTheShellsRailSlot) {
    registerRailScreens();
    EXPECT_TRUE(shell_slots::shellSlotMakers.has(shell_slots::ShellSlot::serverRail));
    shell_slots::shellSlotMakers.reset(shell_slots::ShellSlot::serverRail);
}

TEST_F(ServerRailTest, ACarryNearTheRailsBottomEdgeScrollsItAndStopsAtTheEnd) {
    demoWorld();
    ServerRail* rail = showRail();
    rail->setGeometry(0, 0, 72, 320);  // shorter than its places
    settle();
    auto* scroll = find<QScrollArea>("rail-scroll");
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    ASSERT_EQ(bar->value(), 0);
    const QPoint nearBottom(36, 320 - 12);
    carry("rail:hq", nearBottom);
    ASSERT_TRUE(find<RailPlaces>("rail-places")->carry());
    clock.advance(std::chrono::milliseconds(16 * 3));
    settle();
    EXPECT_EQ(bar->value(), 24) << "8 every 16 ms";
    clock.advance(std::chrono::milliseconds(16 * 200));
    settle();
    EXPECT_EQ(bar->value(), bar->maximum());
    // Back in the middle the scrolling stops; near the top it goes back up.
    QTest::mouseMove(window.get(), QPoint(36, 160));
    const int still = bar->value();
    clock.advance(std::chrono::milliseconds(160));
    EXPECT_EQ(bar->value(), still);
    QTest::mouseMove(window.get(), QPoint(36, 10));
    clock.advance(std::chrono::milliseconds(32));
    EXPECT_EQ(bar->value(), still - 16);
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    clock.advance(std::chrono::milliseconds(160));
    EXPECT_EQ(bar->value(), still - 16) << "the carry's end stops the scrolling";
    release(QPoint(36, 10));
}

TEST_F(ServerRailTest, AClosedFolderShowsItsHoverCardBesideTheTileAfterARest) {
    demoWorld();
    showRail();
    auto* tile = find<ui::ChromeButton>("rail-folder:F1");
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(tile->toolTip().isEmpty()) << "a card, not a tooltip";
    QTest::mouseMove(window.get(), centreOf("rail-folder:F1"));
    settle();
    clock.advance(std::chrono::milliseconds(399));
    QWidget* card = find("rail-folder-hint");
    EXPECT_TRUE(!card || !card->isVisible());
    clock.advance(std::chrono::milliseconds(1));
    card = find("rail-folder-hint");
    ASSERT_NE(card, nullptr);
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(card->window(), window.get()) << "drawn inside the window";
    EXPECT_EQ(find<ui::TextBox>("rail-folder-hint-title")->text(), "Fun");
    EXPECT_EQ(
        find<ui::TextBox>("rail-folder-hint-text")->text(),
        rail::railFolderServers(
            std::get<rail::RailFolderEntry>(container->read(rail::railEntriesProvider)[1]), translator));
    // Beside the tile: 20 right of it, centred on it.
    const QRect tileBox(tile->mapTo(window.get(), QPoint(0, 0)), tile->size());
    const QRect box = card->geometry();  // the card and its shadow around it
    QWidget* title = find("rail-folder-hint-title");
    EXPECT_GE(title->mapTo(window.get(), QPoint(0, 0)).x(), tileBox.right() + 20);
    EXPECT_NEAR(box.center().y(), tileBox.center().y(), 1);
    // The card is tall enough for the title and the servers line: neither is cut.
    auto* text = find<ui::TextBox>("rail-folder-hint-text");
    EXPECT_GE(title->height(), title->sizeHint().height());
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
    EXPECT_GE(title->width(), title->sizeHint().width());
    QTest::mouseMove(window.get(), QPoint(300, 800));
    settle();
    EXPECT_FALSE(card->isVisible());
    // The unnamed folder shows the server line alone.
    QTest::mouseMove(window.get(), centreOf("rail-folder:F2"));
    settle();
    clock.advance(std::chrono::milliseconds(400));
    EXPECT_FALSE(find<ui::TextBox>("rail-folder-hint-title")->isVisible());
}

// While a folder's menu is open its tile keeps its emphasis and its hover card stays away.
TEST_F(ServerRailTest, AFolderTileKeepsItsEmphasisWhileItsMenuIsOpen) {
    shell_slots::shellOpeners.set(
        shell_slots::ShellOpener::railFolderMenu,
        [](state::ProviderContainer&, QWidget* from, const shell_slots::ShellSlotArgs&) {
            ui::MenuRows rows = [](ui::Layer&) {
                ui::MenuItem item;
                item.label = QStringLiteral("Ungroup");
                item.key = QStringLiteral("test-folder-menu-row");
                return std::vector<QWidget*>{ui::contextMenuItem(std::move(item))};
            };
            ui::MenuOptions options;
            options.globalPosition = QPointF(from->mapToGlobal(from->rect().center()));
            ui::openAdaptiveMenu(from, std::move(rows), options);
        });
    demoWorld();
    showRail();
    auto* tile = find<ui::ChromeButton>("rail-folder:F1");
    ASSERT_NE(tile, nullptr);
    QTest::mouseMove(window.get(), centreOf("rail-folder:F1"));
    settle();
    QTest::mouseClick(tile, Qt::RightButton, {}, tile->rect().center());
    settle();
    ASSERT_NE(ui::currentMenu(), nullptr);
    clock.advance(std::chrono::milliseconds(500));
    settle();
    QWidget* card = find("rail-folder-hint");
    EXPECT_TRUE(!card || !card->isVisible()) << "the hover card shows under the open menu";
    QTest::mouseMove(window.get(), QPoint(300, 800));
    settle();
    EXPECT_TRUE(tile->state().hovered) << "the tile lost its emphasis while its menu is open";
    ui::closeCurrentMenu();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        settle();
        return !ui::currentMenu() && !tile->state().hovered;
    })) << "the emphasis stays after the menu closed";
    shell_slots::shellOpeners.reset(shell_slots::ShellOpener::railFolderMenu);
}

TEST_F(ServerRailTest, ARightClickOnAServerOpensItsMuteMenuAtThePointer) {
    std::vector<shell_slots::ShellSlotArgs> asked;
    shell_slots::shellOpeners.set(
        shell_slots::ShellOpener::serverMuteMenu,
        [&asked](state::ProviderContainer&, QWidget*, const shell_slots::ShellSlotArgs& args) {
            asked.push_back(args);
        });
    demoWorld();
    showRail();
    auto* button = find<ui::ChromeButton>("rail:design");
    QTest::mouseClick(button, Qt::RightButton, {}, button->rect().center());
    settle();
    shell_slots::shellOpeners.reset(shell_slots::ShellOpener::serverMuteMenu);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].serverId, "design");
    EXPECT_EQ(asked[0].name, "Design");
    EXPECT_EQ(asked[0].at, button->mapToGlobal(button->rect().center()));
}

TEST_F(ServerRailTest, TheHomeCoinCountsUnreadFriendRequests) {
    showRail();
    EXPECT_TRUE(!find("rail-home-count") || !find("rail-home-count")->isVisible());
    auto notification = [](const char* id, const char* type, bool read) {
        Json j{{"id", id}, {"type", type}, {"userId", "me"}, {"createdAt", "2026-01-01T10:00:00Z"}};
        if (read) j["readAt"] = "2026-01-01T11:00:00Z";
        return contracts::NotificationPayload::fromJson(j);
    };
    container->read(notifications::notificationsControllerProvider.notifier())
        .setState(
            {.items = json::List<contracts::NotificationPayload>(
                 {notification("n1", "friend_request", false), notification("n2", "friend_request", false),
                  notification("n3", "friend_request", true), notification("n4", "mention", false)})});
    settle();
    auto* badge = find<ui::CountBadge>("rail-home-count");
    ASSERT_NE(badge, nullptr);
    EXPECT_TRUE(badge->isVisible());
    EXPECT_EQ(badge->count(), 2);
}
