// The shell around the chats as a user meets it over the development backend's demo world: the members
// toggle of a narrow window, the rail's voice marks, the friends in voice, the friend menu, the folders
// settings, the drafts of the home list and the profile panel's status line.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include "features/expressions/panel/emoji_panel.h"
#include "features/expressions/panel/painted_grid.h"
#include "features/expressions/panel/panel_search_field.h"
#include "journey_fixture.h"
#include "review_support.h"
#include "shared/widgets/chrome_button.h"
#include "virtual_microphone.h"

using namespace talemo;
using namespace talemo::test;

namespace {

const QString kHangout = QStringLiteral("236");
const QString kBob = QStringLiteral("200");  // sits in Hangout in the demo world

class ShellJourney : public JourneyTest {
protected:
    // A press and its release as a hand makes them: what the press posts runs before the release comes.
    void pressAndRelease(const QString& key) {
        ASSERT_TRUE(waitShown(key));
        QPointer<QWidget> w = find(key);
        ASSERT_TRUE(w);
        const QPoint at = w->rect().center();
        QTest::mousePress(w, Qt::LeftButton, {}, at);
        for (int i = 0; i < 5; ++i) {
            settle();
            spinFor(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(w) << key.toStdString() << " went away under the press";
        QTest::mouseRelease(w, Qt::LeftButton, {}, at);
        settle();
    }
    QString tooltipOf(const QString& key) const {
        auto* button = findAs<ui::ChromeButton>(key);
        return button ? button->tooltipText() : QString();
    }
    void review(const QString& name) {
        if (const QString dir = openReviewDir(); !dir.isEmpty())
            writeReviewPicture(window()->grab(), dir, name);
    }
};

}  // namespace

// On a window too narrow for the member column the title bar's toggle opens the members overlay, and a
// second press on it closes the overlay again.
TEST_F(ShellJourney, TheMembersToggleClosesTheOverlayItOpened) {
    window()->resize(960, 800);
    signIn(kAnna);
    openServer(kBigServer);
    ASSERT_TRUE(waitShown(QStringLiteral("chat-members-toggle")));
    pressAndRelease(QStringLiteral("chat-members-toggle"));
    ASSERT_TRUE(waitShown(QStringLiteral("right-panel:overlay")));
    review(QStringLiteral("journey_shell_members_overlay"));
    pressAndRelease(QStringLiteral("chat-members-toggle"));
    EXPECT_TRUE(waitGone(QStringLiteral("right-panel:overlay")));
    // Nothing opens it again behind the user's back.
    for (int i = 0; i < 10; ++i) {
        settle();
        spinFor(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(shown(QStringLiteral("right-panel:overlay")));
}

// Friends sit in Hangout: the rail marks the server and names how many are in voice, the friends list
// puts them first with the voice badge; once Anna joins, the rail marks her own seat.
TEST_F(ShellJourney, TheRailAndTheFriendsListShowWhoIsInVoice) {
    window()->resize(1400, 900);
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("rail-voice:") + kBigServer + QStringLiteral(":others")));
    EXPECT_TRUE(spinUntil(
        [&] { return tooltipOf(QStringLiteral("rail:") + kBigServer).contains("in voice"); }, kShowWait))
        << tooltipOf(QStringLiteral("rail:") + kBigServer).toStdString();

    ASSERT_TRUE(waitShown(QStringLiteral("friend-voice:") + kBob));
    EXPECT_TRUE(waitText(QStringLiteral("friend-line:") + kBob, QStringLiteral("Hangout")));
    // Friends in voice come before the others.
    int top = -1;
    QString first;
    for (const QString& row : shownKeys(QStringLiteral("friend-row:"))) {
        if (top < 0 || topOf(row) < top) {
            top = topOf(row);
            first = row;
        }
    }
    EXPECT_TRUE(shown(QStringLiteral("friend-voice:") + first.mid(QStringLiteral("friend-row:").size())))
        << "the first friend is not one in voice: " << first.toStdString();
    review(QStringLiteral("journey_shell_friends_in_voice"));

    // Joining needs a sound server: a private one with a virtual microphone.
    if (!pulseAvailable()) GTEST_SKIP() << "pulseaudio is not installed";
    QTemporaryDir pulse;
    VirtualMicrophone mic(pulse.path());
    ASSERT_TRUE(mic.start());
    joinHangout();
    EXPECT_TRUE(waitShown(QStringLiteral("rail-voice:") + kBigServer + QStringLiteral(":self")));
    EXPECT_TRUE(waitGone(QStringLiteral("rail-voice:") + kBigServer + QStringLiteral(":others")));
    review(QStringLiteral("journey_shell_rail_self_voice"));
}

// "Manage folders" on the All tab opens the folders settings, where the user's folders are listed.
TEST_F(ShellJourney, ManageFoldersOpensTheFoldersSettings) {
    window()->resize(1400, 900);
    signIn(kAnna);
    rightClick(QStringLiteral("folder-tab:all"));
    tapMenu(QStringLiteral("folder-menu:manage"));
    ASSERT_TRUE(waitShown(QStringLiteral("folders-section")));
    EXPECT_FALSE(shown(QStringLiteral("settings-devices")));
    review(QStringLiteral("journey_shell_folders_settings"));
    // A new folder's emoji comes from the emoji panel.
    tap(QStringLiteral("folders-new"));
    tap(QStringLiteral("folder-editor-emoji"));
    ASSERT_TRUE(waitShown(QStringLiteral("folder-editor-emoji-picker")));
    ASSERT_TRUE(waitShown(QStringLiteral("emoji-grid")));
    auto* grid = findAs<expressions::PaintedGrid>(QStringLiteral("emoji-grid"));
    ASSERT_TRUE(grid);
    const QString party = QStringLiteral("\U0001F600");
    std::optional<QRect> cell;
    ASSERT_TRUE(spinUntil(
        [&] {
            cell = grid->cellRect(QStringLiteral("emoji:") + party);
            return cell.has_value();
        },
        kShowWait));
    review(QStringLiteral("journey_shell_folder_emoji_panel"));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell->center());
    settle();
    EXPECT_TRUE(waitGone(QStringLiteral("folder-editor-emoji-picker")));
    EXPECT_TRUE(waitText(QStringLiteral("folder-editor-emoji"), party));
}

// A friend's "more" opens the person's menu: the profile, the local nickname and the rest are there.
TEST_F(ShellJourney, TheFriendMenuIsThePersonsMenu) {
    window()->resize(1400, 900);
    signIn(kAnna);
    ASSERT_TRUE(waitShown(QStringLiteral("friend-row:") + kBob));
    rightClick(QStringLiteral("friend-row:") + kBob);
    ASSERT_TRUE(waitShown(QStringLiteral("member-menu:profile")));
    EXPECT_FALSE(shown(QStringLiteral("friend-menu:message")));
    review(QStringLiteral("journey_shell_friend_menu"));
}

// A message left half-written in a chat shows as its draft in the home list once another chat is open.
TEST_F(ShellJourney, TheHomeListShowsADraft) {
    window()->resize(1400, 900);
    signIn(kAnna);
    const QString boris = QStringLiteral("dm-anna-boris");
    tap(QStringLiteral("home-row:") + boris);
    ASSERT_TRUE(waitShown(QStringLiteral("composer-input")));
    QWidget* input = find(QStringLiteral("composer-input"));
    QTest::mouseClick(input, Qt::LeftButton, {}, input->rect().center());
    QTest::keyClicks(input, QStringLiteral("see you at the lake"));
    settle();
    tap(QStringLiteral("home-row:dm-anna-bob"));
    ASSERT_TRUE(waitShown(QStringLiteral("dm-draft:") + boris));
    EXPECT_TRUE(waitText(QStringLiteral("dm-draft:") + boris, QStringLiteral("see you at the lake")));
    EXPECT_TRUE(textOf(QStringLiteral("dm-draft:") + boris).startsWith(QStringLiteral("Draft")))
        << textOf(QStringLiteral("dm-draft:") + boris).toStdString();
    review(QStringLiteral("journey_shell_home_draft"));
}

// The profile panel beside the chat with Bob says where he sits in voice and marks his avatar.
TEST_F(ShellJourney, TheProfilePanelTellsThePeersVoiceSeat) {
    window()->resize(1600, 900);
    signIn(kAnna);
    tap(QStringLiteral("home-row:dm-anna-bob"));
    if (!shown(QStringLiteral("dm-profile-status"))) tap(QStringLiteral("dm-profile-toggle"));
    ASSERT_TRUE(waitShown(QStringLiteral("dm-profile-status")));
    EXPECT_TRUE(waitText(QStringLiteral("dm-profile-status"), QStringLiteral("Hangout")));
    review(QStringLiteral("journey_shell_profile_voice"));
    // Mute asks for how long first.
    tap(QStringLiteral("profile-action:mute"));
    ASSERT_TRUE(waitShown(QStringLiteral("mute-term:15m")));
    auto* mute = findAs<ui::ChromeButton>(QStringLiteral("profile-action:mute"));
    ASSERT_TRUE(mute);
    QTest::mouseMove(window(), QPoint(10, 10));
    settle();
    EXPECT_TRUE(mute->state().hovered) << "the mute action is not marked while its menu is open";
    review(QStringLiteral("journey_shell_profile_mute_menu"));
    ui::closeCurrentMenu();
    EXPECT_TRUE(waitGone(QStringLiteral("mute-term:15m")));
}

// While a voice note records, the user panel's mute slot is the recording sign.
TEST_F(ShellJourney, TheUserPanelShowsARecordingVoiceNote) {
    if (!pulseAvailable()) GTEST_SKIP() << "pulseaudio is not installed";
    QTemporaryDir pulse;
    VirtualMicrophone mic(pulse.path());
    ASSERT_TRUE(mic.start());
    ASSERT_TRUE(mic.feed(0.4));
    window()->resize(1400, 900);
    signIn(kAnna);
    EXPECT_FALSE(shown(QStringLiteral("user-panel-recording")));
    tap(QStringLiteral("home-row:dm-anna-boris"));
    ASSERT_TRUE(waitShown(QStringLiteral("composer-mic")));
    QWidget* button = find(QStringLiteral("composer-mic"));
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(22, 22));
    ASSERT_TRUE(waitShown(QStringLiteral("voice-rec-row")));
    EXPECT_TRUE(waitShown(QStringLiteral("user-panel-recording")));
    EXPECT_EQ(tooltipOf(QStringLiteral("user-panel-mute")),
              QStringLiteral("Recording a voice note, microphone muted"));
    review(QStringLiteral("journey_shell_user_panel_recording"));
    // Locked hands-free it still records; stopped into its preview, the mute button comes back.
    ASSERT_TRUE(waitShown(QStringLiteral("voice-rec-lock")));
    QTest::mouseMove(button, QPoint(22, -50));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(22, -50));
    ASSERT_TRUE(waitShown(QStringLiteral("voice-rec-stop")));
    // A take shorter than a second is thrown away: it records a while first.
    ASSERT_TRUE(
        waitText(QStringLiteral("voice-rec-timer"), QStringLiteral("0:02"), std::chrono::seconds(20)));
    EXPECT_TRUE(shown(QStringLiteral("user-panel-recording")));
    tap(QStringLiteral("voice-rec-stop"));
    ASSERT_TRUE(waitShown(QStringLiteral("voice-rec-trash"), std::chrono::seconds(20)));
    EXPECT_TRUE(waitGone(QStringLiteral("user-panel-recording")));
    tap(QStringLiteral("voice-rec-trash"));
    EXPECT_TRUE(waitGone(QStringLiteral("voice-rec-row")));
}

