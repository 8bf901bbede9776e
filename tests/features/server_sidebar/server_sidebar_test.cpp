// The server sidebar over the demo world: the channel rows and their marks, the one-second ticker, the
// channel and category drags, the menus in their order with permission gating, and the room's deletion.
#include <gtest/gtest.h>

#include <QScopeGuard>
#include <QScrollArea>

#include "core/state/spawn.h"
#include "features/control/control_controller.h"
#include "features/control/control_records_seen_source.h"
#include "features/control/dialogs/control_dialogs.h"
#include "features/conversations/controller/reactions.h"
#include "features/rail/rail_layout_controller.h"
#include "features/servers/sidebar/room_dialogs.h"
#include "features/servers/sidebar/server_menu.h"
#include "features/servers/sidebar/sidebar_parts.h"
#include "read_states.h"
#include "server_sidebar_fixture.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/reorderable_list.h"

using namespace talemo;
using namespace talemo::servers;

namespace {

// Counts the paints of a widget.
struct PaintCount : QObject {
    explicit PaintCount(QWidget* w) { w->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++count;
        return false;
    }
    int count = 0;
};

class ServerSidebarScreen : public test::ServerSidebarTest {
protected:
    // Presses at a painted piece, moves in steps to a window point and releases (or presses Escape first).
    void drag(const QString& from, QPoint to, bool escape = false) {
        const QPoint start = centreOf(from);
        QTest::mousePress(window->childAt(start), Qt::LeftButton, {},
                          window->childAt(start)->mapFrom(window.get(), start));
        QWidget* grabbed = window->childAt(start);
        for (int i = 1; i <= 12; ++i) {
            const QPoint at = start + (to - start) * i / 12;
            QMouseEvent move(QEvent::MouseMove, QPointF(grabbed->mapFrom(window.get(), at)),
                             QPointF(grabbed->mapToGlobal(grabbed->mapFrom(window.get(), at))), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(grabbed, &move);
            settle();
        }
        if (escape) {
            QTest::keyClick(window.get(), Qt::Key_Escape);
            settle();
        }
        QTest::mouseRelease(grabbed, Qt::LeftButton, {}, grabbed->mapFrom(window.get(), to));
        for (int i = 0; i < 5; ++i) {
            clock.advance(std::chrono::milliseconds(300));
            settle();
        }
    }
};

}  // namespace

TEST_F(ServerSidebarScreen, WithoutManageChannelsNoEmptyCategoryNoAddNoDrag) {
    // Take the Staff role away: the demo user is then a plain member.
    becomePlainMember();
    EXPECT_FALSE(shown("category-empty:225"));
    EXPECT_FALSE(shown("category-add:221"));
    ASSERT_TRUE(sidebar->list()->canReorder);
    EXPECT_FALSE(sidebar->list()->canReorder(QStringLiteral("ch:233")));
    // Folding still works.
    click("cat:221", Qt::LeftButton, QPoint(60, 20));
    EXPECT_FALSE(shown("channel-row:233"));
    // And unfolding brings the rows back (the folds are the process's preferences: the next test starts
    // unfolded).
    click("cat:221", Qt::LeftButton, QPoint(60, 20));
    EXPECT_TRUE(shown("channel-row:233"));
}

TEST_F(ServerSidebarScreen, UnreadPillOutsideTheEdgeAndOnlyThatRowChanges) {
    ASSERT_TRUE(sidebar->rowOf("233"));
    const int before234 = sidebar->itemsMade("ch:234");
    const int before233 = sidebar->itemsMade("ch:233");
    container->read(conversations::readStateControllerProvider.notifier())
        .setState(test::readStates({{"conv-233", 5, 2}}));
    settle();
    EXPECT_EQ(sidebar->itemsMade("ch:233"), before233 + 1);
    EXPECT_EQ(sidebar->itemsMade("ch:234"), before234);
    const auto pill = painted("channel-pill:233");
    ASSERT_TRUE(pill);
    const QPoint pillAt = pill->rect.topLeft();
    const QPoint buttonAt = painted("channel-row:233")->rect.topLeft();
    EXPECT_EQ(buttonAt.x() - pillAt.x(), 8);  // 8 left of the row's left edge
    EXPECT_TRUE(shown("channel-mentions:233"));
    EXPECT_EQ(painted("channel-mentions:233")->text, QStringLiteral("2"));
    EXPECT_EQ(sidebar->rowOf("233")->look().nameInk, ui::Ink::text);
}

// A channel with reactions to the user's messages not seen yet shows the heart among its trailing marks,
// before its mentions; the heart goes once they are seen.
TEST_F(ServerSidebarScreen, AChannelWithUnseenReactionsShowsTheHeartBeforeItsMentions) {
    ASSERT_TRUE(sidebar->rowOf("233"));
    EXPECT_FALSE(shown("reaction-mark:conv-233"));
    auto& unread = container->read(conversations::unreadReactionsProvider.notifier());
    container->read(conversations::readStateControllerProvider.notifier())
        .setState(test::readStates({{"conv-233", 5, 2}}));
    unread.put(QStringLiteral("conv-233"), 1);
    // The mentions and the heart reach the row apart; on a loaded machine the second may take a turn.
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return shown("reaction-mark:conv-233") && painted("channel-mentions:233");
    }));
    const QRect heart = painted("reaction-mark:conv-233")->rect;
    EXPECT_EQ(heart.size(), QSize(14, 14));
    EXPECT_LT(heart.right(), painted("channel-mentions:233")->rect.left());
    EXPECT_FALSE(shown("reaction-mark:conv-234"));
    unread.put(QStringLiteral("conv-233"), 0);
    settle();
    EXPECT_FALSE(shown("reaction-mark:conv-233"));
}

