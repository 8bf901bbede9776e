// The new-chat dialog, the notes-to-self forms and menu, the direct-chat profile panel and the voice column,
// in process.
#include <gtest/gtest.h>

#include <QLineEdit>

#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/conversations/mutes/mutes_controller.h"
#include "features/friends/dm_lists.h"
#include "features/friends/screens/dm_profile_panel.h"
#include "features/friends/screens/friends_now_column.h"
#include "features/friends/screens/friends_screens.h"
#include "features/friends/screens/new_dm_dialog.h"
#include "features/friends/screens/self_chat_forms.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "friends_screens_fixture.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using test::runTask;
using test::spinUntil;

namespace {

class FriendsDialogsTest : public test::FriendsScreensTest {
protected:
    void tap(const QString& key) {
        auto* button = find<ui::ChromeButton>(key);
        ASSERT_TRUE(button) << key.toStdString();
        button->activate();
        settle();
    }
    QString textOf(const QString& key) {
        auto* box = find<ui::TextBox>(key);
        return box ? box->text() : QStringLiteral("<none>");
    }
};

}  // namespace

TEST_F(FriendsDialogsTest, NewChatDialogFiltersAndOpensTheTappedFriendsChat) {
    friends::showNewDmDialog(window.get());
    ASSERT_TRUE(waitFor("new-dm-dialog"));
    EXPECT_TRUE(spinUntil([&] {
        settle();
        return find<QLineEdit>(QStringLiteral("new-dm-search-input"))->hasFocus();
    }));
    EXPECT_TRUE(shown("new-dm-row:200"));
    EXPECT_TRUE(shown("new-dm-row:203"));
    EXPECT_EQ(textOf("new-dm-status:200"), translator.t("online"));
    type("new-dm-search-input", QStringLiteral("car"));
    EXPECT_FALSE(shown("new-dm-row:200"));
    EXPECT_TRUE(shown("new-dm-row:201"));
    type("new-dm-search-input", QStringLiteral("zzz"));
    EXPECT_TRUE(shown("new-dm-empty"));
    EXPECT_FALSE(shown("new-dm-list"));
    type("new-dm-search-input", QString());

    auto* dialog = find<friends::NewDmDialog>(QStringLiteral("new-dm-dialog"));
    dialog->start(QStringLiteral("201"));
    dialog->start(QStringLiteral("202"));  // ignored while the first start runs
    EXPECT_TRUE(waitFor("new-dm-dialog", false));
    EXPECT_EQ(viewNow().dmId, QStringLiteral("dm-carol"));
    EXPECT_EQ(received(QStringLiteral("dms:start")).size(), 1u);
}

TEST_F(FriendsDialogsTest, NewChatDialogShowsARefusalAndStaysOpen) {
    friends::showNewDmDialog(window.get());
    ASSERT_TRUE(waitFor("new-dm-dialog"));
    auto* dialog = find<friends::NewDmDialog>(QStringLiteral("new-dm-dialog"));
    dialog->start(QStringLiteral("209"));  // blocked: the server refuses
    EXPECT_TRUE(waitFor("new-dm-error"));
    EXPECT_EQ(textOf("new-dm-error"), translator.t("dm.new.failed"));
    EXPECT_FALSE(dialog->starting());
    EXPECT_TRUE(shown("new-dm-dialog"));
}