// A message the server refused leaves its mark on the channel's row once the user is elsewhere.
TEST_F(ShellJourney, AChannelWithAFailedMessageShowsItInTheSidebar) {
    window()->resize(1400, 900);
    signIn(kAnna);
    openServer(kBigServer);
    tap(QStringLiteral("channel-row:233"));
    ASSERT_TRUE(waitShown(QStringLiteral("composer-input")));
    EXPECT_FALSE(shown(QStringLiteral("channel-failed:conv-233")));
    DevServer::OpScript refusal;
    refusal.handle = false;
    refusal.error = QStringLiteral("Missing permission");
    backend().scriptOperation(QStringLiteral("message:send"), refusal);
    QWidget* input = find(QStringLiteral("composer-input"));
    QTest::mouseClick(input, Qt::LeftButton, {}, input->rect().center());
    QTest::keyClicks(input, QStringLiteral("a message that stays unsent"));
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_TRUE(waitShown(QStringLiteral("channel-failed:conv-233")));
    review(QStringLiteral("journey_shell_channel_failed"));
}

// A channel's reactions limited to a chosen few: the grid's add cell opens the emoji panel, which stays open
// for several picks (each lands in the grid, is marked in the panel and counted; picked again it leaves),
// and Save takes the list.
TEST_F(ShellJourney, TheReactionGridTakesPicksFromTheEmojiPanel) {
    window()->resize(1400, 1600);
    signIn(kAnna);
    openServer(kBigServer);
    rightClick(QStringLiteral("channel-row:233"));
    tapMenu(QStringLiteral("channel-menu:settings"));
    ASSERT_TRUE(waitShown(QStringLiteral("channel-settings-dialog")));
    // The channel's webhooks are managed in its settings, outside Save.
    EXPECT_TRUE(
        spinUntil([&] { return find(QStringLiteral("channel-webhooks:233")) != nullptr; }, kShowWait));
    tap(QStringLiteral("channel-reactions:selected"));
    ASSERT_TRUE(waitShown(QStringLiteral("channel-reactions-empty")));
    tap(QStringLiteral("channel-reactions-add"));
    ASSERT_TRUE(waitShown(QStringLiteral("emoji-grid")));
    auto* grid = findAs<expressions::PaintedGrid>(QStringLiteral("emoji-grid"));
    ASSERT_TRUE(grid);
    // The framed panel alone in its 380 card, start-aligned below the + button: its header holds the
    // emoji icon, the title, the count and the tone swatch; the search field is a plain one without it.
    auto* setting = findAs<expressions::EmojiPanel>(QStringLiteral("setting-emoji-panel"));
    ASSERT_TRUE(setting) << "the setting's emoji panel";
    EXPECT_FALSE(shown(QStringLiteral("expression-tabs")))
        << "the emoji panel sits inside the composer's panel";
    QWidget* card = find(QStringLiteral("expression-card"));
    ASSERT_TRUE(card);
    EXPECT_TRUE(card->isAncestorOf(setting));
    EXPECT_EQ(card->size(), QSize(380, 380));
    QWidget* add = find(QStringLiteral("channel-reactions-add"));
    ASSERT_TRUE(add);
    // The dialog may still grow as its lists load; the panel follows the + button when it moves.
    QRect addBox, cardBox;
    const auto placed = [&] {
        addBox = QRect(add->mapTo(window(), QPoint(0, 0)), add->size());
        cardBox = QRect(card->mapTo(window(), QPoint(0, 0)), card->size());
        return cardBox.left() == addBox.left() && cardBox.top() > addBox.bottom();
    };
    spinUntil(
        [&] {
            settle();
            return placed();
        },
        kShowWait);
    EXPECT_EQ(cardBox.left(), addBox.left()) << "the panel is not start-aligned with the + button";
    EXPECT_GT(cardBox.top(), addBox.bottom()) << "the panel is not below the + button";
    ASSERT_TRUE(waitShown(QStringLiteral("emoji-panel-header")));
    QWidget* header = find(QStringLiteral("emoji-panel-header"));
    EXPECT_EQ(textOf(QStringLiteral("emoji-panel-title")), QStringLiteral("Emoji"));
    EXPECT_EQ(textOf(QStringLiteral("emoji-panel-checked-count")), QStringLiteral("0 of 16"));
    EXPECT_TRUE(header->isAncestorOf(find(QStringLiteral("emoji-panel-checked-count"))));
    QWidget* tone = find(QStringLiteral("emoji-tone"));
    ASSERT_TRUE(tone);
    EXPECT_TRUE(header->isAncestorOf(tone)) << "the tone swatch is not in the header";
    ASSERT_TRUE(setting->search());
    EXPECT_TRUE(setting->search()->isVisible());
    EXPECT_FALSE(setting->search()->isAncestorOf(tone)) << "the tone swatch sits inside the search field";
    // The panel stands above the dialog's card, all of it.
    for (const QPoint corner : {grid->viewport()->rect().topRight() + QPoint(-4, 40),
                                grid->viewport()->rect().bottomLeft() + QPoint(4, -40)}) {
        const QPoint at = grid->viewport()->mapTo(window(), corner);
        EXPECT_EQ(window()->childAt(at), grid->viewport()) << "the emoji panel stands under the dialog";
    }
    const auto pick = [&](const QString& emoji) {
        std::optional<QRect> cell;
        EXPECT_TRUE(spinUntil(
            [&] {
                cell = grid->cellRect(QStringLiteral("emoji:") + emoji);
                return cell.has_value();
            },
            kShowWait));
        if (!cell) return;
        // Pressed through the window at the cell's place: whatever stands there takes the press.
        const QPoint at = grid->viewport()->mapTo(window(), cell->center());
        QWidget* target = window()->childAt(at);
        EXPECT_EQ(target, grid->viewport()) << "the cell of " << emoji.toStdString() << " is covered";
        if (target) QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(window(), at));
        settle();
    };
    const QString smile = QStringLiteral("\U0001F600");
    const QString grin = QStringLiteral("\U0001F603");
    pick(smile);
    ASSERT_TRUE(waitShown(QStringLiteral("channel-reactions-cell:") + smile));
    EXPECT_FALSE(shown(QStringLiteral("channel-reactions-empty")));
    ASSERT_TRUE(shown(QStringLiteral("emoji-grid"))) << "the panel closed after the first pick";
    auto* panel = findAs<expressions::EmojiPanel>(QStringLiteral("setting-emoji-panel"));
    ASSERT_TRUE(panel) << "the setting's emoji panel";
    EXPECT_TRUE(panel->isChecked(QStringLiteral("emoji:") + smile));
    EXPECT_EQ(textOf(QStringLiteral("emoji-panel-checked-count")), QStringLiteral("1 of 16"));
    pick(grin);
    ASSERT_TRUE(waitShown(QStringLiteral("channel-reactions-cell:") + grin));
    EXPECT_TRUE(shown(QStringLiteral("channel-reactions-cell:") + smile));
    EXPECT_EQ(textOf(QStringLiteral("emoji-panel-checked-count")), QStringLiteral("2 of 16"));
    review(QStringLiteral("journey_shell_reaction_grid"));
    // Picked again, a reaction leaves the list and loses its mark.
    pick(smile);
    EXPECT_TRUE(
        spinUntil([&] { return !shown(QStringLiteral("channel-reactions-cell:") + smile); }, kShowWait));
    EXPECT_FALSE(panel->isChecked(QStringLiteral("emoji:") + smile));
    EXPECT_TRUE(shown(QStringLiteral("channel-reactions-cell:") + grin));
    auto* save = findAs<ui::ChromeButton>(QStringLiteral("channel-settings-save"));
    ASSERT_TRUE(save);
    EXPECT_TRUE(spinUntil([&] { return save->enabledForTap(); }, kShowWait)) << "Save stays disabled";
    // The dialog is left as it was: the demo world keeps every reaction.
    ui::closeCurrentMenu();
}

