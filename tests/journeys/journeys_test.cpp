// User journeys through the whole application over the development backend's demo world: signing in,
// the big server and its channels, a direct chat, a folder, switching accounts, starting again into the last
// place, the reconnect curtain, a muted server and the unread marks read away, a message being sent as a
// chat's preview, the all-chats tab's count of unread chats, a run of messages coming in whole.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QScrollArea>
#include <algorithm>

#include <QTest>

#include "features/chat/list/message_list_view.h"
#include "features/composer/composer_field.h"
#include "journey_fixture.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/surfaces.h"

using namespace talemo;
using namespace talemo::test;

namespace {

// One suite per journey: CTest runs each suite in a process of its own.
class SignIn : public JourneyTest {};
class BigServer : public JourneyTest {};
class ChannelDrag : public JourneyTest {};
class ChannelLifetime : public JourneyTest {};
class DirectChat : public JourneyTest {
protected:
    // Anna signed in at 1400 × 900: the key of her chat with Boris in the home list, empty when it does not
    // show. A direct chat's row is named by the peer's local nickname, else the username.
    QString annasChatWithBoris() {
        window()->resize(1400, 900);
        signIn(kAnna);
        if (!waitShown(QStringLiteral("home-sidebar"))) return {};
        return dmRowWith(kBoris);
    }
};
class FolderEdit : public JourneyTest {};
class AccountSwitch : public JourneyTest {};
class LastPlace : public JourneyTest {};
class Reconnect : public JourneyTest {
protected:
    bool backendKeepsState() const override { return true; }
};
class ServerMute : public JourneyTest {};
class UnreadMarks : public JourneyTest {};

}  // namespace

TEST_F(SignIn, SignsInAndStaysSignedInAcrossAStart) {
    ASSERT_TRUE(waitShown(QStringLiteral("auth-screen")));
    signIn(kAnna);
    EXPECT_TRUE(waitShown(QStringLiteral("user-panel-profile")));
    EXPECT_TRUE(waitNonBlank(QStringLiteral("user-panel-avatar")));
    EXPECT_FALSE(shown(QStringLiteral("auth-screen")));
    // Started again, she is still signed in.
    quitApp();
    startApp();
    EXPECT_TRUE(waitText(QStringLiteral("user-panel-name"), QString::fromLatin1(kAnna.username)));
    EXPECT_FALSE(shown(QStringLiteral("auth-screen")));
}

// With nobody signed in before, the start opens on the sign-in form without asking the server for a
// session: the form is there with the backend down too.
TEST_F(SignIn, AProfileWithNoSessionOpensOnTheFormWithTheBackendDown) {
    quitApp();
    backend().stop();
    startApp();
    EXPECT_TRUE(waitShown(QStringLiteral("auth-email")));
}

TEST_F(BigServer, OpensTheBigServer) {
    signIn(kAnna);
    openServer(kBigServer);
    EXPECT_TRUE(waitText(QStringLiteral("server-header-title"), QStringLiteral("Workshop")));
    // Its channels by category: "rules" (231) in Info, "off-topic" (234) in Talk.
    EXPECT_TRUE(waitText(QStringLiteral("category:220"), QStringLiteral("Info")));
    EXPECT_TRUE(waitText(QStringLiteral("channel-row:231"), QStringLiteral("rules")));
    EXPECT_TRUE(waitText(QStringLiteral("category:221"), QStringLiteral("Talk")));
    EXPECT_TRUE(waitText(QStringLiteral("channel-row:234"), QStringLiteral("off-topic")));
    EXPECT_LT(topOf(QStringLiteral("category:220")), topOf(QStringLiteral("channel-row:231")));
    EXPECT_LT(topOf(QStringLiteral("channel-row:231")), topOf(QStringLiteral("category:221")));
    EXPECT_LT(topOf(QStringLiteral("category:221")), topOf(QStringLiteral("channel-row:234")));
    EXPECT_TRUE(waitNonBlank(QStringLiteral("rail:") + kBigServer));
}