TEST_F(ServerSidebarScreen, AChannelChangedInPlaceMakesOnlyItsRowAgain) {
    const auto rename = [&](const QString& id, const QString& name) {
        container->read(servers::serverChannelsProvider.notifier())
            .update(QStringLiteral("200"), [&](const contracts::ServerDetailPayload& d) {
                contracts::ServerDetailPayload next = d;
                for (std::size_t i = 0; i < d.channels.size(); ++i) {
                    if (d.channels[i].id != id) continue;
                    contracts::ChannelPayload ch = d.channels[i];
                    ch.name = name;
                    next.channels = d.channels.replacedAt(i, std::move(ch));
                }
                return next;
            });
        settle();
    };
    ASSERT_TRUE(sidebar->rowOf("233") && sidebar->rowOf("234"));
    const int made233 = sidebar->itemsMade("ch:233");
    const int made234 = sidebar->itemsMade("ch:234");
    const int madeHeader = sidebar->itemsMade("cat:221");
    rename(QStringLiteral("233"), QStringLiteral("general-chat"));
    EXPECT_EQ(painted("channel-row:233")->text, QStringLiteral("general-chat"));
    EXPECT_EQ(sidebar->itemsMade("ch:233"), made233 + 1);
    EXPECT_EQ(sidebar->itemsMade("ch:234"), made234);
    EXPECT_EQ(sidebar->itemsMade("cat:221"), madeHeader);
    // While filtering, a name decides whether the row is listed: the entries are made again.
    sidebar->setFilter(QStringLiteral("general"));
    settle();
    EXPECT_TRUE(shown("channel-row:233"));
    rename(QStringLiteral("233"), QStringLiteral("lounge"));
    EXPECT_FALSE(shown("channel-row:233"));
}

TEST_F(ServerSidebarScreen, HoverButtonsComeAndGo) {
    EXPECT_FALSE(shown("channel-gear:233"));  // shown on hover only
    hover(QStringLiteral("channel-row:233"));
    EXPECT_TRUE(shown("channel-gear:233"));
    hover(QString());
    EXPECT_FALSE(shown("channel-gear:233"));
    // Shown again, they keep the row's actions.
    hover(QStringLiteral("channel-row:233"));
    ASSERT_TRUE(shown("channel-gear:233"));
    click(QStringLiteral("channel-gear:233"));
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back().opener, shell_slots::ShellOpener::channelSettings);
}

