// The direct-chat row's actions over the friends world, in process: the mute durations, the phone forms of
// the menu, blocking, pokes and their allowance, the local nickname, the safe's menu and the welcome header.
#include <gtest/gtest.h>

#include <QDateTime>

#include "core/platform/window_state.h"
#include "features/friends/screens/friends_tab.h"
#include "features/home/dm_welcome.h"
#include "features/home/home_rows.h"
#include "features/home/mute_menu.h"
#include "features/home/peer_deeds.h"
#include "features/home/poke_feedback.h"
#include "features/preferences/local_nicknames.h"
#include "features/preferences/privacy/privacy_controller.h"
#include "features/shell/mobile_coins.h"
#include "home_sidebar_fixture.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/placement.h"

using namespace talemo;
using test::HomeSidebarTest;
using test::spinUntil;

namespace {

class DmRowActions : public HomeSidebarTest {
protected:
    void openMenu(const QString& conversationId) {
        // Chat rows are painted by the chats list; the other sides keep row widgets.
        if (auto* row = find<home::HomeChatRowFrame>(QStringLiteral("home-row:") + conversationId)) {
            QTest::mouseClick(row, Qt::RightButton, {}, QPoint(40, 30));
        } else {
            clickRow(QStringLiteral("home-row:") + conversationId, Qt::RightButton);
        }
        ASSERT_TRUE(waitFor(QStringLiteral("dm-menu:") + conversationId));
    }
    QStringList menuKeys(const QString& prefix = QStringLiteral("dm-menu:")) {
        QStringList keys;
        for (auto* r : window->findChildren<ui::MenuRow*>()) {
            if (r->isVisibleTo(window.get()) && r->objectName().startsWith(prefix))
                keys.append(r->objectName());
        }
        return keys;
    }
    void tap(const QString& key) {
        ASSERT_TRUE(waitFor(key)) << key.toStdString();
        QTest::mouseClick(find(key), Qt::LeftButton);
        settle();
    }
    void choose(const QString& conversationId, const QString& action) {
        openMenu(conversationId);
        tap(QStringLiteral("dm-menu:") + action);
    }
    // The roster and the folders come with the ready snapshot, which this graph does not take: a pushed
    // acceptance reloads the roster, a pushed folder makes the folder list loaded.
    void loadFriends() {
        push(QStringLiteral("friend:accepted"), {{"userId", "0"}});
        ASSERT_TRUE(spinUntil([&] {
            settle();
            return !now().friends.empty();
        }));
    }
    void loadFolders() {
        push(QStringLiteral("dms:folders:updated"), {{"folder",
                                                      {{"id", "folder-work"},
                                                       {"title", "Work"},
                                                       {"includeFriends", false},
                                                       {"includeOthers", false},
                                                       {"excludeMuted", false},
                                                       {"excludeRead", false},
                                                       {"excludeArchived", false},
                                                       {"includeIds", Json::array()},
                                                       {"excludeIds", Json::array()},
                                                       {"pinnedIds", Json::array()}}},
                                                     {"orderedIds", {"folder-work"}}});
        ASSERT_TRUE(spinUntil([&] {
            settle();
            return container->read(folders::dmFoldersControllerProvider).loaded;
        }));
    }
    bool blocked(const QString& userId) { return home::isBlocked(*container, userId); }
    bool toastIs(const QString& text) {
        return spinUntil([&] {
            settle();
            return !toasts.isEmpty() && toasts.last() == text;
        });
    }
};

}  // namespace

TEST_F(DmRowActions, AFailedMuteIsLoggedAndLeavesTheMenuOpenToTryAgain) {
    refuseNext(QStringLiteral("mute:set"), QStringLiteral("Internal error"));
    openMenu(QStringLiteral("dm-erin"));
    find<ui::MenuRow>(QStringLiteral("dm-menu:mute"))->activateRow();
    tap(QStringLiteral("mute-term:forever"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return log.contains(QStringLiteral("mute action.error: "));
    }));
    settle();
    // No message for the user; the terms are there and can be chosen again.
    EXPECT_TRUE(toasts.isEmpty());
    auto* again = find<ui::MenuRow>(QStringLiteral("mute-term:1h"));
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->item().enabled);
    EXPECT_FALSE(container->read(conversations::mutesControllerProvider).isUserMuted(QStringLiteral("203")));
    ui::closeCurrentMenu();
}