TEST_F(ChannelDrag, DragsAChannelIntoAnotherCategory) {
    signIn(kAnna);
    openServer(kBigServer);
    ASSERT_TRUE(waitShown(QStringLiteral("channel-row:234")));
    ASSERT_TRUE(waitShown(QStringLiteral("category:221")));
    // Channels move by drag once the list knows that she may arrange them (her rights come after the
    // rows): the categories' add buttons show then.
    ASSERT_TRUE(waitShown(QStringLiteral("category-add:221")));
    // off-topic (234, under Talk) is dropped on the upper half of rules (231, under Info).
    ASSERT_GT(topOf(QStringLiteral("channel-row:234")), topOf(QStringLiteral("category:221")));
    drag(QStringLiteral("channel-row:234"), QStringLiteral("channel-row:231"), QPoint(0, -6));
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            return shown(QStringLiteral("channel-row:234")) &&
                   topOf(QStringLiteral("channel-row:234")) < topOf(QStringLiteral("category:221"));
        },
        kShowWait))
        << "off-topic did not move above the Talk category";
    // The row moves as it is dropped, and the arrangement goes to the backend after it: the client quits
    // once the backend has it.
    EXPECT_TRUE(spinUntil(
        [&] {
            for (const Json& call : backend().query(QStringLiteral("/received?event=channels:arrange")))
                for (const Json& group : call["payload"]["layout"])
                    if (group["categoryId"] == "220")
                        for (const Json& id : group["channelIds"])
                            if (id == "234") return true;
            return false;
        },
        kShowWait))
        << "the backend was not told of the move";
    // Opened again, the server shows it where it was dropped (the backend kept it).
    quitApp();
    startApp();
    ASSERT_TRUE(waitShown(QStringLiteral("server-rail")));
    openServer(kBigServer);
    ASSERT_TRUE(waitShown(QStringLiteral("channel-row:234")));
    EXPECT_LT(topOf(QStringLiteral("channel-row:234")), topOf(QStringLiteral("category:221")));
}

TEST_F(ChannelLifetime, CreatesAChannelAndDeletesIt) {
    signIn(kAnna);
    openServer(kBigServer);
    tap(QStringLiteral("category-add:221"));
    ASSERT_TRUE(waitShown(QStringLiteral("create-channel-dialog")));
    type(QStringLiteral("create-channel-name"), QStringLiteral("journey-notes"));
    tap(QStringLiteral("create-channel-submit"));
    ASSERT_TRUE(waitGone(QStringLiteral("create-channel-dialog")));
    QString row;
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            row = keyShowing(QStringLiteral("channel-row:"), QStringLiteral("journey-notes"));
            return !row.isEmpty();
        },
        kShowWait))
        << "the new channel is not listed";

    // Made private in its settings, with a member given access by a click on a search result: the press
    // leaves the focus in the search, and the release picks the member, whose row shows at once.
    rightClick(row);
    tapMenu(QStringLiteral("channel-menu:settings"));
    ASSERT_TRUE(waitShown(QStringLiteral("channel-settings-dialog")));
    tap(QStringLiteral("channel-private-toggle-row"));
    ASSERT_TRUE(waitShown(QStringLiteral("access-add-member")));
    auto* search = findAs<QLineEdit>(QStringLiteral("access-add-member"));
    ASSERT_TRUE(search);
    search->setFocus(Qt::MouseFocusReason);
    QString result;
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            for (const QString& key : shownKeys(QStringLiteral("access-pick-member-")))
                if (result.isEmpty()) result = key;
            return !result.isEmpty();
        },
        kShowWait))
        << "no member offered";
    const QString picked = result.mid(QStringLiteral("access-pick-member-").size());
    QTest::mousePress(find(result), Qt::LeftButton);
    settle();
    ASSERT_TRUE(find(result) && find(result)->isVisible()) << "the press closed the results";
    QTest::mouseRelease(find(result), Qt::LeftButton);
    EXPECT_TRUE(waitShown(QStringLiteral("access-member-remove-") + picked)) << "the member was not added";
    // Save sits at the end of the dialog's scrolling column: scrolled to, as the user would.
    QWidget* save = find(QStringLiteral("channel-settings-save"));
    ASSERT_TRUE(save);
    for (QWidget* up = save->parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up)) area->ensureWidgetVisible(save);
    tap(QStringLiteral("channel-settings-save"));
    ASSERT_TRUE(waitGone(QStringLiteral("channel-settings-dialog")));

    rightClick(row);
    tapMenu(QStringLiteral("channel-menu:delete"));
    ASSERT_TRUE(waitShown(QStringLiteral("delete-channel-dialog")));
    EXPECT_TRUE(waitText(QStringLiteral("confirm-subject"), QStringLiteral("journey-notes")));
    tap(QStringLiteral("channel-delete-confirm"));
    EXPECT_TRUE(waitGone(QStringLiteral("delete-channel-dialog")));
    EXPECT_TRUE(waitGone(row));
}