TEST_F(ServerSidebarScreen, TheOneSecondTickerRepaintsOnlyTheMark) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock.wallNowMs(), Qt::UTC);
    VoicePresenceState presence;
    presence.participants[QStringLiteral("236")] = {
        {.userId = QStringLiteral("1001"), .joinedAt = now.addSecs(-65 * 60).toString(Qt::ISODateWithMs)},
        {.userId = QStringLiteral("1002"), .joinedAt = now.addSecs(-60).toString(Qt::ISODateWithMs)}};
    setPresence(presence);
    ASSERT_TRUE(painted("voice-active-since:2"));
    EXPECT_EQ(painted("voice-active-since:2")->text, QStringLiteral("1:05:00"));
    const int rowLooks = sidebar->itemsMade("ch:236");
    const int refreshes = sidebar->refreshCount();
    PaintCount paints(sidebar->list()->viewport());
    clock.advance(std::chrono::seconds(1));
    settle();
    QApplication::processEvents();
    EXPECT_EQ(painted("voice-active-since:2")->text, QStringLiteral("1:05:01"));
    EXPECT_GT(paints.count, 0);
    EXPECT_EQ(sidebar->itemsMade("ch:236"), rowLooks);  // the row is not made again
    EXPECT_EQ(sidebar->refreshCount(), refreshes);

    // Without a start time: the count, and no timer.
    presence.participants[QStringLiteral("236")] = {{.userId = QStringLiteral("1001")}};
    setPresence(presence);
    ASSERT_TRUE(painted("voice-active-since:1"));
    EXPECT_EQ(painted("voice-active-since:1")->text, QStringLiteral("1"));
}

TEST_F(ServerSidebarScreen, DragAChannelIntoAnotherCategory) {
    // off-topic (234, in Talk) dropped on rules (231, in Info): it lands in Info.
    drag(QStringLiteral("channel-row:234"), centreOf(QStringLiteral("channel-row:231")) - QPoint(0, 10));
    ASSERT_TRUE(test::spinUntil([&] { return channelOf("234")->categoryId == QStringLiteral("220"); }));
    EXPECT_FALSE(received(QStringLiteral("channels:arrange")).empty());
}

// A window that shows the first categories only.
class ShortServerSidebar : public ServerSidebarScreen {
protected:
    ShortServerSidebar() { height = 480; }
};

// A channel that another category takes (no row coming or going, none looking otherwise) shows in its
// new place at once, and in the old one again once moved back.
TEST_F(ShortServerSidebar, AChannelMovedToAnotherCategoryShowsThereAtOnce) {
    const auto between = [&](const char* above, const char* below) {
        const auto row = painted("channel-row:234");
        const auto a = painted(QString::fromLatin1(above));
        const auto b = painted(QString::fromLatin1(below));
        return row && a && b && a->rect.top() < row->rect.top() && row->rect.top() < b->rect.top();
    };
    ASSERT_TRUE(between("category:221", "category:222"));
    auto& channels = container->read(serverChannelsProvider.notifier());
    auto move = channels.moveChannel(QStringLiteral("200"), QStringLiteral("234"), std::nullopt,
                                     QStringLiteral("231"), QStringLiteral("220"));
    settle();
    EXPECT_TRUE(between("category:220", "category:221"));
    test::runTask(std::move(move));
    settle();
    EXPECT_TRUE(between("category:220", "category:221"));
    auto back = channels.moveChannel(QStringLiteral("200"), QStringLiteral("234"), std::nullopt,
                                     QStringLiteral("233"), QStringLiteral("221"));
    settle();
    EXPECT_TRUE(between("category:221", "category:222"));
    test::runTask(std::move(back));
}

TEST_F(ServerSidebarScreen, EscapeCancelsAChannelDrag) {
    drag(QStringLiteral("channel-row:234"), centreOf(QStringLiteral("channel-row:231")), true);
    EXPECT_EQ(channelOf("234")->categoryId, QStringLiteral("221"));
    EXPECT_TRUE(received(QStringLiteral("channels:arrange")).empty());
}