TEST_F(DmRowActions, InThePhoneShellMuteAndFoldersAskInMenusOfTheirOwnAndBlockingIsNotOffered) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    loadFriends();
    loadFolders();
    openMenu(QStringLiteral("dm-erin"));
    EXPECT_EQ(menuKeys(),
              (QStringList{"dm-menu:pin", "dm-menu:mute", "dm-menu:addToFolder", "dm-menu:unread",
                           "dm-menu:archive", "dm-menu:poke", "dm-menu:localNick", "dm-menu:delete"}));
    auto* mute = find<ui::MenuRow>(QStringLiteral("dm-menu:mute"));
    EXPECT_EQ(mute->item().label, translator.t("chat.action.mute") + QStringLiteral("\u2026"));
    EXPECT_FALSE(mute->item().submenu);
    tap(QStringLiteral("dm-menu:mute"));
    // The sheet offers to mute; the terms open behind a back row.
    ASSERT_TRUE(waitFor(QStringLiteral("mute-menu:terms")));
    EXPECT_FALSE(find(QStringLiteral("mute-term:1h")));
    tap(QStringLiteral("mute-menu:terms"));
    ASSERT_TRUE(waitFor(QStringLiteral("mute-term:15m")));
    EXPECT_TRUE(find(QStringLiteral("mute-menu:back")));
    EXPECT_EQ(menuKeys(QStringLiteral("mute-term:")),
              (QStringList{"mute-term:15m", "mute-term:1h", "mute-term:3h", "mute-term:8h", "mute-term:24h",
                           "mute-term:forever"}));
    tap(QStringLiteral("mute-term:forever"));
    ASSERT_TRUE(spinUntil([&] { return !received(QStringLiteral("mute:set")).empty(); }));
    EXPECT_TRUE(received(QStringLiteral("mute:set"))[0]["payload"]["mutedUntil"].is_null());

    choose(QStringLiteral("dm-erin"), QStringLiteral("addToFolder"));
    ASSERT_TRUE(waitFor(QStringLiteral("folder-choice:new")));
    EXPECT_TRUE(find(QStringLiteral("folder-choice:folder-work")));
    // The choices stand in a column keyed by the chat.
    QWidget* column = find(QStringLiteral("folder-choices:dm-erin"));
    ASSERT_TRUE(column);
    EXPECT_TRUE(column->isAncestorOf(find(QStringLiteral("folder-choice:new"))));
    ui::closeCurrentMenu();
}

TEST_F(DmRowActions, BlockAsksFirstAndTheMenuFollowsTheBlockList) {
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return container->read(preferences::privacyControllerProvider).settings.has_value();
    }));
    if (inProcess) {
        // Once erin is blocked, the block list the client reads again names her.
        Json blocks = worldAnswer(QStringLiteral("blocks:list"));
        blocks.push_back(worldUser(QStringLiteral("203")));
        answerFromNowOn(QStringLiteral("blocks:list"), blocks);
    }
    choose(QStringLiteral("dm-erin"), QStringLiteral("block"));
    ASSERT_TRUE(waitFor(QStringLiteral("dm-block-dialog")));
    tap(QStringLiteral("dm-block-confirm"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return blocked(QStringLiteral("203"));
    }));
    EXPECT_EQ(received(QStringLiteral("blocks:add"))[0]["payload"]["userId"], "203");

    openMenu(QStringLiteral("dm-erin"));
    const QStringList keys = menuKeys();
    EXPECT_TRUE(keys.contains(QStringLiteral("dm-menu:unblock")));
    EXPECT_FALSE(keys.contains(QStringLiteral("dm-menu:block")));
    EXPECT_FALSE(find<ui::MenuRow>(QStringLiteral("dm-menu:unblock"))->item().danger);
    // Unblocking asks nothing.
    tap(QStringLiteral("dm-menu:unblock"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return !blocked(QStringLiteral("203"));
    }));
    EXPECT_FALSE(find(QStringLiteral("dm-block-dialog")));
    EXPECT_TRUE(toasts.isEmpty());

    // A refused block is logged and told once; the list stays as it was.
    refuseNext(QStringLiteral("blocks:add"), QStringLiteral("Internal error"));
    choose(QStringLiteral("dm-erin"), QStringLiteral("block"));
    tap(QStringLiteral("dm-block-confirm"));
    ASSERT_TRUE(toastIs(translator.t("member.block.failed")));
    EXPECT_EQ(toasts.size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("member block.error: ")));
    EXPECT_FALSE(blocked(QStringLiteral("203")));
}

