// The people of a server: the owner opens the big server, the member panel lists its members under their
// hoisted roles, a row opens the profile card, and the title bar's members button shows and hides the panel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QGraphicsDropShadowEffect>
#include <QImage>

#include <QLineEdit>
#include <QPointer>
#include "features/members/panel/member_panel.h"
#include "journey_fixture.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/virtual_list.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class MemberPanelJourney : public JourneyTest {
protected:
    void saveReview(const QString& name) {
        const QByteArray dir = qgetenv("TALEMO_REVIEW_DIR");
        if (dir.isEmpty() || !window()) return;
        QDir().mkpath(QString::fromUtf8(dir));
        window()->grab().save(QString::fromUtf8(dir) + QStringLiteral("/members-journey-") + name +
                              QStringLiteral(".png"));
    }
    // The member's row in the panel, brought on screen, with the menu a right click opens.
    void openMemberMenu(members::ServerMemberPanel* panel, const QString& id) {
        const QString key = QStringLiteral("member:") + id;
        // The list may still take a change of its rows (a presence or voice update) as it scrolls there.
        QRect r;
        spinUntil([&] {
            panel->list()->ensureVisible(key);
            settle();
            r = panel->list()->itemRect(key);
            return !r.isEmpty();
        });
        ASSERT_FALSE(r.isEmpty()) << id.toStdString();
        QWidget* viewport = panel->list()->viewport();
        QContextMenuEvent menu(QContextMenuEvent::Mouse, r.center(), viewport->mapToGlobal(r.center()));
        QApplication::sendEvent(viewport, &menu);
        settle();
    }
    bool listed(members::ServerMemberPanel* panel, const QString& id) {
        const auto keys = panel->rowKeys();
        return std::find(keys.begin(), keys.end(), QStringLiteral("member:") + id) != keys.end();
    }
    members::ServerMemberPanel* showPanel() {
        if (!waitShown(QStringLiteral("chat-members-toggle"))) return nullptr;
        if (!shown(QStringLiteral("server-member-panel"))) tap(QStringLiteral("chat-members-toggle"));
        if (!waitShown(QStringLiteral("server-member-panel"))) return nullptr;
        return findAs<members::ServerMemberPanel>(QStringLiteral("server-member-panel"));
    }
};

}  // namespace

TEST_F(MemberPanelJourney, OwnerSeesTheMembersAndOpensAProfileCard) {
    signIn(kAnna);
    openServer(kBigServer);
    // The journeys' window is narrow: the members come as an overlay from the title bar's button.
    ASSERT_TRUE(waitShown(QStringLiteral("chat-members-toggle")));
    if (!shown(QStringLiteral("server-member-panel"))) tap(QStringLiteral("chat-members-toggle"));
    ASSERT_TRUE(waitShown(QStringLiteral("server-member-panel")));
    auto* panel = findAs<members::ServerMemberPanel>(QStringLiteral("server-member-panel"));
    ASSERT_TRUE(panel);
    const QString anna = QStringLiteral("member:") + QString::fromLatin1(kAnna.userId);
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            const auto keys = panel->rowKeys();
            return std::find(keys.begin(), keys.end(), anna) != keys.end();
        },
        kShowWait));
    // Anna holds Staff, Boris Moderators: both hoisted, Staff first.
    const auto keys = panel->rowKeys();
    const auto at = [&](const QString& key) {
        return std::find(keys.begin(), keys.end(), key) - keys.begin();
    };
    EXPECT_LT(at(QStringLiteral("group:210")), at(anna));
    EXPECT_LT(at(anna), at(QStringLiteral("group:211")));
    EXPECT_LT(at(QStringLiteral("group:211")),
              at(QStringLiteral("member:") + QString::fromLatin1(kBoris.userId)));
    EXPECT_TRUE(waitNonBlank(QStringLiteral("member-list")));
    saveReview(QStringLiteral("panel"));

    // Boris's row opens his card beside the panel.
    const QString boris = QStringLiteral("member:") + QString::fromLatin1(kBoris.userId);
    panel->list()->ensureVisible(boris);
    settle();
    const QRect row = panel->list()->itemRect(boris);
    ASSERT_FALSE(row.isEmpty());
    QTest::mouseClick(panel->list()->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_TRUE(waitShown(QStringLiteral("profile-card")));
    EXPECT_TRUE(waitText(QStringLiteral("profile-name"), QStringLiteral("boris")));
    EXPECT_TRUE(waitShown(QStringLiteral("profile-role:211")));
    saveReview(QStringLiteral("card"));
    QTest::keyClick(find(QStringLiteral("profile-card")), Qt::Key_Escape);
    ASSERT_TRUE(waitGone(QStringLiteral("profile-card")));

    // The title bar's members button hides the panel and shows it again.
    ASSERT_TRUE(waitShown(QStringLiteral("server-member-panel")));
    tap(QStringLiteral("chat-members-toggle"));
    EXPECT_TRUE(waitGone(QStringLiteral("server-member-panel")));
    tap(QStringLiteral("chat-members-toggle"));
    EXPECT_TRUE(waitShown(QStringLiteral("server-member-panel")));
}