TEST_F(ServerSidebarScreen, DragACategoryBelowAnother) {
    ASSERT_EQ(categoryOrder(), (QStringList{"220", "221", "222", "223", "224", "225"}));
    // Talk (221) dragged into the lower half of Machines (223).
    ASSERT_TRUE(painted("category:221"));
    QWidget* talk = sidebar->list()->viewport();
    // While it flies every header folds; the target is found after the fold.
    const QPoint start = centreOf(QStringLiteral("category:221"));
    const int grabY = start.y() - painted("cat:221")->rect.top();
    QTest::mousePress(talk, Qt::LeftButton, {}, talk->mapFrom(window.get(), start));
    QMouseEvent first(QEvent::MouseMove, QPointF(talk->mapFrom(window.get(), start + QPoint(0, 8))),
                      QPointF(talk->mapToGlobal(talk->mapFrom(window.get(), start + QPoint(0, 8)))),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(talk, &first);
    settle();
    ASSERT_TRUE(container->read(categoryDragProvider).has_value());
    EXPECT_TRUE(shown("category-flight"));
    EXPECT_FALSE(shown("channel-row:233"));  // channels inside categories shrink away
    EXPECT_TRUE(shown("channel-row:230"));   // the uncategorised channel stays
    // One move puts the card's top edge into the lower half of Machines' slot.
    const QRect machines = painted("cat:223")->rect;
    const QPoint target = machines.topLeft() + QPoint(40, machines.height() * 3 / 4) + QPoint(0, grabY);
    QMouseEvent move(QEvent::MouseMove, QPointF(talk->mapFrom(window.get(), target)),
                     QPointF(talk->mapToGlobal(talk->mapFrom(window.get(), target))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(talk, &move);
    settle();
    ASSERT_TRUE(container->read(categoryDragProvider));
    EXPECT_EQ(container->read(categoryDragProvider)->hover, std::optional<int>(4));
    QTest::mouseRelease(talk, Qt::LeftButton, {}, talk->mapFrom(window.get(), target));
    settle();
    EXPECT_FALSE(container->read(categoryDragProvider).has_value());
    ASSERT_TRUE(test::spinUntil(
        [&] { return categoryOrder() == QStringList{"220", "222", "223", "221", "224", "225"}; }));
    EXPECT_TRUE(shown("channel-row:233"));
}

TEST_F(ServerSidebarScreen, EscapeCancelsACategoryDrag) {
    drag(QStringLiteral("category:221"), centreOf(QStringLiteral("category:224")), true);
    EXPECT_FALSE(container->read(categoryDragProvider).has_value());
    EXPECT_EQ(categoryOrder(), (QStringList{"220", "221", "222", "223", "224", "225"}));
    EXPECT_TRUE(received(QStringLiteral("channels:arrange")).empty());
    EXPECT_FALSE(find("category-flight"));
}

TEST_F(ServerSidebarScreen, ChannelMenuInItsOrder) {
    rightClick(QStringLiteral("channel-row:233"));
    EXPECT_EQ(menuKeys(), (QStringList{"channel-menu:invite", "channel-menu:settings", "channel-menu:notify",
                                       "notify-mute", "channel-menu:delete"}));
    EXPECT_TRUE(sidebar->menuOpenOf("233"));
    tapMenu(QStringLiteral("channel-menu:delete"));
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back().opener, shell_slots::ShellOpener::deleteChannel);
    EXPECT_EQ(opened.back().args.channelId, QStringLiteral("233"));
    EXPECT_FALSE(ui::currentMenu());
    EXPECT_FALSE(sidebar->menuOpenOf("233"));
}

TEST_F(ServerSidebarScreen, ChannelMenuWithoutPermissions) {
    becomePlainMember();
    rightClick(QStringLiteral("channel-row:233"));
    EXPECT_EQ(menuKeys(), (QStringList{"channel-menu:notify", "notify-mute"}));
}

TEST_F(ServerSidebarScreen, NotificationLevelMutesTheChannel) {
    rightClick(QStringLiteral("channel-row:234"));
    auto* notify = window->findChild<ui::MenuRow*>(QStringLiteral("notify-mute"));
    ASSERT_TRUE(notify);
    EXPECT_EQ(notify->item().label, translator.t("chat.action.mute"));
    EXPECT_FALSE(notify->item().checked);
    notify->activateRow();  // opens the terms beside it
    settle();
    tapMenu(QStringLiteral("mute-duration:1h"));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return look("234")->bell;
    }));
    const Json sent = received(QStringLiteral("mute:set"));
    ASSERT_FALSE(sent.empty());
    const QDateTime until = QDateTime::fromString(
        QString::fromStdString(sent.back()["payload"]["mutedUntil"].get<std::string>()), Qt::ISODateWithMs);
    EXPECT_EQ(until.toMSecsSinceEpoch() / 1000, clock.wallNowMs() / 1000 + 3600);
    EXPECT_EQ(look("234")->state, ChannelRowState::dimmed);
    // Muted for a time, the mute row is checked.
    rightClick(QStringLiteral("channel-row:234"));
    auto* again = window->findChild<ui::MenuRow*>(QStringLiteral("notify-mute"));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->item().checked);
    ui::closeCurrentMenu();
}