TEST_F(DmRowActions, APokeTellsWhatIsLeftOfTheDailyAllowanceOrWhyItWasRefused) {
    loadFriends();
    if (inProcess) gateway->reply(QStringLiteral("poke:send"), {{"remaining", 4}});
    choose(QStringLiteral("dm-bob"), QStringLiteral("poke"));
    ASSERT_TRUE(toastIs(translator.t("poke.remainingSetting", {{"n", "4"}, {"m", "5"}})));
    EXPECT_EQ(received(QStringLiteral("poke:send"))[0]["payload"]["userId"], "200");

    // Each case as the backend's allowance says it (`control`) and as it refuses the poke then.
    struct Case {
        const char* name;
        Json control;
        const char* refusal;
        QString toast;
    };
    const Case cases[] = {
        {"the allowance is spent",
         {{"used", 5}},
         "poke_limit",
         translator.t("poke.remainingSetting", {{"n", "0"}, {"m", "5"}})},
        {"the peer takes no pokes",
         {{"used", 0}, {"offFor", {"200"}}},
         "pokes_disabled_target",
         translator.t("poke.disabledTarget")},
        {"the user switched pokes off",
         {{"offFor", Json::array()}, {"selfOff", true}},
         "pokes_disabled_self",
         translator.t("poke.disabledSelf")},
    };
    for (const Case& c : cases) {
        toasts.clear();
        if (inProcess) {
            gateway->refuse(QStringLiteral("poke:send"), QString::fromLatin1(c.refusal));
        } else {
            server.control(QStringLiteral("/friends/pokes"), c.control);
        }
        choose(QStringLiteral("dm-bob"), QStringLiteral("poke"));
        EXPECT_TRUE(toastIs(c.toast)) << c.name << ": " << toasts.join(u'|').toStdString();
    }
    toasts.clear();
    if (!inProcess) server.control(QStringLiteral("/friends/pokes"), {{"selfOff", false}});
    refuseNext(QStringLiteral("poke:send"), QStringLiteral("Internal error"));
    choose(QStringLiteral("dm-bob"), QStringLiteral("poke"));
    EXPECT_TRUE(toastIs(translator.t("poke.failed")));
    // The allowance was asked of the server once.
    EXPECT_EQ(received(QStringLiteral("poke:status")).size(), 1u);
}

TEST_F(DmRowActions, InThePhoneShellAPokesToastStaysTwoSecondsAndReplacesTheOneBefore) {
    const auto shown = [&] { return container->read(ui::statusToastsProvider).toast; };
    loadFriends();
    if (inProcess) {
        // The allowance goes down by one a poke; then the peer takes no more.
        gateway->reply(QStringLiteral("poke:send"), {{"remaining", 4}});
        gateway->reply(QStringLiteral("poke:send"), {{"remaining", 3}});
        gateway->refuse(QStringLiteral("poke:send"), QStringLiteral("pokes_disabled_target"));
    }
    choose(QStringLiteral("dm-bob"), QStringLiteral("poke"));
    ASSERT_TRUE(toastIs(translator.t("poke.remainingSetting", {{"n", "4"}, {"m", "5"}})));
    ASSERT_TRUE(shown());
    EXPECT_FALSE(shown()->lifetime) << "the desktop keeps the lifetime of the text";
    EXPECT_EQ(shown()->phoneDuration, std::chrono::milliseconds(2000));

    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    ui::showStatusToast(window.get(), QStringLiteral("before"));
    const int before = shown()->id;
    choose(QStringLiteral("dm-bob"), QStringLiteral("poke"));
    ASSERT_TRUE(toastIs(translator.t("poke.remainingSetting", {{"n", "3"}, {"m", "5"}})));
    EXPECT_NE(shown()->id, before);
    // The snack bar's own time (the phone does not use the desktop lifetime).
    EXPECT_EQ(shown()->phoneDuration, std::chrono::milliseconds(2000));
    EXPECT_FALSE(shown()->lifetime);
    // A refusal is told for as long.
    if (!inProcess) server.control(QStringLiteral("/friends/pokes"), {{"offFor", {"200"}}});
    choose(QStringLiteral("dm-bob"), QStringLiteral("poke"));
    ASSERT_TRUE(toastIs(translator.t("poke.disabledTarget")));
    EXPECT_EQ(shown()->phoneDuration, std::chrono::milliseconds(2000));
    EXPECT_EQ(shown()->kind, ui::StatusToastKind::error);
    // The same toast for a text of its own, of the error kind unless told otherwise.
    home::showPokeToast(window.get(), QStringLiteral("Friend request sent"));
    EXPECT_EQ(shown()->message, QStringLiteral("Friend request sent"));
    EXPECT_EQ(shown()->kind, ui::StatusToastKind::error);
    EXPECT_EQ(shown()->phoneDuration, std::chrono::milliseconds(2000));
}