TEST_F(MemberPanelJourney, ShareContactInTheProfileMenuOpensTheForwardDialog) {
    signIn(kAnna);
    openServer(kBigServer);
    auto* panel = showPanel();
    ASSERT_TRUE(panel);
    const QString boris = QStringLiteral("member:") + QString::fromLatin1(kBoris.userId);
    ASSERT_TRUE(
        spinUntil([&] { return settle(), listed(panel, QString::fromLatin1(kBoris.userId)); }, kShowWait));
    panel->list()->ensureVisible(boris);
    settle();
    const QRect row = panel->list()->itemRect(boris);
    ASSERT_FALSE(row.isEmpty());
    QTest::mouseClick(panel->list()->viewport(), Qt::LeftButton, {}, row.center());
    ASSERT_TRUE(waitShown(QStringLiteral("profile-card")));
    tap(QStringLiteral("profile-more"));
    tapMenu(QStringLiteral("profile-share-contact"));
    // The forward dialog lists the chats to send Boris's profile address to; cancelling sends nothing.
    ASSERT_TRUE(waitShown(QStringLiteral("forward-dialog")));
    EXPECT_TRUE(waitShown(QStringLiteral("forward-targets")));
    tap(QStringLiteral("forward-cancel"));
    EXPECT_TRUE(waitGone(QStringLiteral("forward-dialog")));
}

TEST_F(MemberPanelJourney, OwnerGrantsARoleKicksBansAndUnbans) {
    signIn(kAnna);
    openServer(kBigServer);
    auto* panel = showPanel();
    ASSERT_TRUE(panel);
    // Three listed demo members without roles: one gets a role, one is kicked, one banned.
    std::vector<QString> picked;
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            picked.clear();
            for (const QString& key : panel->rowKeys()) {
                if (!key.startsWith(u"member:10")) continue;
                const int n = key.mid(7).toInt() - 1000;
                if (n % 3 != 0 && n % 10 != 0) picked.push_back(key.mid(7));
            }
            return picked.size() >= 3;
        },
        kShowWait));
    const QString granted = picked[0], kicked = picked[1], banned = picked[2];

    // Grant: the roles submenu of the member menu switches "Regulars" on; the card then shows the role.
    openMemberMenu(panel, granted);
    tapMenu(QStringLiteral("member-menu:roles"));
    tapMenu(QStringLiteral("member-role:212"));
    ASSERT_TRUE(waitShown(QStringLiteral("member-role-flag-on")));
    ui::closeCurrentMenu();
    settle();
    panel->list()->ensureVisible(QStringLiteral("member:") + granted);
    settle();
    QTest::mouseClick(panel->list()->viewport(), Qt::LeftButton, {},
                      panel->list()->itemRect(QStringLiteral("member:") + granted).center());
    ASSERT_TRUE(waitShown(QStringLiteral("profile-role:212")));
    QTest::keyClick(find(QStringLiteral("profile-card")), Qt::Key_Escape);
    ASSERT_TRUE(waitGone(QStringLiteral("profile-card")));

    // Kick: asked first, then the member leaves the list.
    openMemberMenu(panel, kicked);
    tapMenu(QStringLiteral("member-menu:kick"));
    tap(QStringLiteral("member-confirm"));
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            return !listed(panel, kicked);
        },
        kShowWait));

    // Ban with a reason: the member leaves the list and shows in the bans tab.
    openMemberMenu(panel, banned);
    tapMenu(QStringLiteral("member-menu:ban"));
    ASSERT_TRUE(waitShown(QStringLiteral("member-prompt-field")));
    auto* reason = findAs<ui::InputGroup>(QStringLiteral("member-prompt-field"));
    ASSERT_TRUE(reason);
    auto* reasonLine = qobject_cast<QLineEdit*>(reason->field());
    ASSERT_TRUE(reasonLine);
    QTest::keyClicks(reasonLine, QStringLiteral("Flooding"));
    settle();
    tap(QStringLiteral("member-prompt-submit"));
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            return !listed(panel, banned);
        },
        kShowWait));
    tap(QStringLiteral("server-header-title"));
    // The owner manages roles: the server administration window, on its bans tab.
    tapMenu(QStringLiteral("server-menu:roles"));
    ASSERT_TRUE(waitShown(QStringLiteral("role-settings")));
    saveReview(QStringLiteral("roles"));
    tap(QStringLiteral("roles-tab:bans"));
    ASSERT_TRUE(waitShown(QStringLiteral("ban-row:") + banned));
    saveReview(QStringLiteral("bans"));

    // Unban: the row goes.
    tap(QStringLiteral("ban-unban:") + banned);
    EXPECT_TRUE(waitGone(QStringLiteral("ban-row:") + banned));
}