TEST_F(DirectChat, OpensADirectChatAndItsProfilePanel) {
    // The window of a first start on a screen of its size (1400 × 900): the profile panel fits beside the
    // chat as a column (the test screen is smaller and holds the window at its least width).
    const QString row = annasChatWithBoris();
    ASSERT_FALSE(row.isEmpty()) << "no direct chat with Boris in the home list";
    const QString conversation = row.mid(QStringLiteral("home-row:").size());
    tap(row);
    ASSERT_TRUE(waitShown(QStringLiteral("dm-chat:") + conversation));
    if (!shown(QStringLiteral("dm-profile"))) tap(QStringLiteral("chat-members-toggle"));
    ASSERT_TRUE(waitShown(QStringLiteral("dm-profile")));
    EXPECT_TRUE(waitText(QStringLiteral("dm-profile-name"), QString::fromLatin1(kBoris.username)));
    EXPECT_TRUE(waitNonBlank(QStringLiteral("dm-profile-avatar")));
    // Boris has a picture: the profile shows it, not his letters.
    EXPECT_TRUE(spinUntil([&] {
        const auto* avatar = findAs<ui::Avatar>(QStringLiteral("dm-profile-avatar"));
        return avatar && avatar->hasPicture();
    }));
}

TEST_F(DirectChat, ANewMessageBringsTheChatUpWithItsPreviewAndItOpensFromThere) {
    const QString row = annasChatWithBoris();
    ASSERT_FALSE(row.isEmpty()) << "no direct chat with Boris in the home list";
    const QString conversation = row.mid(QStringLiteral("home-row:").size());
    backend().control(QStringLiteral("/messages/post"), {{"conversationId", conversation.toStdString()},
                                                         {"authorId", kBoris.userId},
                                                         {"content", "Are you around for a call?"}});
    // The row shows the message, above every chat that is neither pinned nor unread.
    ASSERT_TRUE(waitText(row, QStringLiteral("Are you around for a call?")));
    for (const QString& other : shownKeys(QStringLiteral("home-row:"))) {
        const QString id = other.mid(QStringLiteral("home-row:").size());
        if (other == row || shown(QStringLiteral("dm-pin:") + id) || shown(QStringLiteral("dm-unread:") + id))
            continue;
        EXPECT_LT(topOf(row), topOf(other)) << other.toStdString();
    }
    // The row opens the chat from its new place, and keeps its preview.
    tap(row);
    ASSERT_TRUE(waitShown(QStringLiteral("dm-chat:") + conversation));
    EXPECT_FALSE(shown(QStringLiteral("dm-unread:") + conversation));
    EXPECT_TRUE(waitText(row, QStringLiteral("Are you around for a call?")));
}

// A run of messages Boris posts one right after another while the chat is open: every one comes in, in the
// order he posted them, and the last one shows at the bottom and as the chat's preview.
TEST_F(DirectChat, ARunOfMessagesComesInWholeAndInOrder) {
    const QString row = annasChatWithBoris();
    ASSERT_FALSE(row.isEmpty()) << "no direct chat with Boris in the home list";
    const QString conversation = row.mid(QStringLiteral("home-row:").size());
    tap(row);
    ASSERT_TRUE(waitShown(QStringLiteral("dm-chat:") + conversation));
    ASSERT_TRUE(waitShown(QStringLiteral("message-list")));
    const auto list = [&] { return findAs<chat::MessageListView>(QStringLiteral("message-list")); };
    constexpr int kRun = 40;
    QStringList posted;
    for (int i = 1; i <= kRun; ++i) {
        const auto message = backend().control(QStringLiteral("/messages/post"),
                                               {{"conversationId", conversation.toStdString()},
                                                {"authorId", kBoris.userId},
                                                {"content", "Message " + std::to_string(i) + " of the run"}});
        posted.append(QString::fromStdString(message["id"].get<std::string>()));
    }
    // The listed messages of the run, in the list's order.
    const auto listedRun = [&] {
        QStringList out;
        if (!list()) return out;
        for (const auto& m : list()->input().messages) {
            if (posted.contains(m.id)) out.append(m.id);
        }
        return out;
    };
    ASSERT_TRUE(spinUntil([&] { return listedRun().size() == kRun; }, kShowWait)) << listedRun().size();
    EXPECT_EQ(listedRun(), posted);
    EXPECT_TRUE(waitText(row, QStringLiteral("Message 40 of the run")));
    ASSERT_TRUE(spinUntil([&] { return list()->atNewestEnd(); }, kShowWait));
    const auto visible = list()->visibleRowKeys();
    EXPECT_NE(std::find(visible.begin(), visible.end(), posted.back()), visible.end());
}