TEST_F(FriendsDialogsTest, NotesToSelfCreateRenameAndDelete) {
    friends::registerFriendsScreens();
    shell_slots::openShell(shell_slots::ShellOpener::newSelfChat, *container, window.get());
    ASSERT_TRUE(waitFor("self-chat-sheet"));
    auto* submit = find<ui::AppButton>(QStringLiteral("self-chat-submit"));
    EXPECT_FALSE(submit->enabledForTap()) << "an empty title cannot be submitted";
    type("self-chat-name", QString(101, QLatin1Char('a')));
    EXPECT_FALSE(submit->enabledForTap());
    type("self-chat-name", QStringLiteral("  Ideas later  "));
    EXPECT_TRUE(submit->enabledForTap());
    tap(QStringLiteral("self-chat-submit"));
    EXPECT_TRUE(waitFor("self-chat-sheet", false));
    ASSERT_TRUE(spinUntil([&] { return selfChatTitled(QStringLiteral("Ideas later")).has_value(); }));
    const auto made = *selfChatTitled(QStringLiteral("Ideas later"));
    EXPECT_TRUE(spinUntil([&] { return viewNow().dmId == made.conversationId; })) << "the created chat opens";

    state::spawn(friends::showRenameSelfChat(window.get(), made));
    ASSERT_TRUE(waitFor("self-chat-sheet"));
    auto* name = find<QLineEdit>(QStringLiteral("self-chat-name"));
    EXPECT_EQ(name->selectedText(), QStringLiteral("Ideas later")) << "the whole title is selected";
    submit = find<ui::AppButton>(QStringLiteral("self-chat-submit"));
    type("self-chat-name", QStringLiteral(" Ideas later "));
    EXPECT_FALSE(submit->enabledForTap()) << "the same title after normalising";
    type("self-chat-name", QStringLiteral("Plans"));
    tap(QStringLiteral("self-chat-submit"));
    EXPECT_TRUE(waitFor("self-chat-sheet", false));
    ASSERT_TRUE(spinUntil([&] { return chatOf(made.conversationId)->title == QStringLiteral("Plans"); }));

    ui::Layer* menu =
        friends::showSelfChatContextMenu(window.get(), *chatOf(made.conversationId), QPoint(100, 100));
    ASSERT_TRUE(menu);
    settle();
    EXPECT_TRUE(shown("favorites-menu:pin"));
    EXPECT_TRUE(shown("favorites-menu:rename"));
    tap(QStringLiteral("favorites-menu:delete"));
    ASSERT_TRUE(waitFor("self-delete-sheet"));
    tap(QStringLiteral("self-delete-confirm"));
    EXPECT_TRUE(spinUntil([&] { return !chatOf(made.conversationId).has_value(); }));
}

// The account goes (its container disposed and freed, the window's env left without it) while the delete
// question waits for the user: the answer given afterwards sends nothing and reaches no freed container.
TEST_F(FriendsDialogsTest, NotesToSelfDeleteAnsweredAfterTheAccountWentDoesNothing) {
    runTask(chatsOf().createSelfChat(QStringLiteral("Later")));
    ASSERT_TRUE(spinUntil([&] { return selfChatTitled(QStringLiteral("Later")).has_value(); }));
    const auto made = *selfChatTitled(QStringLiteral("Later"));
    state::spawnFor(window.get())(friends::confirmDeleteSelfChat(window.get(), made));
    ASSERT_TRUE(waitFor("self-delete-sheet"));

    ui::envOf(window.get()).setContainer(nullptr);
    subs.clear();
    container->dispose();
    container.reset();
    state::drainMicrotasks();

    auto* confirm = find<ui::ChromeButton>(QStringLiteral("self-delete-confirm"));
    ASSERT_TRUE(confirm);
    QTest::mouseClick(confirm, Qt::LeftButton, {}, confirm->rect().center());
    settle();
    EXPECT_TRUE(waitFor("self-delete-sheet", false));
    state::drainMicrotasks();
    EXPECT_TRUE(received(QStringLiteral("selfchats:delete")).empty());

    // The fixture's own tear-down needs the container; what it does for the window is done here.
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    state::drainMicrotasks();
    ui::setKitClock(nullptr);
    ui::setReducedMotion(false);
}

TEST_F(FriendsDialogsTest, DefaultNotesChatMenuHoldsOnlySearch) {
    const auto chat = *chatOf(QStringLiteral("self-default"));
    bool searched = false;
    friends::showSelfChatContextMenu(window.get(), chat, QPoint(50, 50), std::nullopt,
                                     [&] { searched = true; });
    settle();
    EXPECT_TRUE(shown("self-menu-search"));
    EXPECT_FALSE(find("favorites-menu:rename"));
    EXPECT_FALSE(find("favorites-menu:delete"));
    tap(QStringLiteral("self-menu-search"));
    EXPECT_TRUE(searched);
}