TEST_F(MemberPanelJourney, OwnerJoinsAMembersVoiceMovesThemAndInvitesThemElsewhere) {
    withoutNotice();
    signIn(kAnna);
    openServer(kBigServer);
    auto* panel = showPanel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitShown(QStringLiteral("voice-active-since:2")));  // two demo people sit in Hangout
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            return listed(panel, QStringLiteral("200"));
        },
        kShowWait));

    // Their card says where they are and offers to join; the menu offers it too.
    panel->list()->ensureVisible(QStringLiteral("member:200"));
    settle();
    QTest::mouseClick(panel->list()->viewport(), Qt::LeftButton, {},
                      panel->list()->itemRect(QStringLiteral("member:200")).center());
    ASSERT_TRUE(waitShown(QStringLiteral("profile-join-voice")));
    EXPECT_TRUE(waitText(QStringLiteral("profile-status-line-text"), QStringLiteral("Hangout")));
    QTest::keyClick(find(QStringLiteral("profile-card")), Qt::Key_Escape);
    ASSERT_TRUE(waitGone(QStringLiteral("profile-card")));
    openMemberMenu(panel, QStringLiteral("200"));
    ASSERT_TRUE(waitShown(QStringLiteral("member-menu:join-voice")));
    saveReview(QStringLiteral("menu-join"));
    tapMenu(QStringLiteral("member-menu:join-voice"));
    // Seated beside them: the channel counts her too.
    ASSERT_TRUE(waitShown(QStringLiteral("voice-active-since:3")));

    // From a voice row: move one of them to the Lobby.
    ASSERT_TRUE(waitShown(QStringLiteral("voice-row:201")));
    rightClick(QStringLiteral("voice-row:201"));
    ASSERT_TRUE(waitShown(QStringLiteral("member-menu:move")));
    tapMenu(QStringLiteral("member-menu:move"));
    ASSERT_TRUE(waitShown(QStringLiteral("voice-move:243")));
    EXPECT_FALSE(shown(QStringLiteral("voice-move:236")));  // not where they sit
    ASSERT_TRUE(find(QStringLiteral("voice-move-items")));
    EXPECT_TRUE(
        find(QStringLiteral("voice-move-items"))->isAncestorOf(find(QStringLiteral("voice-move:243"))));
    saveReview(QStringLiteral("menu-move"));
    tapMenu(QStringLiteral("voice-move:243"));
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            auto* lobby = find(QStringLiteral("voice-participants:243"));
            return lobby && lobby->findChild<QWidget*>(QStringLiteral("voice-row:201"));
        },
        kShowWait));

    // Invite a member to another server of hers: the link goes to them in the direct chat. (Joining opened
    // the voice view: the panel is shown anew.)
    panel = showPanel();
    ASSERT_TRUE(panel);
    const QString gleb = QStringLiteral("56554291200015");
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            return listed(panel, gleb);
        },
        kShowWait));
    openMemberMenu(panel, gleb);
    tapMenu(QStringLiteral("member-menu:invite"));
    ASSERT_TRUE(waitShown(QStringLiteral("invite-to-server:350")));
    EXPECT_FALSE(shown(QStringLiteral("invite-to-server:") + kBigServer));  // already a member here
    ASSERT_TRUE(find(QStringLiteral("invite-to-server-items")));
    EXPECT_TRUE(find(QStringLiteral("invite-to-server-items"))
                    ->isAncestorOf(find(QStringLiteral("invite-to-server:350"))));
    saveReview(QStringLiteral("menu-invite"));
    tapMenu(QStringLiteral("invite-to-server:350"));
    EXPECT_TRUE(waitShown(QStringLiteral("status-toast-success")));
    EXPECT_TRUE(
        waitText(QStringLiteral("status-toast-message"), QStringLiteral("Invite to Night owls sent")));
}