// A message that is still being sent stands as the chat's last message with the sending mark.
TEST_F(DirectChat, AMessageBeingSentIsTheChatsPreviewWithItsSendingMark) {
    const QString row = annasChatWithBoris();
    ASSERT_FALSE(row.isEmpty()) << "no direct chat with Boris in the home list";
    const QString conversation = row.mid(QStringLiteral("home-row:").size());
    tap(row);
    ASSERT_TRUE(waitShown(QStringLiteral("dm-chat:") + conversation));
    ASSERT_TRUE(waitShown(QStringLiteral("composer-input")));
    // The server does not answer yet.
    DevServer::OpScript silent;
    silent.handle = false;
    silent.noReply = true;
    backend().scriptOperation(QStringLiteral("message:send"), silent);
    auto* field = findAs<composer::ComposerField>(QStringLiteral("composer-input"));
    ASSERT_TRUE(field);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("On my way, wait for me"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitText(row, QStringLiteral("On my way, wait for me")));
    EXPECT_TRUE(waitShown(QStringLiteral("dm-sending:") + conversation));
}

TEST_F(FolderEdit, RenamesAFolder) {
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("folder-tabs")));
    QStringList tabs;
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            tabs = shownKeys(QStringLiteral("folder-tab:"));
            return tabs.size() >= 2;  // "all chats" and at least one folder of her own
        },
        kShowWait))
        << "no folder of her own";
    const QString tab = tabs.last();
    const QString before = textOf(tab);
    rightClick(tab);
    tapMenu(QStringLiteral("folder-menu:edit"));
    ASSERT_TRUE(waitShown(QStringLiteral("folder-editor")));
    type(QStringLiteral("folder-editor-name"), QStringLiteral("Journey"), true);
    tap(QStringLiteral("folder-editor-save"));
    EXPECT_TRUE(waitGone(QStringLiteral("folder-editor")));
    EXPECT_TRUE(waitText(tab, QStringLiteral("Journey")));

    // And back to its name.
    rightClick(tab);
    tapMenu(QStringLiteral("folder-menu:edit"));
    ASSERT_TRUE(waitShown(QStringLiteral("folder-editor")));
    type(QStringLiteral("folder-editor-name"), before.trimmed(), true);
    tap(QStringLiteral("folder-editor-save"));
    EXPECT_TRUE(waitGone(QStringLiteral("folder-editor")));
}

TEST_F(AccountSwitch, SwitchesToBorisAndBack) {
    signIn(kAnna);
    tap(QStringLiteral("user-panel-profile"));
    tap(QStringLiteral("accounts-add"));
    // A second account signs in on the sign-in screen; the first stays stored.
    signIn(kBoris);
    tap(QStringLiteral("user-panel-profile"));
    const QString annaRow = QStringLiteral("accounts-row:") + QString::fromLatin1(kAnna.userId);
    ASSERT_TRUE(waitShown(annaRow));
    const QString shownName = textOf(annaRow);
    EXPECT_TRUE(shownName.contains(QString::fromLatin1(kAnna.displayName)) ||
                shownName.contains(QString::fromLatin1(kAnna.username)))
        << shownName.toStdString();
    tap(annaRow);
    if (spinUntil([&] { return shown(QStringLiteral("accounts-switch-confirm-go")); },
                  std::chrono::milliseconds(500)))
        tap(QStringLiteral("accounts-switch-confirm-go"));
    EXPECT_TRUE(waitText(QStringLiteral("user-panel-name"), QString::fromLatin1(kAnna.username)));
    EXPECT_TRUE(waitShown(QStringLiteral("server-rail")));
}