// A refused channel mute leaves the terms open and enabled, with no message for the user.
TEST_F(ServerSidebarScreen, ARefusedChannelMuteLeavesTheTermsOpenToTryAgain) {
    scriptError(QStringLiteral("mute:set"), QStringLiteral("Internal error"));
    rightClick(QStringLiteral("channel-row:234"));
    auto* mute = window->findChild<ui::MenuRow*>(QStringLiteral("notify-mute"));
    ASSERT_TRUE(mute);
    mute->activateRow();
    settle();
    tapMenu(QStringLiteral("mute-duration:1h"));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !received(QStringLiteral("mute:set")).empty();
    }));
    settle();
    auto* again = window->findChild<ui::MenuRow*>(QStringLiteral("mute-duration:1h"));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->item().enabled);
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_FALSE(look("234")->bell);
    ui::closeCurrentMenu();
}

TEST_F(ServerSidebarScreen, CategoryMenuInItsOrder) {
    rightClick(QStringLiteral("category:220"));
    EXPECT_EQ(menuKeys(),
              (QStringList{"category-menu:toggle", "category-menu:toggle-all", "category-menu:create-channel",
                           "category-menu:rename", "category-menu:down", "category-menu:delete"}));
    tapMenu(QStringLiteral("category-menu:toggle-all"));
    const auto folds = container->read(collapsedCategoriesProvider);
    for (const char* id : {"220", "221", "222", "223", "224", "225"}) EXPECT_TRUE(folds.contains(id)) << id;
    rightClick(QStringLiteral("category:225"));
    EXPECT_EQ(menuKeys(),
              (QStringList{"category-menu:toggle", "category-menu:toggle-all", "category-menu:create-channel",
                           "category-menu:rename", "category-menu:up", "category-menu:delete"}));
    tapMenu(QStringLiteral("category-menu:rename"));
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back().opener, shell_slots::ShellOpener::renameCategory);
    EXPECT_EQ(opened.back().args.id, QStringLiteral("225"));
}

// The folder choices of the server menu stand in a column keyed by the server.
TEST_F(ServerSidebarScreen, TheFolderChoicesAreAColumnKeyedByTheServer) {
    rail::RailLayoutState layout = container->read(rail::railLayoutControllerProvider);
    layout.loaded = true;
    container->read(rail::railLayoutControllerProvider.notifier()).setState(layout);
    settle();
    ui::openAdaptiveMenu(sidebar, servers::railFolderChoices(sidebar, QStringLiteral("200")));
    settle();
    QWidget* column = find("server-folder-choices:200");
    ASSERT_NE(column, nullptr);
    EXPECT_TRUE(column->isAncestorOf(find("server-folder-choice:new")));
    ui::closeCurrentMenu();
}

TEST_F(ServerSidebarScreen, ServerMenuForAMemberWhoIsNotTheOwner) {
    auto* header = sidebar->header();
    header->openMenu();
    header->openMenu();  // a second tap while it opens does nothing
    settle();
    EXPECT_TRUE(header->menuOpen());
    const QStringList keys = menuKeys();
    EXPECT_EQ(keys.first(), QStringLiteral("server-menu:invite"));
    EXPECT_TRUE(keys.contains("server-menu:roles"));
    EXPECT_FALSE(keys.contains("server-menu:bans"));
    EXPECT_TRUE(keys.contains("server-menu:createCategory"));
    EXPECT_EQ(keys.last(), QStringLiteral("server-menu:leave"));
    EXPECT_FALSE(keys.contains("server-menu:delete"));
    tapMenu(QStringLiteral("server-menu:notify"));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !header->menuOpen();
    }));
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back().opener, shell_slots::ShellOpener::serverNotifications);
}

// A guest's header is plain: no caret, no tooltip, and a press opens no server menu.
TEST_F(ServerSidebarScreen, AGuestsHeaderOffersNoServerMenu) {
    EXPECT_TRUE(find<QWidget>(QStringLiteral("server-header-caret"))->isVisible());
    accounts::AuthUser guest{test::kServersMe};
    guest.guestAccount = true;
    container->read(accounts::authControllerProvider.notifier()).setState({.user = guest});
    settle();
    auto* header = sidebar->header();
    EXPECT_FALSE(find<QWidget>(QStringLiteral("server-header-caret"))->isVisible());
    QWidget* title = find<QWidget>(QStringLiteral("server-header-title"));
    QTest::mouseClick(title, Qt::LeftButton, {}, title->rect().center());
    settle();
    EXPECT_FALSE(header->menuOpen());
    EXPECT_TRUE(menuKeys().isEmpty());
}

