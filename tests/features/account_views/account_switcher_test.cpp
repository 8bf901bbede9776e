// The account switcher over the development backend: three stored accounts with their unread counts, a
// switch (with the confirmation while in a call), signing out from a row's menu, and adding an account
// through the sign-in screen and coming back.
#include "features/accounts/views/account_switcher.h"
#include "account_views_fixture.h"
#include "core/platform/window_state.h"
#include "core/state/spawn.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/phone_sheet.h"
#include "shared/widgets/surfaces.h"

using namespace talemo;
using namespace talemo::test;

TEST_F(AccountViewsTest, TheSwitcherListsTheAccountsWithTheirUnreadCountsAndSwitches) {
    signInThree();
    server.control("/accounts/unread", {{"userId", anna.id}, {"count", 5}});
    ASSERT_TRUE(spinUntil(
        [&] { return hub->state().unread.count(anna.id) && hub->state().unread.at(anna.id) == 5; }));
    openSwitcher();

    // In list order, without the add row: three accounts are stored.
    QWidget* section = find("accounts-section");
    ASSERT_TRUE(section);
    std::vector<int> tops;
    for (const DemoAccount* who : {&anna, &boris, &vera}) {
        auto* row = find<ui::ChromeButton>(rowKey(*who));
        ASSERT_TRUE(row) << who->username;
        tops.push_back(row->mapTo(host, QPoint(0, 0)).y());
        EXPECT_GE(row->height(), 40);
        // The user name in plain weight, the note below it.
        bool named = false;
        for (QWidget* child : row->findChildren<QWidget*>()) {
            auto* text = dynamic_cast<ui::TextBox*>(child);
            if (!text || text->text() != QString::fromLatin1(who->username)) continue;
            named = true;
            EXPECT_EQ(text->style().weight, 400);
        }
        EXPECT_TRUE(named) << who->username;
    }
    EXPECT_TRUE(std::is_sorted(tops.begin(), tops.end()));
    EXPECT_FALSE(shown("accounts-add"));

    // Vera is active: the check and "current", and her row cannot be pressed.
    auto* current = find<ui::ChromeButton>(rowKey(vera));
    EXPECT_FALSE(current->enabledForTap());
    EXPECT_TRUE(current->findChild<QWidget*>("accounts-row-check")->isVisibleTo(current));
    EXPECT_EQ(textOf(QStringLiteral("accounts-row-note:") + vera.id), tr().t("accounts.current"));
    // Anna has five unread messages; Boris none.
    auto* badge = find<ui::CountBadge>(QStringLiteral("accounts-row-count:") + anna.id);
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->count(), 5);
    EXPECT_EQ(textOf(QStringLiteral("accounts-row-note:") + anna.id), tr().plural("accounts.unread", 5));
    EXPECT_FALSE(shown(QStringLiteral("accounts-row-count:") + boris.id));
    EXPECT_FALSE(shown(QStringLiteral("accounts-row-note:") + boris.id));

    // Not in a call: the switch happens at once, and the popover has closed.
    const int generation = host->generation();
    press(rowKey(anna));
    EXPECT_FALSE(shown("accounts-popover"));
    EXPECT_FALSE(shown("accounts-switch-confirm"));
    ASSERT_TRUE(
        spinUntil([&] { return host->generation() > generation && hub->state().list.activeId == anna.id; }));
    ASSERT_TRUE(spinUntil([&] { return authState().user && authState().user->id == anna.id; }));
    ASSERT_TRUE(waitFor("test-shell"));
    openSwitcher();
    EXPECT_FALSE(find<ui::ChromeButton>(rowKey(anna))->enabledForTap());
    EXPECT_TRUE(find<ui::ChromeButton>(rowKey(vera))->enabledForTap());
}

// The signed-in account's row shows the letters the user panel shows: those of the display name.
TEST_F(AccountViewsTest, TheCurrentAccountsAvatarShowsTheLettersOfItsDisplayName) {
    signInThree();
    openSwitcher();
    auto* row = find<ui::ChromeButton>(rowKey(vera));
    ASSERT_TRUE(row);
    auto* avatar = row->findChild<ui::Avatar*>();
    ASSERT_TRUE(avatar);
    ASSERT_TRUE(authState().user);
    const QString display = authState().user->displayName;
    ASSERT_FALSE(display.isEmpty());
    EXPECT_EQ(avatar->shownLetters(), ui::Avatar::fallbackText(display, 1));
    EXPECT_NE(avatar->shownLetters(), ui::Avatar::fallbackText(QString::fromLatin1(vera.username), 1))
        << "not the letters of the user name";
}