TEST_F(DmRowActions, TheNicknameStartsFromTheCurrentOneIsCutAt32AndNamesTheRow) {
    choose(QStringLiteral("dm-erin"), QStringLiteral("localNick"));
    ASSERT_TRUE(waitFor(QStringLiteral("dm-nickname-dialog")));
    auto* input = find<ui::InputGroup>(QStringLiteral("dm-nickname-input"));
    EXPECT_EQ(input->text(), QString());
    input->field()->setFocus();
    QTest::keyClicks(input->field(), QString(40, u'x'));
    tap(QStringLiteral("dm-nickname-save"));
    ASSERT_TRUE(waitFor(QStringLiteral("dm-nickname-dialog"), false));
    EXPECT_EQ(preferences::LocalNicknames::current().value(QStringLiteral("203")), QString(32, u'x'));

    // The next prompt starts with it; a new name renames the row, and cancelling keeps it.
    choose(QStringLiteral("dm-erin"), QStringLiteral("localNick"));
    ASSERT_TRUE(waitFor(QStringLiteral("dm-nickname-dialog")));
    input = find<ui::InputGroup>(QStringLiteral("dm-nickname-input"));
    EXPECT_EQ(input->text(), QString(32, u'x'));
    input->setText(QStringLiteral("Erin from work"));
    tap(QStringLiteral("dm-nickname-save"));
    ASSERT_TRUE(spinUntil([&] {
        settle();
        auto* erin = row(QStringLiteral("home-row:dm-erin"));
        return erin && erin->chat && erin->chat->name == QStringLiteral("Erin from work");
    }));

    auto prompt = home::promptLocalNickname(window.get(), QStringLiteral("203"), QStringLiteral("erin"));
    ASSERT_TRUE(waitFor(QStringLiteral("dm-nickname-dialog")));
    tap(QStringLiteral("dm-nickname-cancel"));
    EXPECT_FALSE(test::runTask(std::move(prompt)));
    EXPECT_EQ(preferences::LocalNicknames::current().value(QStringLiteral("203")),
              QStringLiteral("Erin from work"));
}

TEST_F(DmRowActions, ASafeRowOffersPinOrUnpinAndDelete) {
    if (inProcess) {
        Json chats = worldAnswer(QStringLiteral("dms:list"));
        chats.insert(chats.begin(), Json{{"conversationId", "safe-1"},
                                         {"kind", "safe"},
                                         {"title", "Vault"},
                                         {"createdAt", "2026-12-18T10:00:00.000Z"},
                                         {"user", worldUser(test::kDemoMe)}});
        answerFromNowOn(QStringLiteral("dms:list"), chats);
    } else {
        server.control(QStringLiteral("/friends/safe"), {{"conversationId", "safe-1"}, {"title", "Vault"}});
    }
    test::runTask(chatsOf().refreshDms());
    container->read(shell::mobileCoinsProvider.notifier()).setPersonal(shell::PersonalSide::safes, false);
    ASSERT_TRUE(waitFor(QStringLiteral("home-row:safe-1")));
    auto* row = find<home::HomeSafeRow>(QStringLiteral("home-row:safe-1"));
    ASSERT_TRUE(row);
    QTest::mouseClick(row, Qt::RightButton, {}, QPoint(40, 30));
    ASSERT_TRUE(waitFor(QStringLiteral("safe-menu:pin")));
    EXPECT_EQ(menuKeys(QStringLiteral("safe-menu:")), (QStringList{"safe-menu:pin", "safe-menu:delete"}));
    EXPECT_TRUE(find<ui::MenuRow>(QStringLiteral("safe-menu:delete"))->item().danger);
    tap(QStringLiteral("safe-menu:pin"));
    ASSERT_TRUE(waitFor(QStringLiteral("safe-pin:safe-1")));
    EXPECT_EQ(received(QStringLiteral("safes:pins:set"))[0]["payload"]["orderedConversationIds"],
              (Json{"safe-1"}));

    row = find<home::HomeSafeRow>(QStringLiteral("home-row:safe-1"));
    QTest::mouseClick(row, Qt::RightButton, {}, QPoint(40, 30));
    ASSERT_TRUE(waitFor(QStringLiteral("safe-menu:unpin")));
    tap(QStringLiteral("safe-menu:delete"));
    ASSERT_TRUE(waitFor(QStringLiteral("safe-delete-sheet")));
    tap(QStringLiteral("safe-delete-confirm"));
    ASSERT_TRUE(spinUntil([&] { return !received(QStringLiteral("safes:delete")).empty(); }));
    ASSERT_TRUE(waitFor(QStringLiteral("home-row:safe-1"), false));
    EXPECT_TRUE(now().safes.empty());
}