TEST_F(MemberPanelJourney, OwnerSeesHowAMemberJoinedAndPicksACustomRoleColour) {
    signIn(kAnna);
    openServer(kBigServer);
    auto* panel = showPanel();
    ASSERT_TRUE(panel);
    const QString boris = QStringLiteral("member:") + QString::fromLatin1(kBoris.userId);
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            return listed(panel, QString::fromLatin1(kBoris.userId));
        },
        kShowWait));
    panel->list()->ensureVisible(boris);
    settle();
    QTest::mouseClick(panel->list()->viewport(), Qt::LeftButton, {}, panel->list()->itemRect(boris).center());
    ASSERT_TRUE(waitShown(QStringLiteral("member-join-method-block")));
    EXPECT_TRUE(waitText(QStringLiteral("member-join-method"), QStringLiteral("Invite crew2026 from Anna")));
    saveReview(QStringLiteral("card-join-method"));
    QTest::keyClick(find(QStringLiteral("profile-card")), Qt::Key_Escape);
    ASSERT_TRUE(waitGone(QStringLiteral("profile-card")));

    // The role editor: a custom colour from the colour dialog, then saved.
    tap(QStringLiteral("server-header-title"));
    tapMenu(QStringLiteral("server-menu:roles"));
    ASSERT_TRUE(waitShown(QStringLiteral("role-settings")));
    tap(QStringLiteral("role-row:212"));
    // Its green is none of the palette's: the custom circle is the chosen one. A palette colour first.
    ASSERT_TRUE(waitShown(QStringLiteral("role-color-chosen")));
    tap(QStringLiteral("role-color:2"));
    ASSERT_TRUE(waitShown(QStringLiteral("role-color-custom")));
    EXPECT_FALSE(shown(QStringLiteral("role-color:2")));  // now the chosen one
    tap(QStringLiteral("role-color-custom"));
    ASSERT_TRUE(waitShown(QStringLiteral("scheme-color-dialog")));
    saveReview(QStringLiteral("color-dialog"));
    auto* hexLine = findAs<QLineEdit>(QStringLiteral("scheme-color-hex"));
    ASSERT_TRUE(hexLine);
    tap(QStringLiteral("scheme-color-hex"));
    hexLine->selectAll();
    QTest::keyClick(hexLine, Qt::Key_Backspace);
    QTest::keyClicks(hexLine, QStringLiteral("#12ab9c"));
    settle();
    tap(QStringLiteral("scheme-color-done"));
    ASSERT_TRUE(waitGone(QStringLiteral("scheme-color-dialog")));
    ASSERT_TRUE(waitShown(QStringLiteral("role-unsaved:212")));
    saveReview(QStringLiteral("role-custom-colour"));
    tap(QStringLiteral("role-save"));
    EXPECT_TRUE(waitGone(QStringLiteral("role-unsaved:212")));
    // The list's dot and the chosen custom circle show the stored colour.
    EXPECT_TRUE(waitShown(QStringLiteral("role-color-chosen")));
}

TEST_F(MemberPanelJourney, OwnerRenamesARoleInTheRoleEditorAndSavesIt) {
    signIn(kAnna);
    openServer(kBigServer);
    tap(QStringLiteral("server-header-title"));
    tapMenu(QStringLiteral("server-menu:roles"));
    ASSERT_TRUE(waitShown(QStringLiteral("role-settings")));
    // The role name field shows `text` (the field's own text; the kit's texts inside it are its label).
    const auto nameShows = [&](const QString& text) {
        return spinUntil(
            [&] {
                settle();
                auto* field = findAs<ui::InputGroup>(QStringLiteral("role-name"));
                return shown(QStringLiteral("role-name")) && field && field->text() == text;
            },
            kShowWait);
    };
    tap(QStringLiteral("role-row:211"));
    ASSERT_TRUE(nameShows(QStringLiteral("Moderators")));
    QPointer<ui::InputGroup> name = findAs<ui::InputGroup>(QStringLiteral("role-name"));
    ASSERT_TRUE(name);
    QPointer<QLineEdit> line = qobject_cast<QLineEdit*>(name->field());
    ASSERT_TRUE(line);
    // Typed at the end, key by key: the field stays the same one with its caret, the row shows the mark.
    QTest::mouseClick(line, Qt::LeftButton, {}, line->rect().center());
    settle();
    ASSERT_EQ(line->window()->focusWidget(), line.data())
        << line->window()->focusWidget()->metaObject()->className();
    line->end(false);
    QTest::keyClicks(line, QStringLiteral(" crew"));
    settle();
    ASSERT_TRUE(waitShown(QStringLiteral("role-unsaved:211")));
    ASSERT_TRUE(line);
    EXPECT_EQ(findAs<ui::InputGroup>(QStringLiteral("role-name")), name.data());
    EXPECT_EQ(line->text(), QStringLiteral("Moderators crew"));
    EXPECT_EQ(line->cursorPosition(), line->text().size());
    EXPECT_EQ(line->window()->focusWidget(), line.data()) << "the field keeps the focus";
    saveReview(QStringLiteral("role-renamed-unsaved"));
    // The bans tab and back: the draft is still there.
    tap(QStringLiteral("roles-tab:bans"));
    ASSERT_TRUE(waitGone(QStringLiteral("role-name")));
    tap(QStringLiteral("roles-tab:roles"));
    ASSERT_TRUE(nameShows(QStringLiteral("Moderators crew")));
    EXPECT_TRUE(shown(QStringLiteral("role-unsaved:211")));
    // Saved: the mark goes and the list shows the new name.
    tap(QStringLiteral("role-save"));
    EXPECT_TRUE(waitGone(QStringLiteral("role-unsaved:211")));
    EXPECT_TRUE(waitText(QStringLiteral("role-row:211"), QStringLiteral("Moderators crew")));
}

