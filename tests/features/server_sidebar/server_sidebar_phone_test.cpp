// The server sidebar in the phone shell's layout (390 × 844) over the demo world: the larger rows without
// tooltips or hover buttons, the phone captions and empty-category row, the long presses that open the
// channel, room and category menus as sheets, the category lift with its 18 px rule, the phone's voice
// taps, and the dialogs that rise as sheets.
#include <gtest/gtest.h>

#include "features/rail/rail_layout_controller.h"
#include "features/servers/dialogs/dialog_common.h"
#include "features/servers/sidebar/room_dialogs.h"
#include "features/servers/sidebar/server_menu.h"
#include "read_states.h"
#include "server_sidebar_fixture.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace talemo::servers;

namespace {

class ServerSidebarPhone : public test::ServerSidebarTest {
protected:
    void SetUp() override {
        usePhone();
        test::ServerSidebarTest::SetUp();
    }
    QWidget* viewport() const { return sidebar->list()->viewport(); }
    QPoint inViewport(const QString& key) const { return viewport()->mapFrom(window.get(), centreOf(key)); }
    void wait(int ms) {
        for (int step = 0; step < ms; step += 100) {
            clock.advance(std::chrono::milliseconds(100));
            settle();
        }
    }
    // Sends a move of the held finger to a point of the widget.
    static void moveTo(QWidget* w, QPoint at) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &move);
        settle();
    }
    ui::PhoneSheet* sheet() const { return find<ui::PhoneSheet>("phone-sheet"); }
    QString sheetRoute() const {
        auto* s = sheet();
        auto* layer = s ? dynamic_cast<ui::Layer*>(s->parentWidget()) : nullptr;
        return layer ? layer->name() : QString();
    }
    QString sheetTitle() const {
        auto* title = find<ui::TextBox>("phone-sheet-title");
        return title ? title->text() : QString();
    }
    // A long press on a painted piece's centre: held `ms`, moved by `by` once held, then released.
    void longPress(const QString& key, int ms, QPoint by = {}) {
        QWidget* w = viewport();
        const QPoint at = inViewport(key);
        QTest::mousePress(w, Qt::LeftButton, {}, at);
        wait(ms);
        if (!by.isNull()) {
            moveTo(w, at + by / 2);
            moveTo(w, at + by);
        }
        QTest::mouseRelease(w, Qt::LeftButton, {}, at + by);
        wait(600);
    }
    std::vector<shell_slots::ShellOpener> openers() const {
        std::vector<shell_slots::ShellOpener> out;
        for (const auto& o : opened) out.push_back(o.opener);
        return out;
    }
};

}  // namespace

TEST_F(ServerSidebarPhone, RowsTakeThePhoneSizesWithoutTooltipsOrHoverButtons) {
    ASSERT_TRUE(look("233"));
    EXPECT_TRUE(look("233")->phone);
    EXPECT_EQ(painted("channel-row:233")->rect.height(), 48);
    // The entry channel tells its hint on the desktop only.
    ASSERT_TRUE(look("237"));
    EXPECT_TRUE(look("237")->tooltip.isEmpty());
    // Hovering shows no settings button.
    hover(QStringLiteral("channel-row:233"));
    EXPECT_FALSE(shown("channel-gear:233"));  // never shown on the phone
    EXPECT_FALSE(look("233")->settingsButton);
    // The unread pill sits 6 left of the row, the mentions badge beside the name.
    container->read(conversations::readStateControllerProvider.notifier())
        .setState(test::readStates({{"conv-233", 5}}));
    settle();
    const auto pill = painted("channel-pill:233");
    ASSERT_TRUE(pill);
    EXPECT_EQ(painted("channel-row:233")->rect.left() - pill->rect.left(), 6);
}

TEST_F(ServerSidebarPhone, CaptionsAndTheEmptyCategoryRowTakeThePhoneForm) {
    ASSERT_TRUE(painted("category:220"));
    auto* caption = dynamic_cast<CaptionItem*>(sidebar->list()->visibleItem(QStringLiteral("cat:220")));
    ASSERT_TRUE(caption);
    EXPECT_TRUE(caption->shown().phone);
    EXPECT_EQ(painted("category:220")->text, QStringLiteral("Info"));
    // The first header has no gap above it; the others keep theirs.
    EXPECT_EQ(painted("category:220")->rect.top() - painted("cat:220")->rect.top(), 0);
    EXPECT_EQ(painted("category:221")->rect.top() - painted("cat:221")->rect.top(), 2);
    EXPECT_TRUE(shown("category-add:221"));
    sidebar->list()->ensureVisible(QStringLiteral("empty:225"));
    settle();
    ASSERT_TRUE(painted("empty:225"));
    EXPECT_EQ(sidebar->list()->itemRect(QStringLiteral("empty:225")).height(), 40);
}