TEST_F(LastPlace, QuitsAndStartsAgainInTheLastPlace) {
    signIn(kAnna);
    openServer(kBigServer);
    tap(QStringLiteral("channel-row:234"));
    quitApp();
    startApp();
    // Signed in still, and in the same channel of the same server: off-topic (234) is the open row, drawn on
    // a ground its neighbour general (233) does not have.
    ASSERT_TRUE(waitShown(QStringLiteral("server-sidebar")));
    EXPECT_FALSE(shown(QStringLiteral("auth-screen")));
    EXPECT_TRUE(waitText(QStringLiteral("server-header-title"), QStringLiteral("Workshop")));
    ASSERT_TRUE(waitText(QStringLiteral("channel-row:234"), QStringLiteral("off-topic")));
    ASSERT_TRUE(waitShown(QStringLiteral("channel-row:233")));
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            return groundOf(QStringLiteral("channel-row:234")) != groundOf(QStringLiteral("channel-row:233"));
        },
        kShowWait))
        << "off-topic is not shown as the open channel";
}

TEST_F(Reconnect, SeesTheReconnectCurtainWhileTheBackendIsDownAndRecovers) {
    signIn(kAnna);
    // The backend has written her session to its state file before it is killed.
    ASSERT_TRUE(spinUntil([&] { return backendKeepsSessionOf(kAnna); }, kShowWait))
        << "the backend did not keep the session in " << backendStateFile().toStdString();
    backend().kill();
    ASSERT_TRUE(waitShown(QStringLiteral("reconnect-curtain")));
    EXPECT_FALSE(textOf(QStringLiteral("reconnect-title")).isEmpty());
    // The backend's start (node loading its world) never holds the client's UI thread: the window goes on
    // answering while the test waits for the new backend's port.
    bool started = false;
    const QStringList held = stallsWhile([&] { started = startBackend(); });
    ASSERT_TRUE(started);
    EXPECT_TRUE(held.isEmpty()) << "the window stopped answering while the backend started: "
                                << held.join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(waitGone(QStringLiteral("reconnect-curtain"), std::chrono::seconds(40)));
    EXPECT_FALSE(shown(QStringLiteral("auth-screen")));
    EXPECT_TRUE(waitShown(QStringLiteral("server-rail")));
    EXPECT_TRUE(waitText(QStringLiteral("user-panel-name"), QString::fromLatin1(kAnna.username)));
}

TEST_F(ServerMute, MutesAServerAndItsMarksGo) {
    signIn(kAnna);
    QString unread;
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            const QStringList marks = shownKeys(QStringLiteral("rail-unread:"));
            if (!marks.isEmpty()) unread = marks.first();
            return !unread.isEmpty();
        },
        kShowWait))
        << "no server with unread messages on the rail";
    const QString server = unread.mid(QStringLiteral("rail-unread:").size());
    // Where people talk, the corner shows them instead of the muted mark (the voice presence may come a
    // moment after the marks): the unread marks tell the mute then.
    const QString muted = QStringLiteral("rail-muted:") + server;
    const QString voiceHere = QStringLiteral("rail-voice:") + server + QStringLiteral(":others");
    const auto mutedCorner = [&] {
        return spinUntil([&] { return shown(muted) || shown(voiceHere); }, kShowWait);
    };
    EXPECT_FALSE(shown(muted));
    // The rail's menu of a server mutes it until it is turned back on.
    rightClick(QStringLiteral("rail:") + server);
    tapMenu(QStringLiteral("mute-term:forever"));
    EXPECT_TRUE(waitGone(unread));
    EXPECT_TRUE(mutedCorner());
    // The server keeps the mute: a new start shows it muted again.
    quitApp();
    startApp();
    ASSERT_TRUE(waitShown(QStringLiteral("server-rail")));
    EXPECT_TRUE(mutedCorner());
    EXPECT_FALSE(shown(unread));

    // Unmuted from the server's notification settings, the marks come back.
    openServer(server);
    tap(QStringLiteral("server-header-title"));
    tapMenu(QStringLiteral("server-menu:notify"));
    ASSERT_TRUE(waitShown(QStringLiteral("server-notify-dialog")));
    tap(QStringLiteral("server-notify-level:mentions"));
    tap(QStringLiteral("server-notify-close"));
    EXPECT_TRUE(waitGone(QStringLiteral("server-notify-dialog")));
    tap(QStringLiteral("rail-coin"));  // the rail marks an open server as open, not as unread
    EXPECT_TRUE(waitShown(QStringLiteral("home-sidebar")));
    EXPECT_TRUE(waitShown(unread));
    EXPECT_TRUE(waitGone(muted));
}