TEST_F(MemberPanelJourney, OwnerDragsAMemberOntoAnotherVoiceChannelThenHerOwnRowJoinsIt) {
    window()->resize(1400, 1100);  // the channel list, Hangout's people and the voice panel all on screen
    signIn(kAnna);
    openServer(kBigServer);
    const auto seatedIn = [&](const QString& channelId, const QString& userId) {
        return spinUntil(
            [&] {
                settle();
                auto* list = find(QStringLiteral("voice-participants:") + channelId);
                return list && list->findChild<QWidget*>(QStringLiteral("voice-row:") + userId);
            },
            kShowWait);
    };
    // Somebody from Hangout dragged onto the Lobby's row: the server moves them, both lists follow. On the
    // way her row flies as a raised card (rounded, with a drop shadow), the row itself faint.
    ASSERT_TRUE(waitShown(QStringLiteral("voice-row:201")));
    ASSERT_TRUE(waitShown(QStringLiteral("voice-camera:201")));
    drag(QStringLiteral("voice-row:201"), QStringLiteral("channel-row:243"), {}, [&] {
        QWidget* flight = find(QStringLiteral("voice-drag:201"));
        ASSERT_TRUE(flight && flight->isVisible());
        EXPECT_TRUE(qobject_cast<QGraphicsDropShadowEffect*>(flight->graphicsEffect()));
        EXPECT_EQ(flight->width(), find(QStringLiteral("voice-row:201"))->width());
        EXPECT_TRUE(find(QStringLiteral("voice-row:201"))->graphicsEffect()) << "the row is drawn faint";
        saveReview(QStringLiteral("voice-drag-card"));
    });
    ASSERT_TRUE(seatedIn(QStringLiteral("243"), QStringLiteral("201")));
    EXPECT_FALSE(
        find(QStringLiteral("voice-participants:236"))->findChild<QWidget*>(QStringLiteral("voice-row:201")));
    EXPECT_FALSE(shown(QStringLiteral("status-toast")));
    // Her camera came along: the Lobby lists her with the camera mark.
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            auto* list = find(QStringLiteral("voice-participants:243"));
            return list && list->findChild<QWidget*>(QStringLiteral("voice-camera:201"));
        },
        kShowWait));

    // Her own row dragged from Hangout onto the Lobby joins the Lobby, as a click on it would.
    tap(QStringLiteral("channel-row:236"));
    const QString anna = QString::fromLatin1(kAnna.userId);
    ASSERT_TRUE(seatedIn(QStringLiteral("236"), anna));
    // The voice panel comes in under the channel list once she is in: the drag waits for it, so that the
    // Lobby's row stays where the drag aims.
    ASSERT_TRUE(waitShown(QStringLiteral("voice-panel")));
    settle();
    drag(QStringLiteral("voice-row:") + anna, QStringLiteral("channel-row:243"));
    // The sidebar's usual join path: she is in Hangout, so it asks before switching.
    ASSERT_TRUE(waitShown(QStringLiteral("voice-switch-go")));
    tap(QStringLiteral("voice-switch-go"));
    ASSERT_TRUE(seatedIn(QStringLiteral("243"), anna));
    EXPECT_FALSE(shown(QStringLiteral("voice-drag:") + anna));  // the flight is gone
}