TEST_F(AccountViewsTest, ASwitchDuringACallAsksAndLeavesTheCallFirst) {
    signInThree();
    auto& voice = graph().read(voice::voiceControllerProvider.notifier());
    voice.setState(
        {.active = voice::ActiveVoiceChannel{.id = QStringLiteral("c1"), .name = QStringLiteral("Lounge")}});
    openSwitcher();
    press(rowKey(boris));
    ASSERT_TRUE(waitFor("accounts-switch-confirm"));
    EXPECT_EQ(find<ui::TextBox>("modal-title")->text(),
              tr().t("accounts.switchConfirm.title", {{"name", QString::fromLatin1(boris.username)}}));

    // Declining leaves the call and the account as they are.
    press("accounts-switch-confirm-cancel");
    ASSERT_TRUE(waitFor("accounts-switch-confirm", false));
    settle();
    EXPECT_TRUE(graph().read(voice::voiceControllerProvider).active);
    EXPECT_EQ(hub->state().list.activeId, QString::fromLatin1(vera.id));

    // Confirming leaves the call, then switches.
    const int generation = host->generation();
    openSwitcher();
    press(rowKey(boris));
    ASSERT_TRUE(waitFor("accounts-switch-confirm"));
    QStringList order;
    auto sub = graph().listen(voice::voiceControllerProvider, [&](const auto*, const voice::VoiceUiState& s) {
        if (!s.active) order << QStringLiteral("left:") + (hub->state().list.activeId.value_or(QString()));
    });
    press("accounts-switch-confirm-go");
    ASSERT_TRUE(
        spinUntil([&] { return host->generation() > generation && hub->state().list.activeId == boris.id; }));
    sub.close();
    EXPECT_EQ(order, QStringList{QStringLiteral("left:") + vera.id});
}

TEST_F(AccountViewsTest, TheRowMenuSignsOutAnotherAccountOrTheActiveOne) {
    signInThree();
    openSwitcher();
    auto* row = find<ui::ChromeButton>(rowKey(boris));
    ASSERT_TRUE(row);
    QTest::mouseClick(row, Qt::RightButton, {}, QPoint(20, 10));
    ASSERT_TRUE(waitFor(QStringLiteral("accounts-menu:") + boris.id));
    press("accounts-menu:logout");
    ASSERT_TRUE(spinUntil([&] { return storedIds() == QStringList({anna.id, vera.id}); }));
    EXPECT_TRUE(spinUntil([&] { return log.has(QStringLiteral("accounts logout.other ") + boris.id); }));
    EXPECT_EQ(hub->state().list.activeId, QString::fromLatin1(vera.id));

    // With two stored, the add row says one more fits.
    ASSERT_TRUE(waitFor(rowKey(vera)));
    settle();
    ASSERT_TRUE(waitFor("accounts-add"));
    EXPECT_EQ(textOf("accounts-add-left"), tr().plural("accounts.left", 1));

    // Signing out the active account from its own row.
    row = find<ui::ChromeButton>(rowKey(vera));
    QTest::mouseClick(row, Qt::RightButton, {}, QPoint(20, 10));
    ASSERT_TRUE(waitFor(QStringLiteral("accounts-menu:") + vera.id));
    press("accounts-menu:logout");
    ASSERT_TRUE(spinUntil([&] { return !storedIds().contains(QString::fromLatin1(vera.id)); }));
    EXPECT_TRUE(storedIds().contains(QString::fromLatin1(anna.id)));
}

TEST_F(AccountViewsTest, AddingAnAccountGoesToTheSignInScreenAndBack) {
    startApp();
    signIn(anna);
    addAndSignIn(boris);
    openSwitcher();
    ASSERT_TRUE(shown("accounts-add"));
    EXPECT_EQ(textOf("accounts-add-left"), tr().plural("accounts.left", 1));

    // The add row leads to the sign-in screen, which offers the way back to Boris.
    const int generation = host->generation();
    press("accounts-add");
    ASSERT_TRUE(spinUntil([&] { return host->generation() > generation; }));
    ASSERT_TRUE(waitFor("auth-screen"));
    EXPECT_EQ(hub->state().addingFrom, QString::fromLatin1(boris.id));
    ASSERT_TRUE(waitFor("auth-back-to-account"));
    press("auth-back-to-account");
    ASSERT_TRUE(spinUntil([&] { return authState().user && authState().user->id == boris.id; }));
    ASSERT_TRUE(waitFor("test-shell"));
    EXPECT_FALSE(hub->state().addingFrom);
    EXPECT_EQ(storedIds(), QStringList({anna.id, boris.id}));

    // Adding again and signing in on the screen stores the third.
    openSwitcher();
    press("accounts-add");
    ASSERT_TRUE(waitFor("auth-screen"));
    auto* email = find<QLineEdit>("auth-email");
    auto* password = find<QLineEdit>("auth-password");
    ASSERT_TRUE(email && password);
    email->setText(QString::fromLatin1(vera.email));
    password->setText(QString::fromLatin1(vera.password));
    press("auth-submit");
    ASSERT_TRUE(spinUntil([&] { return storedIds().size() == 3; }));
    ASSERT_TRUE(waitFor("test-shell"));
    openSwitcher();
    EXPECT_FALSE(shown("accounts-add"));
}