TEST_F(UnreadMarks, ShowsTheUnreadPillsAfterSignInAndMarksAChatRead) {
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
    // The demo world has unread messages for her: a server with mentions, a direct chat.
    EXPECT_TRUE(waitShown(QStringLiteral("rail-unread:320")));
    EXPECT_TRUE(waitShown(QStringLiteral("rail-mentions:320")));
    EXPECT_TRUE(waitShown(QStringLiteral("rail-muted:310")));
    EXPECT_FALSE(shown(QStringLiteral("rail-unread:310"))) << "a muted server shows no unread pill";
    const QString pill = QStringLiteral("dm-unread:dm-anna-vera");
    ASSERT_TRUE(waitShown(pill));
    rightClick(QStringLiteral("home-row:dm-anna-vera"));
    tapMenu(QStringLiteral("dm-menu:read"));
    EXPECT_TRUE(waitGone(pill));
    // Read on the server: a new start shows it read.
    quitApp();
    startApp();
    ASSERT_TRUE(waitShown(QStringLiteral("home-sidebar")));
    EXPECT_TRUE(waitShown(QStringLiteral("rail-unread:320")));
    ASSERT_TRUE(waitShown(QStringLiteral("home-row:dm-anna-vera")));
    EXPECT_FALSE(shown(pill));
}

// A message from Boris counts once on the all-chats tab; his next message changes only the preview.
TEST_F(DirectChat, InAFolderANewMessageMovesItsChatUpAndTheNextOneOnlyChangesThePreview) {
    window()->resize(1400, 900);
    signIn(kAnna);
    const QString tab = QStringLiteral("folder-tab:folder-anna-friends");
    ASSERT_TRUE(waitShown(tab));
    tap(tab);
    ASSERT_TRUE(waitShown(QStringLiteral("chats-side-list:folder-anna-friends")));
    const QString boris = QStringLiteral("home-row:dm-anna-boris");  // the folder's own pin
    const QString carol = QStringLiteral("home-row:dm-anna-carol");
    ASSERT_TRUE(waitShown(carol));
    const auto post = [&](const char* text) {
        backend().control(QStringLiteral("/messages/post"),
                          {{"conversationId", "dm-anna-carol"}, {"authorId", "201"}, {"content", text}});
    };
    const auto firstRows = [&] { return shownKeys(QStringLiteral("home-row:")).mid(0, 2); };
    post("Carol writes first");
    ASSERT_TRUE(waitText(carol, QStringLiteral("Carol writes first")));
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            return firstRows() == QStringList{boris, carol};
        },
        kShowWait))
        << firstRows().join(u' ').toStdString();
    post("Carol writes again");
    ASSERT_TRUE(waitText(carol, QStringLiteral("Carol writes again")));
    settle();
    EXPECT_EQ(firstRows(), (QStringList{boris, carol}));
}

TEST_F(DirectChat, AMessageCountsOnceOnTheAllChatsTabAndTheNextOneOnlyChangesThePreview) {
    const QString row = annasChatWithBoris();
    ASSERT_FALSE(row.isEmpty()) << "no direct chat with Boris in the home list";
    const QString conversation = row.mid(QStringLiteral("home-row:").size());
    ASSERT_TRUE(waitShown(QStringLiteral("folder-tab:all")));
    // Read and left: the chat is neither open nor unread.
    tap(row);
    ASSERT_TRUE(waitShown(QStringLiteral("dm-chat:") + conversation));
    tap(QStringLiteral("sidebar-friends"));
    ASSERT_TRUE(waitGone(QStringLiteral("dm-chat:") + conversation));
    const auto allCount = [&] {
        auto* tab = findAs<QWidget>(QStringLiteral("folder-tab:all"));
        auto* badge = tab ? tab->findChild<ui::CountBadge*>(QStringLiteral("folder-tab-badge")) : nullptr;
        return badge && badge->isVisible() ? badge->count() : 0;
    };
    const int before = allCount();
    const auto post = [&](const char* text) {
        backend().control(
            QStringLiteral("/messages/post"),
            {{"conversationId", conversation.toStdString()}, {"authorId", kBoris.userId}, {"content", text}});
    };
    post("First of two");
    ASSERT_TRUE(waitText(row, QStringLiteral("First of two")));
    EXPECT_TRUE(waitShown(QStringLiteral("dm-unread:") + conversation));
    EXPECT_TRUE(spinUntil(
        [&] {
            settle();
            return allCount() == before + 1;
        },
        kShowWait));
    post("Second of two");
    ASSERT_TRUE(waitText(row, QStringLiteral("Second of two")));
    settle();
    EXPECT_EQ(allCount(), before + 1);
}