TEST_F(DmRowActions, TheWelcomeHeaderSaysWhatTheConversationIs) {
    struct Case {
        const char* name;
        QString conversationId;
        contracts::UserPayload peer;
        QString title, subtitle;
    };
    const auto peerOf = [&](const QString& id) { return chatOf(id)->user; };
    contracts::UserPayload me;
    me.id = test::kDemoMe;
    me.username = QStringLiteral("alice");
    const Case cases[] = {
        {"a person", "dm-erin", peerOf("dm-erin"), "erin", translator.t("dm.welcome")},
        {"the service account", "dm-service", peerOf("dm-service"), "talemo",
         translator.t("serviceChat.subtitle")},
        {"a named notes chat", "self-work", me, "Work notes", translator.t("favorites.hint")},
        {"notes not listed (yet)", "self-unknown", me, translator.t("favorites"),
         translator.t("favorites.hint")},
    };
    for (const Case& c : cases) {
        auto* header = new home::DmWelcomeHeader(c.peer, c.conversationId, window.get());
        settle();
        EXPECT_EQ(header->objectName(), QStringLiteral("dm-welcome")) << c.name;
        EXPECT_EQ(header->findChild<ui::TextBox*>(QStringLiteral("dm-welcome-name"))->text(), c.title)
            << c.name;
        EXPECT_EQ(header->findChild<ui::TextBox*>(QStringLiteral("dm-welcome-subtitle"))->text(), c.subtitle)
            << c.name;
        EXPECT_EQ(header->findChild<QWidget*>(QStringLiteral("dm-welcome-avatar"))->width(), 72) << c.name;
        delete header;
    }

    // Until the message list is built, the direct conversation's slot shows the header.
    home::registerHomeScreens();
    shell_slots::ShellSlotArgs args;
    args.conversationId = QStringLiteral("dm-erin");
    args.userId = QStringLiteral("203");
    QWidget* page =
        shell_slots::makeShellSlot(shell_slots::ShellSlot::dmChatArea, *container, args, window.get());
    EXPECT_EQ(page->objectName(), QStringLiteral("dm-chat:dm-erin"));
    EXPECT_TRUE(page->findChild<home::DmWelcomeHeader*>(QStringLiteral("dm-welcome")));
    delete page;
}

// The mute menu of a user shows the terms while unmuted and only "unmute" while muted, switching while it
// is open when the mute changes elsewhere; beside a control it opens at the control, not the pointer.
TEST_F(DmRowActions, TheMuteMenuShowsUnmuteOrTheTermsAndFollowsAMuteMadeElsewhere) {
    auto* anchor = new QWidget(window.get());
    anchor->setGeometry(300, 200, 40, 20);
    anchor->show();
    home::showMuteMenu(window.get(), QPoint(5, 5), QStringLiteral("Erin"), QStringLiteral("203"),
                       contracts::MuteSourceType::user, ui::globalRectOf(anchor));
    ASSERT_TRUE(waitFor(QStringLiteral("mute-term:15m")));
    EXPECT_EQ(menuKeys(QStringLiteral("mute-term:")).size(), 6);
    EXPECT_FALSE(find(QStringLiteral("mute-menu:unmute")));
    auto* title = find<ui::TextBox>(QStringLiteral("mute-menu:title"));
    ASSERT_TRUE(title);
    EXPECT_GT(title->mapTo(window.get(), QPoint(0, 0)).y(), 100);  // at the control, not the pointer
    // Another device mutes Erin: the open menu offers to unmute.
    auto& mutes = container->read(conversations::mutesControllerProvider.notifier());
    contracts::MutePayload mute;
    mute.sourceType = contracts::MuteSourceType::user;
    mute.sourceId = QStringLiteral("203");
    mute.createdAt = QStringLiteral("2026-01-01T00:00:00.000Z");
    mutes.setState(conversations::MutesState{{mute}});
    ASSERT_TRUE(waitFor(QStringLiteral("mute-menu:unmute")));
    EXPECT_TRUE(menuKeys(QStringLiteral("mute-term:")).isEmpty());
    tap(QStringLiteral("mute-menu:unmute"));
    ASSERT_TRUE(spinUntil([&] { return !received(QStringLiteral("mute:clear")).empty(); }));
    EXPECT_EQ(received(QStringLiteral("mute:clear"))[0]["payload"]["sourceId"], "203");
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return !find(QStringLiteral("mute-menu:unmute"));
    }));
    ui::closeCurrentMenu();
}