TEST_F(ServerSidebarPhone, WithoutAnOpenChannelTheServersLastTextChannelStandsForIt) {
    view::ViewState state = container->read(view::viewControllerProvider);
    state.channelId = std::nullopt;
    state.lastTextChannelByServer[QStringLiteral("200")] = QStringLiteral("233");
    container->read(view::viewControllerProvider.notifier()).setState(state);
    settle();
    EXPECT_EQ(look("233")->state, ChannelRowState::open);
    EXPECT_NE(look("230")->state, ChannelRowState::open);
}

TEST_F(ServerSidebarPhone, ALongPressOnAChannelOpensItsMenuAsASheet) {
    // A channel that can be dragged: the press is held, lifts the row, and ends where it began.
    longPress(QStringLiteral("channel-row:233"), 600);
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheetRoute(), QStringLiteral("adaptive-menu"));
    EXPECT_EQ(sheetTitle(), QStringLiteral("general"));
    EXPECT_TRUE(received(QStringLiteral("channels:arrange")).empty());
    // The press did not open the channel.
    EXPECT_EQ(container->read(view::viewControllerProvider).channelId,
              std::optional<QString>(QStringLiteral("230")));
}

TEST_F(ServerSidebarPhone, TheChannelMenuSheetOpensNotificationsAndMuteTermsAsPages) {
    sidebar->openMenuOf(QStringLiteral("ch:233"), std::nullopt);
    settle();
    ASSERT_TRUE(sheet());
    tapMenu(QStringLiteral("channel-menu:notify"));
    settle();
    // The level page, with the mute row the desktop keeps beside it.
    EXPECT_TRUE(find("notify-back"));
    EXPECT_TRUE(find("notify-level:mentions"));
    EXPECT_FALSE(find("channel-menu:settings"));
    tapMenu(QStringLiteral("notify-level:mute-for"));
    settle();
    EXPECT_TRUE(find("mute-for-back"));
    EXPECT_FALSE(find("notify-level:mentions"));
    tapMenu(QStringLiteral("mute-for-back"));
    settle();
    EXPECT_TRUE(find("notify-level:mentions"));
    tapMenu(QStringLiteral("notify-back"));
    settle();
    EXPECT_TRUE(find("channel-menu:settings"));
    // A term from the menu's own mute entry mutes the channel and closes the sheet.
    tapMenu(QStringLiteral("channel-menu:mute"));
    settle();
    tapMenu(QStringLiteral("mute-duration:forever"));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return container->read(conversations::mutesControllerProvider)
            .isChannelSourceMuted(QStringLiteral("233"), QDateTime::currentDateTimeUtc());
    }));
    // The sheet closes once the server has taken the mute.
    EXPECT_TRUE(test::spinUntil([&] {
        wait(100);
        return !sheet();
    }));
}

TEST_F(ServerSidebarPhone, ALongPressOnATemporaryRoomOpensTheRoomMenu) {
    ASSERT_TRUE(look("238"));
    EXPECT_FALSE(sidebar->list()->canReorder(QStringLiteral("ch:238")));  // its long press opens the menu
    EXPECT_TRUE(sidebar->list()->canReorder(QStringLiteral("ch:233")));   // that one drags
    longPress(QStringLiteral("channel-row:238"), 400);
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheetTitle(), QStringLiteral("Room of Ada"));
    EXPECT_TRUE(openers().empty());  // the release did not also join the room
    // The member limits open as the sheet's next page.
    tapMenu(QStringLiteral("room-menu:limit"));
    settle();
    EXPECT_TRUE(find("room-limits-back"));
    EXPECT_TRUE(find("room-limit:none"));
    EXPECT_FALSE(find("room-menu:rename"));
}