// A chat started from the new-chat dialog is brought into view in the home list, however far down it sits.
TEST_F(ShellJourney, AChatStartedFromTheNewChatDialogIsShownInTheList) {
    // A newer message from Grace brings her chat up past Carol's, whose row is then below the fold of the
    // lowest window the shell takes.
    backend().control(
        QStringLiteral("/messages/post"),
        {{"conversationId", "dm-anna-grace"}, {"authorId", "205"}, {"content", "Are you coming?"}});
    window()->resize(1400, 460);
    signIn(kAnna);
    const auto carolRow = [&] { return keyShowing(QStringLiteral("home-row:"), QStringLiteral("carol")); };
    ASSERT_TRUE(waitShown(QStringLiteral("home-row:dm-anna-grace")));
    ASSERT_TRUE(spinUntil([&] { return carolRow().isEmpty(); }, kShowWait))
        << "the window is tall enough to show Carol's chat without a scroll";
    tap(QStringLiteral("sidebar-new-dm"));
    ASSERT_TRUE(waitShown(QStringLiteral("new-dm-dialog")));
    // Friends in voice come first, their seat in their line.
    ASSERT_TRUE(waitText(QStringLiteral("new-dm-row:") + kBob, QStringLiteral("Hangout")));
    for (const QString& row : shownKeys(QStringLiteral("new-dm-row:"))) {
        const QString text = textOf(row);
        if (!text.contains(QStringLiteral("Hangout"))) {
            EXPECT_LT(topOf(QStringLiteral("new-dm-row:") + kBob), topOf(row)) << row.toStdString();
        }
    }
    review(QStringLiteral("journey_shell_new_chat_dialog"));
    QString pick;
    ASSERT_TRUE(spinUntil(
        [&] {
            pick = keyShowing(QStringLiteral("new-dm-row:"), QStringLiteral("carol"));
            return !pick.isEmpty();
        },
        kShowWait));
    tap(pick);
    EXPECT_TRUE(spinUntil([&] { return !carolRow().isEmpty(); }, kShowWait))
        << "Carol's chat is not brought into view";
    review(QStringLiteral("journey_shell_new_chat_revealed"));
}