TEST_F(ServerSidebarScreen, RoomMenuForAManager) {
    rightClick(QStringLiteral("channel-row:238"));
    EXPECT_EQ(menuKeys(), (QStringList{"room-menu:rename", "room-menu:limit", "room-menu:delete"}));
    EXPECT_TRUE(find("room-menu:limit-value"));
    auto* limit = window->findChild<ui::MenuRow*>(QStringLiteral("room-menu:limit"));
    limit->activateRow();
    settle();
    ASSERT_NE(find("room-limits"), nullptr);
    EXPECT_TRUE(find("room-limits")->isAncestorOf(find("room-limit:none"))) << "the limits' keyed column";
    tapMenu(QStringLiteral("room-limit:none"));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        const auto c = channelOf("238");
        return c && c->room && !c->room->userLimit;
    }));
    const Json sent = received(QStringLiteral("room:update"));
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(sent.back()["payload"]["userLimit"].is_null());
}

TEST_F(ServerSidebarScreen, DeletingARoomWithOthersAsksFirst) {
    VoicePresenceState presence;
    presence.participants[QStringLiteral("238")] = {
        {.userId = test::kServersMe}, {.userId = QStringLiteral("1001")}, {.userId = QStringLiteral("1002")}};
    setPresence(presence);
    rightClick(QStringLiteral("channel-row:238"));
    tapMenu(QStringLiteral("room-menu:delete"));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return find("room-delete-hint") != nullptr;
    }));
    EXPECT_EQ(find<ui::TextBox>("room-delete-hint")->text(), translator.plural("voice.room.deleteHint", 2));
    find<ui::ChromeButton>("room-delete-cancel")->activate();
    settle();
    EXPECT_TRUE(received(QStringLiteral("channel:delete")).empty());
    EXPECT_TRUE(channelOf("238"));

    rightClick(QStringLiteral("channel-row:238"));
    tapMenu(QStringLiteral("room-menu:delete"));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return find("room-delete-confirm") != nullptr;
    }));
    find<ui::ChromeButton>("room-delete-confirm")->activate();
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !channelOf("238");
    }));
}

TEST_F(ServerSidebarScreen, ARoomQuestionAnsweredAfterTheAccountWentDeletesNothing) {
    // The question is asked for another account's container, which goes (an account switch or a
    // sign-out) while the question is open.
    auto account = std::make_unique<state::ProviderContainer>(
        std::vector<state::Override>{i18n::translatorProvider.overrideWithValue(translator)});
    QWidget host;
    host.resize(700, 600);
    ui::Env& env = ui::installEnv(&host);
    env.setContainer(account.get());
    env.setTranslator(&translator);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    const contracts::ChannelPayload room = *channelOf("238");
    std::optional<bool> deleted;
    auto ask = [&]() -> QCoro::Task<> {
        auto asking = servers::deleteRoomAsking(&host, 2, room, QStringLiteral("200"));
        deleted = co_await std::move(asking);
    };
    auto asked = ask();
    state::spawn(std::move(asked), QStringLiteral("test roomDelete"));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return host.findChild<ui::ChromeButton*>(QStringLiteral("room-delete-confirm")) != nullptr;
    }));
    env.setContainer(nullptr);
    account->dispose();
    account.reset();
    host.findChild<ui::ChromeButton*>(QStringLiteral("room-delete-confirm"))->activate();
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return deleted.has_value();
    }));
    EXPECT_FALSE(*deleted);
    EXPECT_TRUE(received(QStringLiteral("channel:delete")).empty());
    EXPECT_TRUE(channelOf("238"));
}

TEST_F(ServerSidebarScreen, DeletingARoomWithNobodyElseDoesNotAsk) {
    rightClick(QStringLiteral("channel-row:238"));
    tapMenu(QStringLiteral("room-menu:delete"));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !channelOf("238");
    }));
    EXPECT_FALSE(find("room-delete"));
}