TEST_F(ServerSidebarPhone, AHeldRoomAndAHeldCategoryDrawShrunkUntilLetGo) {
    ASSERT_TRUE(look("238"));
    becomePlainMember();  // the category header's long press opens its menu rather than lifting it
    ASSERT_TRUE(painted("category:221"));  // the header's body: the header shrinks as a whole
    const std::pair<QString, QString> held[] = {{QStringLiteral("channel-row:238"), QStringLiteral("ch:238")},
                                                {QStringLiteral("category:221"), QStringLiteral("cat:221")}};
    for (const auto& [piece, item] : held) {
        const QPoint at = inViewport(piece);
        const QImage before = viewport()->grab().toImage();
        QTest::mousePress(viewport(), Qt::LeftButton, {}, at);
        wait(100);
        EXPECT_EQ(sidebar->list()->pressScale(item), 1.0) << piece.toStdString() << " a tap shows nothing";
        wait(200);
        EXPECT_LT(sidebar->list()->pressScale(item), 1.0) << piece.toStdString() << " shrinks while held";
        EXPECT_NE(viewport()->grab().toImage(), before) << piece.toStdString() << " is drawn shrunk";
        QTest::mouseRelease(viewport(), Qt::LeftButton, {}, at);
        wait(300);
        EXPECT_EQ(sidebar->list()->pressScale(item), 1.0) << piece.toStdString() << " is back at full size";
        EXPECT_FALSE(sheet()) << "a short hold opens no menu";
    }
}

TEST_F(ServerSidebarPhone, ACategoryLiftWithin18PxOpensItsMenuAndMovesNothing) {
    ASSERT_TRUE(painted("category:221"));
    const bool foldedBefore = container->read(collapsedCategoriesProvider).contains(QStringLiteral("221"));
    longPress(QStringLiteral("category:221"), 600, QPoint(0, 12));
    EXPECT_FALSE(container->read(categoryDragProvider).has_value());
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheetTitle(), QStringLiteral("Talk"));
    EXPECT_EQ(categoryOrder(), (QStringList{"220", "221", "222", "223", "224", "225"}));
    EXPECT_EQ(container->read(collapsedCategoriesProvider).contains(QStringLiteral("221")), foldedBefore);
}

TEST_F(ServerSidebarPhone, ForAPlainMemberALongPressOnACategoryOpensItsMenu) {
    becomePlainMember();
    EXPECT_FALSE(sidebar->list()->canReorder(QStringLiteral("ch:233")));  // nothing drags for this member
    longPress(QStringLiteral("category:221"), 600);
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheetTitle(), QStringLiteral("Talk"));
    EXPECT_FALSE(container->read(collapsedCategoriesProvider).contains(QStringLiteral("221")));
}

TEST_F(ServerSidebarPhone, ACategoryLiftedFurtherThan18PxFlies) {
    QWidget* talk = viewport();
    const QPoint at = inViewport(QStringLiteral("category:221"));
    QTest::mousePress(talk, Qt::LeftButton, {}, at);
    wait(600);
    EXPECT_FALSE(container->read(categoryDragProvider).has_value());  // lifted, not flying yet
    moveTo(talk, at + QPoint(0, 10));
    EXPECT_FALSE(container->read(categoryDragProvider).has_value());
    moveTo(talk, at + QPoint(0, 20));
    ASSERT_TRUE(container->read(categoryDragProvider).has_value());
    EXPECT_TRUE(shown("category-flight"));
    // Far below every slot: released without a place, nothing moves and no menu opens.
    moveTo(talk, at + QPoint(0, 700));
    QTest::mouseRelease(talk, Qt::LeftButton, {}, at + QPoint(0, 700));
    wait(600);
    EXPECT_FALSE(container->read(categoryDragProvider).has_value());
    EXPECT_FALSE(sheet());
    EXPECT_EQ(categoryOrder(), (QStringList{"220", "221", "222", "223", "224", "225"}));
}

TEST_F(ServerSidebarPhone, EscapeEndsACategoryFlightAndTheMenuOpensWhenTheFingerLifts) {
    QWidget* talk = viewport();
    const auto folded = [&] {
        auto* item = dynamic_cast<CaptionItem*>(sidebar->list()->visibleItem(QStringLiteral("cat:222")));
        return item && item->shown().collapsed;
    };
    const bool foldedBefore = folded();
    const QPoint at = inViewport(QStringLiteral("category:221"));
    QTest::mousePress(talk, Qt::LeftButton, {}, at);
    wait(600);
    moveTo(talk, at + QPoint(0, 20));
    moveTo(talk, at + QPoint(0, 40));
    ASSERT_TRUE(container->read(categoryDragProvider).has_value());
    EXPECT_TRUE(folded());  // every header folds while it flies
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    // The flight is over: no state, no card, the headers unfolded back, and no menu yet.
    EXPECT_FALSE(container->read(categoryDragProvider).has_value());
    EXPECT_FALSE(shown("category-flight"));
    EXPECT_EQ(folded(), foldedBefore);
    EXPECT_FALSE(sheet());
    moveTo(talk, at + QPoint(0, 90));  // moving on starts nothing
    EXPECT_FALSE(container->read(categoryDragProvider).has_value());
    QTest::mouseRelease(talk, Qt::LeftButton, {}, at + QPoint(0, 90));
    wait(600);
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheetTitle(), QStringLiteral("Talk"));
    EXPECT_EQ(categoryOrder(), (QStringList{"220", "221", "222", "223", "224", "225"}));
}