// A rail folder's settings offer a colour of the user's own: the custom swatch opens the colour dialog.
TEST_F(ShellJourney, ARailFolderTakesACustomColourFromTheColourDialog) {
    window()->resize(1400, 900);
    signIn(kAnna);
    QString folder;
    ASSERT_TRUE(spinUntil(
        [&] {
            for (const QString& key : shownKeys(QStringLiteral("rail-folder:")))
                if (!key.startsWith(QStringLiteral("rail-folder:new:"))) folder = key;
            return !folder.isEmpty();
        },
        kShowWait))
        << "the demo rail has no folder";
    rightClick(folder);
    tapMenu(QStringLiteral("rail-folder-menu:settings"));
    ASSERT_TRUE(waitShown(QStringLiteral("server-folder-color:custom")));
    review(QStringLiteral("journey_shell_rail_folder_settings"));
    tap(QStringLiteral("server-folder-color:custom"));
    EXPECT_TRUE(waitShown(QStringLiteral("scheme-color-hex")));
    review(QStringLiteral("journey_shell_rail_folder_colour_dialog"));
}

// A nickname given from the direct-chat row's menu names the person at once in the open chat's header and
// in the row and on the profile card beside the chat, without the chat being opened again.
TEST_F(ShellJourney, ANicknameFromTheRowMenuNamesThePersonInTheHeader) {
    window()->resize(1600, 900);
    signIn(kAnna);
    const QString boris = QStringLiteral("home-row:dm-anna-boris");
    tap(boris);
    ASSERT_TRUE(waitText(QStringLiteral("dm-top-bar-title"), QString::fromLatin1(kBoris.username)));
    if (!shown(QStringLiteral("dm-profile-name"))) tap(QStringLiteral("dm-profile-toggle"));
    ASSERT_TRUE(waitText(QStringLiteral("dm-profile-name"), QString::fromLatin1(kBoris.username)));
    rightClick(boris);
    tapMenu(QStringLiteral("dm-menu:localNick"));
    ASSERT_TRUE(waitShown(QStringLiteral("dm-nickname-input")));
    QWidget* field = find(QStringLiteral("dm-nickname-input"))->findChild<QLineEdit*>();
    ASSERT_TRUE(field);
    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    QTest::keyClicks(field, QStringLiteral("Bear"));
    tap(QStringLiteral("dm-nickname-save"));
    EXPECT_TRUE(waitGone(QStringLiteral("dm-nickname-dialog")));
    EXPECT_TRUE(waitText(QStringLiteral("dm-top-bar-title"), QStringLiteral("Bear")))
        << textOf(QStringLiteral("dm-top-bar-title")).toStdString();
    EXPECT_TRUE(waitText(boris, QStringLiteral("Bear"))) << textOf(boris).toStdString();
    EXPECT_TRUE(waitText(QStringLiteral("dm-profile-name"), QStringLiteral("Bear")))
        << textOf(QStringLiteral("dm-profile-name")).toStdString();
    review(QStringLiteral("journey_shell_nickname"));
}