// The sidebar's side of a dragged voice participant: which row is under the pointer, and the candidate's
// highlight on that row only.
TEST_F(ServerSidebarScreen, AVoiceRowTakesADraggedParticipantAndShowsItselfAsTheCandidate) {
    ASSERT_TRUE(shown("channel-row:236"));
    ASSERT_TRUE(shown("channel-row:233"));
    const auto hangout = sidebar->voiceDropChannelAt(centreOf("channel-row:236"));
    ASSERT_TRUE(hangout);
    EXPECT_EQ(hangout->id, QStringLiteral("236"));
    EXPECT_FALSE(sidebar->voiceDropChannelAt(centreOf("channel-row:233")));  // a text channel
    EXPECT_FALSE(sidebar->voiceDropChannelAt(QPoint(-10, -10)));

    sidebar->setVoiceDropHighlight(QStringLiteral("236"));
    settle();
    ASSERT_TRUE(sidebar->rowOf(QStringLiteral("236")));
    EXPECT_TRUE(sidebar->rowOf(QStringLiteral("236"))->look().dropHighlight);
    EXPECT_FALSE(sidebar->lookOf(QStringLiteral("233"))->dropHighlight);
    sidebar->setVoiceDropHighlight(std::nullopt);
    settle();
    EXPECT_FALSE(sidebar->rowOf(QStringLiteral("236"))->look().dropHighlight);
}

TEST_F(ServerSidebarScreen, AControlDroppedOutOfItsBlockLeavesIt) {
    std::vector<shell_slots::ShellSlotArgs> moves;
    shell_slots::shellOpeners.set(
        shell_slots::ShellOpener::controlBlockSet,
        [&moves](state::ProviderContainer&, QWidget*, const shell_slots::ShellSlotArgs& args) {
            moves.push_back(args);
        });
    const auto restore =
        qScopeGuard([] { shell_slots::shellOpeners.reset(shell_slots::ShellOpener::controlBlockSet); });
    ASSERT_TRUE(painted("control-block:press"));
    // Press line (239, in block "press") dropped on rules (231): out of its block, and moved there.
    drag(QStringLiteral("channel-row:239"), centreOf(QStringLiteral("channel-row:231")) - QPoint(0, 10));
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].channelId, QStringLiteral("239"));
    EXPECT_EQ(moves[0].id, QString());
    EXPECT_FALSE(received(QStringLiteral("channels:arrange")).empty());
}

TEST_F(ServerSidebarScreen, AFailedUngroupOrDropOfABlockIsToldInAToast) {
    // The control dialogs' own openers, as the app registers them.
    control::registerControlDialogs();
    const auto restore = qScopeGuard([] {
        for (auto opener :
             {shell_slots::ShellOpener::controlBlockMenu, shell_slots::ShellOpener::controlBlockSet,
              shell_slots::ShellOpener::controlBlockPick, shell_slots::ShellOpener::renameControl,
              shell_slots::ShellOpener::duplicateControl, shell_slots::ShellOpener::scenarioRights,
              shell_slots::ShellOpener::newScenario, shell_slots::ShellOpener::controlSettings})
            shell_slots::shellOpeners.reset(opener);
    });
    if (!inProcess) GTEST_SKIP() << "the role change is pushed by the in-process gateway";
    // Staff (the test user's role) may manage controls, so the block row has its menu.
    Json world = worldDetail(QStringLiteral("200"));
    Json staff;
    for (Json& role : world.at("roles")) {
        if (role.at("id") != "210") continue;
        role["permissions"].push_back("manage_control");
        staff = role;
    }
    staff["serverId"] = "200";
    gateway->reply(QStringLiteral("server:get"), world,
                   {.times = 0, .when = Json{{"serverId", "200"}}, .first = true});
    gateway->push(QStringLiteral("role:updated"), staff);
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return serverCan(detail().get(), test::kServersMe, QStringLiteral("manage_control"));
    }));
    const QString reason = translator.t("control.error.control_forbidden");
    ASSERT_TRUE(painted("control-block:press"));
    // The block's menu, pressed at the row; its ungroup refused by the server.
    scriptError(QStringLiteral("control:block:set"), QStringLiteral("control:block:set: control_forbidden"));
    rightClick(QStringLiteral("control-block:press"));
    auto* ungroup = window->findChild<ui::MenuRow*>(QStringLiteral("control-block-menu-ungroup"));
    ASSERT_TRUE(ungroup && ungroup->isVisible());
    QTest::mouseClick(ungroup->window()->windowHandle(), Qt::LeftButton, {},
                      ungroup->mapTo(ungroup->window(), ungroup->rect().center()));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !toasts.isEmpty();
    }));
    EXPECT_EQ(toasts.back(), translator.t("control.block.ungroupFailed", {{"reason", reason}}));
    ASSERT_EQ(received(QStringLiteral("control:block:set")).size(), 1u);
    EXPECT_TRUE(received(QStringLiteral("control:block:set"))[0].at("payload").at("block").is_null());
    // Press line dropped out of its block, the move refused: told too.
    toasts.clear();
    scriptError(QStringLiteral("control:block:set"), QStringLiteral("control:block:set: control_forbidden"));
    drag(QStringLiteral("channel-row:239"), centreOf(QStringLiteral("channel-row:231")) - QPoint(0, 10));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !toasts.isEmpty();
    }));
    EXPECT_EQ(toasts.back(), translator.t("control.block.moveFailed", {{"reason", reason}}));
    ASSERT_EQ(received(QStringLiteral("control:block:set")).size(), 2u);
    EXPECT_EQ(received(QStringLiteral("control:block:set"))[1].at("payload").at("channelIds"),
              Json::array({"239"}));
}