TEST_F(AccountViewsTest, TheAddAccountFormPutsTheCaretInTheEmailField) {
    startApp();
    signIn(anna);
    openSwitcher();
    press("accounts-add");
    ASSERT_TRUE(waitFor("auth-screen"));
    auto* email = find<QLineEdit>("auth-email");
    ASSERT_TRUE(email);
    EXPECT_TRUE(spinUntil([&] { return email->window()->focusWidget() == email; }))
        << "focus on "
        << (email->window()->focusWidget() ? email->window()->focusWidget()->objectName().toStdString()
                                           : std::string("nothing"));
}

TEST_F(AccountViewsTest, ThePhoneSheetListsTheAccountsAndClosesBeforeASwitch) {
    startApp();
    signIn(anna);
    addAndSignIn(boris);
    state::spawn(accounts::showAccountsSheet(find("test-me")), QStringLiteral("test sheet"));
    ASSERT_TRUE(waitFor("accounts-group"));
    for (const DemoAccount* who : {&anna, &boris}) {
        auto* row = find<ui::ChromeButton>(rowKey(*who));
        ASSERT_TRUE(row) << who->username;
        EXPECT_GE(row->height(), 56);
    }
    EXPECT_EQ(textOf(QStringLiteral("accounts-row-note:") + boris.id), tr().t("accounts.current"));
    // The phone add row names no count.
    ASSERT_TRUE(shown("accounts-add"));
    EXPECT_GE(find("accounts-add")->height(), 52);
    EXPECT_FALSE(shown("accounts-add-left"));

    const int generation = host->generation();
    press(rowKey(anna));
    EXPECT_FALSE(shown("accounts-group"));
    ASSERT_TRUE(
        spinUntil([&] { return host->generation() > generation && hub->state().list.activeId == anna.id; }));
}

// In the phone shell the switcher's opener (the "me" tab's long press) gives the accounts sheet.
TEST_F(AccountViewsTest, InThePhoneShellTheSwitcherIsTheAccountsSheet) {
    startApp();
    signIn(anna);
    QWidget* me = find("test-me");
    ASSERT_TRUE(me);
    platform::setShellModeScope(me->parentWidget(), platform::ShellMode::mobile);
    ui::presentAdaptiveMenusAsSheets();
    shell_slots::openShell(shell_slots::ShellOpener::accountSwitcher, graph(), me);
    EXPECT_TRUE(waitFor("accounts-group"));
    EXPECT_TRUE(shown("phone-sheet"));
    EXPECT_FALSE(shown("accounts-popover"));
    ui::phoneMenuPresenter.reset();
}

TEST_F(AccountViewsTest, TheOwnProfileCardShowsTheUserAndTheAccountsAndLeadsToTheProfileEditor) {
    signInThree();
    QWidget* me = find("test-me");
    ASSERT_TRUE(me);
    shell_slots::openShell(shell_slots::ShellOpener::ownProfileCard, graph(), me);
    ASSERT_TRUE(waitFor("profile-card"));
    settle();
    EXPECT_EQ(textOf("profile-name"), graph().read(accounts::authControllerProvider).user->displayName);
    EXPECT_TRUE(textOf("profile-tag").startsWith(QString::fromLatin1(vera.username)));
    EXPECT_TRUE(shown("profile-status:online"));
    EXPECT_TRUE(shown("profile-status:idle"));
    EXPECT_TRUE(shown("accounts-section"));
    EXPECT_TRUE(find<ui::ChromeButton>(rowKey(anna)));
    // The card is aligned with the left edge of what opened it.
    EXPECT_EQ(find("profile-card")->mapTo(host, QPoint(0, 0)).x(), me->mapTo(host, QPoint(0, 0)).x());

    QTest::mouseClick(find("profile-open-editor"), Qt::LeftButton);
    ASSERT_TRUE(waitFor("profile-editor-dialog"));
    EXPECT_TRUE(waitFor("profile-card", false));
}

TEST_F(AccountViewsTest, TheAccountSwitcherLeadsToTheProfileEditor) {
    signInThree();
    openSwitcher();
    QTest::mouseClick(find("accounts-popover-edit-profile"), Qt::LeftButton);
    ASSERT_TRUE(waitFor("profile-editor-dialog"));
    EXPECT_TRUE(waitFor("accounts-popover", false));
}