TEST_F(FriendsDialogsTest, CreateFormAtTheLimitShowsItAndCannotSubmit) {
    for (int i = 0; i < 49; ++i) runTask(chatsOf().createSelfChat(QStringLiteral("n%1").arg(i)));
    ASSERT_TRUE(spinUntil([&] { return container->read(friends::namedSelfChatCountProvider) == 50; }));
    state::spawn(friends::showNewSelfChat(window.get()));
    ASSERT_TRUE(waitFor("self-chat-sheet"));
    type("self-chat-name", QStringLiteral("one more"));
    EXPECT_FALSE(find<ui::AppButton>(QStringLiteral("self-chat-submit"))->enabledForTap())
        << "already at the limit";
    bool limitShown = false;
    for (auto* box : find(QStringLiteral("self-chat-sheet"))->findChildren<QWidget*>()) {
        auto* text = dynamic_cast<ui::TextBox*>(box);
        limitShown =
            limitShown || (text && text->text() == translator.t("favorites.error.limit", {{"n", "50"}}));
    }
    EXPECT_TRUE(limitShown);
}

TEST_F(FriendsDialogsTest, ProfilePanelShowsThePeerSharedServersInRailOrderAndMedia) {
    auto* panel = place(new friends::DmProfilePanel(window.get()));
    EXPECT_FALSE(find("dm-profile-panel")) << "nothing while the friends home is open";
    container->read(view::viewControllerProvider.notifier()).selectDm(QStringLiteral("self-default"));
    settle();
    EXPECT_FALSE(find("dm-profile-panel")) << "a notes-to-self chat has no peer panel";
    container->read(view::viewControllerProvider.notifier()).selectDm(QStringLiteral("dm-bob"));
    ASSERT_TRUE(waitFor("dm-profile-panel"));
    EXPECT_EQ(textOf("dm-profile-name"), QStringLiteral("bob"));
    EXPECT_EQ(textOf("dm-profile-status"), translator.t("online"));
    EXPECT_TRUE(spinUntil([&] { return received(QStringLiteral("users:mutual-servers")).size() == 1; }))
        << received(QStringLiteral("users:mutual-servers")).dump();
    EXPECT_TRUE(waitFor("profile-server:s-2"));
    EXPECT_TRUE(waitFor("profile-media:3"));
    EXPECT_EQ(textOf("profile-media-count"), QStringLiteral("4"));
    EXPECT_TRUE(shown("profile-action:mute"));
    tap(QStringLiteral("profile-action:mute"));
    EXPECT_TRUE(spinUntil(
        [&] { return container->read(conversations::mutesControllerProvider).isUserMuted("200"); }));
    (void)panel;
}

TEST_F(FriendsDialogsTest, ProfilePanelKeepsOneSetOfActionsThroughMuteUnmuteAndRefreshes) {
    place(new friends::DmProfilePanel(window.get()));
    container->read(view::viewControllerProvider.notifier()).selectDm(QStringLiteral("dm-bob"));
    ASSERT_TRUE(waitFor("dm-profile-panel"));
    auto live = [&](const char* key) {
        int n = 0;
        for (QWidget* w : window->findChildren<QWidget*>(QString::fromLatin1(key))) n += w->isVisible();
        return n;
    };
    auto all = [&](const char* key) {
        return window->findChildren<QWidget*>(QString::fromLatin1(key)).size();
    };
    for (int round = 0; round < 3; ++round) {
        const bool wasMuted = container->read(conversations::mutesControllerProvider).isUserMuted("200");
        tap(QStringLiteral("profile-action:mute"));
        ASSERT_TRUE(spinUntil([&] {
            return container->read(conversations::mutesControllerProvider).isUserMuted("200") != wasMuted;
        }));
        settle();
        EXPECT_EQ(live("profile-action:mute"), 1) << "round " << round;
        EXPECT_EQ(all("profile-action:mute"), 1u) << "round " << round << ": earlier rows are gone";
        EXPECT_EQ(all("profile-action:call"), 1u) << "round " << round;
    }
    // After three changes bob is muted: the one button offers "Unmute".
    auto* mute = find<ui::ChromeButton>(QStringLiteral("profile-action:mute"));
    ASSERT_TRUE(mute);
    EXPECT_EQ(mute->tooltipText(), translator.t("chat.action.unmute"));
}

TEST_F(FriendsDialogsTest, VoiceColumnSaysWhenNobodyTalks) {
    place(new friends::FriendsVoiceColumn(window.get()));
    EXPECT_TRUE(shown("friends-now-empty"));
    EXPECT_EQ(textOf("friends-now-empty"), translator.t("friends.voiceNow.empty"));
}