TEST_F(ServerSidebarPhone, VoiceTapsOpenAPlainChannelAndJoinAnEntry) {
    click(QStringLiteral("channel-row:236"));
    const auto view = container->read(view::viewControllerProvider);
    EXPECT_EQ(view.channelId, std::optional<QString>(QStringLiteral("236")));
    EXPECT_TRUE(openers().empty());
    click(QStringLiteral("channel-row:237"));
    ASSERT_EQ(openers().size(), 1u);
    EXPECT_EQ(openers()[0], shell_slots::ShellOpener::joinVoiceChannel);
    EXPECT_EQ(opened[0].args.channelId, QStringLiteral("237"));
    // No open-chat action on the phone; the voice row is marked only while connected.
    EXPECT_FALSE(look("236")->openChatButton);
    EXPECT_FALSE(look("236")->selected);
}

// On the phone the server menu's expressions entry opens the server's expressions screen, not the role
// settings.
TEST_F(ServerSidebarPhone, TheServerMenusExpressionsEntryOpensTheServerExpressionsScreen) {
    servers::runServerMenuAction(sidebar, servers::ServerMenuAction::expressions, QStringLiteral("200"),
                                 QStringLiteral("Workshop"));
    ASSERT_EQ(openers().size(), 1u);
    EXPECT_EQ(openers()[0], shell_slots::ShellOpener::serverExpressions);
    EXPECT_EQ(opened[0].args.serverId, QStringLiteral("200"));
}

// The audit entry asks for the audit with the server's name, which heads the phone's audit page.
TEST_F(ServerSidebarPhone, TheServerMenusAuditEntryNamesTheServer) {
    servers::runServerMenuAction(sidebar, servers::ServerMenuAction::audit, QStringLiteral("200"),
                                 QStringLiteral("Workshop"));
    ASSERT_EQ(openers().size(), 1u);
    EXPECT_EQ(openers()[0], shell_slots::ShellOpener::roleSettings);
    EXPECT_EQ(opened[0].args.section, QStringLiteral("audit"));
    EXPECT_EQ(opened[0].args.name, QStringLiteral("Workshop"));
}

TEST_F(ServerSidebarPhone, TheServerMenuSheetChoosesTheFolderEntryAndShowsThePhoneChoices) {
    // A rail layout has come from the backend: servers can go into folders.
    rail::RailLayoutState layout = container->read(rail::railLayoutControllerProvider);
    layout.loaded = true;
    container->read(rail::railLayoutControllerProvider.notifier()).setState(layout);
    settle();
    sidebar->header()->openMenu();
    settle();
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheetTitle(), QStringLiteral("Workshop"));
    tapMenu(QStringLiteral("server-menu:addToFolder"));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return sheet() && sheetTitle() == translator.t("folders.addTo");
    }));
    EXPECT_TRUE(find("server-folder-choice:new"));
    EXPECT_FALSE(window->findChild<ui::MenuRow*>("server-folder-choice:new"));  // a phone row
}

TEST_F(ServerSidebarPhone, DialogsRiseAsSheets) {
    auto* invite = dialogs::openInviteDialog(window.get(), [](ui::Layer&) {
        auto* body = new QWidget;
        body->setObjectName(QStringLiteral("invite-body"));
        body->setMinimumHeight(120);
        return body;
    });
    settle();
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->name(), QStringLiteral("invite-sheet"));
    ASSERT_TRUE(sheet());
    EXPECT_DOUBLE_EQ(sheet()->maxFraction(), 0.9);
    EXPECT_TRUE(find("invite-body"));
    invite->close();
    settle();

    auto room = channelOf(QStringLiteral("238"));
    ASSERT_TRUE(room);
    auto* rename = showRenameRoomDialog(window.get(), *room, QStringLiteral("200"));
    settle();
    EXPECT_EQ(rename->name(), QStringLiteral("dialog-sheet"));
    EXPECT_TRUE(find("room-rename"));
}

using ServerSidebarDesktopDialogs = test::ServerSidebarTest;

TEST_F(ServerSidebarDesktopDialogs, TheInviteDialogIsAModalOnTheDesktop) {
    auto* invite = dialogs::openInviteDialog(window.get(), [](ui::Layer&) { return new QWidget; });
    settle();
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->name(), QStringLiteral("app-modal"));
    EXPECT_FALSE(find<ui::PhoneSheet>("phone-sheet"));
    invite->close();
    settle();
}