// The sidebar as the app starts it: the control feature tells it of the account's control records.
class ServerSidebarControlRights : public ServerSidebarScreen {
protected:
    ServerSidebarControlRights() { control::registerControlRecordsSeen(); }
    ~ServerSidebarControlRights() override { control::unregisterControlRecordsSeen(); }
};

TEST_F(ServerSidebarControlRights, AControlsOwnManageRightOffersItsSettingsButNotWhatTheServerRightGives) {
    if (!inProcess) GTEST_SKIP() << "the control record is answered by the in-process gateway";
    std::vector<shell_slots::ShellSlotArgs> settings;
    shell_slots::shellOpeners.set(
        shell_slots::ShellOpener::controlSettings,
        [&settings](state::ProviderContainer&, QWidget*, const shell_slots::ShellSlotArgs& args) {
            settings.push_back(args);
        });
    const auto restore =
        qScopeGuard([] { shell_slots::shellOpeners.reset(shell_slots::ShellOpener::controlSettings); });
    // The user may not manage controls in this server: the sidebar asks for the listed control's record.
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return received(QStringLiteral("control:get")).size() == 1;
    }));
    EXPECT_EQ(received(QStringLiteral("control:get"))[0].at("payload").value("channelId", ""), "239");
    auto& controls = container->read(control::controlControllerProvider.notifier());
    // That first ask gets no answer and fails at its time-out; without the record the menu offers no
    // settings.
    clock.advance(std::chrono::minutes(2));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !controls.state().isLoading(QStringLiteral("239"));
    }));
    rightClick(QStringLiteral("channel-row:239"));
    EXPECT_FALSE(menuKeys().contains(QStringLiteral("control-menu-settings")));
    ui::closeCurrentMenu();
    settle();

    // The record comes, granting "control_manage" on this control only: the sidebar rebuilds by itself.
    gateway->reply(
        QStringLiteral("control:get"),
        Json{{"channelId", "239"}, {"serverId", "200"}, {"level", "none"}, {"rights", {"control_manage"}}},
        {.first = true});
    test::runTask(controls.load(QStringLiteral("239")));
    rightClick(QStringLiteral("channel-row:239"));
    const QStringList keys = menuKeys();
    EXPECT_TRUE(keys.contains(QStringLiteral("control-menu-settings"))) << keys.join(u' ').toStdString();
    // Deleting, duplicating and blocks stay with the server's "manage_control".
    EXPECT_FALSE(keys.contains(QStringLiteral("control-menu-delete")));
    EXPECT_FALSE(keys.contains(QStringLiteral("control-menu-duplicate")));
    EXPECT_FALSE(keys.contains(QStringLiteral("control-menu-block")));
    tapMenu(QStringLiteral("control-menu-settings"));
    ASSERT_EQ(settings.size(), 1u);
    EXPECT_EQ(settings[0].channelId, QStringLiteral("239"));
    // The sidebar asked only once, whatever came of it.
    EXPECT_EQ(received(QStringLiteral("control:get")).size(), 2u);
}
