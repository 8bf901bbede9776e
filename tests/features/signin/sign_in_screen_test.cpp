// Every mode of the sign-in screen submits against the development backend and shows its outcome.
#include <QStyle>

#include "core/net/gateway/gateway_client.h"
#include "features/accounts/auth/auth_rules.h"
#include "features/invites/pending_invite.h"
#include "features/signin/sign_in_fields.h"
#include "features/signin/sign_in_side_widgets.h"
#include "features/signin/signin_services.h"
#include "shared/widgets/kit/window_glow.h"
#include "shared/widgets/status_toasts.h"
#include "sign_in_test_support.h"

using namespace talemo;
using namespace talemo::test;
using Mode = signin::SignInScreen::Mode;

namespace {

QString gateKey(accounts::AppSessionHost* host) {
    auto* gate = dynamic_cast<accounts::AuthGate*>(host->findChild<QWidget*>("auth-gate"));
    return gate ? gate->shownKey() : QString();
}

}  // namespace

TEST_F(SignInBackendTest, ASignInShowsTheBusyButtonThenHandsTheSessionToTheGate) {
    startApp();
    EXPECT_TRUE(shown("auth-card"));
    // Login form: e-mail, password with the forgot link under it, the submit button and the register line.
    for (const char* key : {"auth-email", "auth-password", "auth-go-forgot", "auth-submit",
                            "auth-go-register", "auth-legal", "auth-lang-ru", "auth-lang-en"}) {
        EXPECT_TRUE(shown(QString::fromLatin1(key))) << key;
    }
    for (const char* key : {"auth-username", "auth-invite", "auth-strength-0", "auth-back-to-account",
                            "account-restore", "auth-banner-error"}) {
        EXPECT_FALSE(shown(QString::fromLatin1(key))) << key;
    }
    type("auth-email", QString::fromLatin1(anna.email));
    type("auth-password", QString::fromLatin1(anna.password));
    auto* submit = find<ui::AppButton>("auth-submit");
    submit->activate();
    QCoreApplication::sendPostedEvents(screen());
    EXPECT_TRUE(screen()->busy());
    EXPECT_EQ(submit->label(), QStringLiteral("..."));
    EXPECT_FALSE(submit->enabledForTap());
    ASSERT_TRUE(signedInAs(anna));
    EXPECT_TRUE(spinUntil([&] { return gateKey(host) == QStringLiteral("shell:") + ids[anna.email]; }));
    EXPECT_EQ(count("/api/auth/login"), 1);
}

TEST_F(SignInBackendTest, RefusedSignInsShowTheirTextAndKeepWhatWasTyped) {
    startApp();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* password;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"wrong password", [] {}, "not-the-password", tr().t("auth.error.invalidCredentials")},
        {"throttled",
         [&] {
             server.control("/accounts/throttle", {{"email", anna.email}, {"seconds", 40}});
         },
         anna.password, tr().t("auth.error.loginThrottled", {{"count", QStringLiteral("40")}})},
        {"network down",
         [&] {
             server.control("/rest/script",
                            {{"method", "POST"}, {"path", "/api/auth/login"}, {"drop", true}});
         },
         anna.password, tr().t("auth.error.network")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        type("auth-email", QString::fromLatin1(anna.email));
        type("auth-password", QString::fromLatin1(c.password));
        press("auth-submit");
        ASSERT_TRUE(idle());
        EXPECT_TRUE(shown("auth-banner-error"));
        EXPECT_EQ(textOf("auth-banner-error"), c.expected);
        EXPECT_EQ(textOf("auth-email"), QString::fromLatin1(anna.email));
        EXPECT_EQ(textOf("auth-password"), QString::fromLatin1(c.password));
        EXPECT_FALSE(authState().user);
        server.control("/accounts/throttle", {{"email", anna.email}, {"seconds", 0}});
    }
}

TEST_F(SignInBackendTest, ARegistrationWaitsForTheMailThenSignsInWhenConfirmed) {
    startApp();
    press("auth-go-register");
    EXPECT_EQ(screen()->mode(), Mode::registering);
    for (const char* key :
         {"auth-username", "auth-email", "auth-password", "auth-invite", "auth-strength-0"}) {
        EXPECT_TRUE(shown(QString::fromLatin1(key))) << key;
    }
    EXPECT_FALSE(shown("auth-go-forgot"));
    EXPECT_FALSE(shown("auth-strength-word"));  // no word while the password is empty
    type("auth-username", QStringLiteral("newcomer"));
    type("auth-email", QStringLiteral("newcomer@t.test"));
    type("auth-password", QStringLiteral("short77"));
    settle();
    EXPECT_EQ(find<signin::StrengthMeter>("auth-strength")->strength(), 1);
    EXPECT_TRUE(shown("auth-strength-word"));
    press("auth-submit");
    ASSERT_TRUE(idle());
    EXPECT_EQ(textOf("auth-banner-error"), tr().t("auth.error.passwordTooShort"));
    EXPECT_EQ(count("/api/auth/register"), 0);  // nothing sent

    type("auth-password", QStringLiteral("long enough password"));
    press("auth-submit");
    ASSERT_TRUE(spinUntil([&] { return screen()->pendingShown(); }));
    settle();
    for (const char* key : {"auth-pending", "auth-spam-hint", "auth-resend", "auth-go-login"}) {
        EXPECT_TRUE(shown(QString::fromLatin1(key))) << key;
    }
    EXPECT_FALSE(shown("auth-submit"));
    EXPECT_FALSE(shown("auth-email"));
    EXPECT_TRUE(textOf("auth-password").isEmpty());  // released after the registration
    // The first status poll goes out at once.
    EXPECT_TRUE(spinUntil([&] { return count("/api/auth/registration-status") == 1; }));
    // A resend right after the mail waits for the server's gap.
    press("auth-resend");
    ASSERT_TRUE(idle());
    const QString waitText = tr().t("auth.error.mailTooOften", {{"count", QStringLiteral("#")}});
    EXPECT_TRUE(textOf("auth-banner-error").startsWith(waitText.section(QLatin1Char('#'), 0, 0)))
        << textOf("auth-banner-error").toStdString();
    EXPECT_TRUE(screen()->pendingShown());

    server.control("/accounts/registration", {{"email", "newcomer@t.test"}, {"action", "verify"}});
    // A resend after the confirmation says so; the poll signs in.
    press("auth-resend");
    ASSERT_TRUE(idle());
    EXPECT_EQ(textOf("auth-banner-success"), tr().t("auth.register.alreadyVerified"));
    EXPECT_FALSE(authState().user);
    // The next poll is timed from the end of the one before, which may still be on its way on a loaded
    // machine: the clock moves on until a poll sees the confirmation.
    ASSERT_TRUE(spinUntil([&] {
        graphClock.advance(std::chrono::seconds(3));
        return authState().user.has_value();
    }));
    EXPECT_EQ(authState().user->email, QStringLiteral("newcomer@t.test"));
}

TEST_F(SignInBackendTest, AnExpiredRegistrationReturnsToTheFormWithItsText) {
    startApp();
    press("auth-go-register");
    type("auth-username", QStringLiteral("late"));
    type("auth-email", QStringLiteral("late@t.test"));
    type("auth-password", QStringLiteral("long enough password"));
    press("auth-submit");
    ASSERT_TRUE(spinUntil([&] { return screen()->pendingShown(); }));
    server.control("/accounts/registration", {{"email", "late@t.test"}, {"action", "expire"}});
    // The next poll is timed from the end of the one before, which may still be on its way on a loaded
    // machine: the clock moves on until a poll sees the expiry.
    ASSERT_TRUE(spinUntil([&] {
        graphClock.advance(std::chrono::seconds(3));
        settle();
        return !screen()->pendingShown();
    }));
    settle();
    EXPECT_EQ(textOf("auth-banner-error"), tr().t("auth.register.verificationExpired"));
    EXPECT_EQ(textOf("auth-username"), QStringLiteral("late"));
    EXPECT_EQ(textOf("auth-email"), QStringLiteral("late@t.test"));
    EXPECT_TRUE(textOf("auth-password").isEmpty());
}

TEST_F(SignInBackendTest, AnAccountPendingDeletionIsOfferedForRestoreAndRestored) {
    const auto deletion = server.control("/accounts/pending-deletion", {{"email", dan.email}, {"days", 10}});
    startApp();
    signInWith(dan);
    ASSERT_TRUE(spinUntil([&] { return screen()->restoreShown(); }));
    settle();
    EXPECT_TRUE(shown("account-restore"));
    for (const char* key : {"auth-banner-error", "auth-legal", "auth-email", "auth-submit"}) {
        EXPECT_FALSE(shown(QString::fromLatin1(key))) << key;
    }
    const QString day = signin::dayText(json::Instant::parse(QString::fromStdString(deletion["deleteAt"])));
    EXPECT_TRUE(find<ui::TextBox>("account-restore-body")->text().contains(day));
    EXPECT_TRUE(find<ui::TextBox>("account-restore-body")->text().contains(QStringLiteral("dan")));

    // Leaving returns to the form with the deletion plaque.
    press("account-restore-signout");
    EXPECT_FALSE(screen()->restoreShown());
    EXPECT_TRUE(shown("auth-deletion-plaque"));
    EXPECT_TRUE(textOf("auth-password").isEmpty());

    signInWith(dan);
    ASSERT_TRUE(spinUntil([&] { return screen()->restoreShown(); }));
    settle();
    press("account-restore-action");
    ASSERT_TRUE(signedInAs(dan));
    const auto toast = graph().read(ui::statusToastsProvider).toast;
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->message, tr().t("account.restore.done"));
    EXPECT_EQ(toast->kind, ui::StatusToastKind::success);
}

TEST_F(SignInBackendTest, AResetRequestShowsItsNoteAndTheNewPasswordFormSignsIn) {
    startApp();
    type("auth-email", QString::fromLatin1(anna.email));
    press("auth-go-forgot");
    EXPECT_EQ(screen()->mode(), Mode::forgot);
    EXPECT_FALSE(shown("auth-password"));
    EXPECT_EQ(textOf("auth-email"), QString::fromLatin1(anna.email));  // kept across the switch
    press("auth-submit");
    ASSERT_TRUE(idle());
    EXPECT_EQ(textOf("auth-banner-success"), tr().t("auth.reset.requested"));
    EXPECT_EQ(server.query("/accounts/resets"), Json::array({anna.email}));

    // The new-password form carries the token of its link; this build has none and sends an empty one,
    // which the development backend takes for the last opened reset link.
    server.control("/accounts/reset-open", {{"email", anna.email}});
    screen()->enterReset(QString());
    settle();
    EXPECT_FALSE(shown("auth-email"));
    EXPECT_TRUE(shown("auth-confirm"));
    type("auth-password", QStringLiteral("a brand new password"));
    type("auth-confirm", QStringLiteral("another password"));
    press("auth-submit");
    ASSERT_TRUE(idle());
    EXPECT_EQ(textOf("auth-banner-error"), tr().t("auth.passwordMismatch"));
    type("auth-password", QStringLiteral("a brand new password"));
    type("auth-confirm", QStringLiteral("a brand new password"));
    press("auth-submit");
    ASSERT_TRUE(signedInAs(anna));
}

TEST_F(SignInBackendTest, ModeSwitchesKeepTheAddressAndEmptyPasswordsAndBanners) {
    startApp();
    press("auth-go-register");
    type("auth-email", QStringLiteral("someone@gmial.com"));
    settle();
    ASSERT_TRUE(shown("auth-email-fix"));
    press("auth-email-fix");
    EXPECT_EQ(textOf("auth-email"), QStringLiteral("someone@gmail.com"));
    EXPECT_FALSE(shown("auth-email-fix"));
    type("auth-password", QStringLiteral("x"));
    press("auth-submit");
    ASSERT_TRUE(idle());
    EXPECT_TRUE(shown("auth-banner-error"));  // the server's refusal of an empty username
    press("auth-go-login");
    EXPECT_EQ(screen()->mode(), Mode::login);
    EXPECT_EQ(textOf("auth-email"), QStringLiteral("someone@gmail.com"));
    EXPECT_TRUE(textOf("auth-password").isEmpty());
    EXPECT_FALSE(shown("auth-banner-error"));
}

TEST_F(SignInBackendTest, TheWayBackReturnsToTheAccountFromWhichAnotherWasBeingAdded) {
    // Refresh tokens stay: the background client of the account left behind and the switch back would
    // otherwise race to renew the same session (the loser finds it gone).
    server.control("/rest/auth", {{"rotateRefresh", false}});
    startApp();
    signInWith(anna);
    ASSERT_TRUE(signedInAs(anna));
    runTask(hub->beginAdd());
    ASSERT_TRUE(spinUntil([&] { return screen() != nullptr; }));
    settle();
    ASSERT_TRUE(shown("auth-back-to-account"));
    EXPECT_TRUE(find<ui::TextBox>("auth-back-to-account-text")->text().contains(QStringLiteral("anna")));
    press("auth-back-to-account");
    ASSERT_TRUE(signedInAs(anna));
    EXPECT_FALSE(hub->state().addingFrom);
}

TEST_F(SignInBackendTest, TheLanguageSwitchChangesTheTextsAndTheLegalLinksOpenTheirPages) {
    startApp();
    press("auth-lang-en");
    EXPECT_EQ(graph().read(i18n::localeControllerProvider), QStringLiteral("en"));
    settle();
    EXPECT_EQ(find<ui::TextBox>("auth-title")->text(), QStringLiteral("Sign in to Talemo"));
    press("auth-lang-ru");
    settle();
    EXPECT_EQ(graph().read(i18n::localeControllerProvider), QStringLiteral("ru"));
    EXPECT_EQ(find<ui::TextBox>("auth-title")->text(), tr().t("auth.login.title"));
    press("auth-legal-terms");
    press("auth-legal-privacy");
    ASSERT_EQ(opened.size(), 2);
    EXPECT_TRUE(opened[0].endsWith(QStringLiteral("/terms")));
    EXPECT_TRUE(opened[1].endsWith(QStringLiteral("/privacy")));
}

TEST_F(SignInBackendTest, PasswordsAreMaskedWithBulletsAndTheEyeShowsThem) {
    startApp();
    auto* line = find<QLineEdit>("auth-password");
    EXPECT_EQ(line->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, line), 0x2022);
    EXPECT_EQ(line->echoMode(), QLineEdit::Password);
    press("auth-eye");
    EXPECT_EQ(line->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(find<ui::ChromeButton>("auth-eye")->tooltipText(), tr().t("auth.hidePassword"));
}

TEST_F(SignInBackendTest, TheCardIsCentredFromTheFirstFrameWhenSizedBeforeShown) {
    startApp();
    auto* gate = dynamic_cast<accounts::AuthGate*>(host->findChild<QWidget*>("auth-gate"));
    signin::SignInOptions options;
    options.phone = false;
    auto* screen = new signin::SignInScreen(options, gate);
    screen->resize(1400, 860);  // sized while hidden, as the window does before its first show
    screen->show();
    settle();
    QWidget* card = screen->findChild<QWidget*>("auth-card");
    ASSERT_TRUE(card);
    const QRect box(card->mapTo(screen, QPoint(0, 0)), card->size());
    EXPECT_LE(std::abs(box.center().x() - 700), 2) << box.x();
    delete screen;
}

// The guest-claim route: the guest's claim of a full account; its refusals have their own texts.
TEST_F(SignInBackendTest, AGuestClaimChecksTheNameAndShowsTheRefusalsOfTheClaim) {
    startApp();
    auto* gate = dynamic_cast<accounts::AuthGate*>(host->findChild<QWidget*>("auth-gate"));
    signin::SignInOptions options;
    options.guestClaim = true;
    options.phone = false;
    int closed = 0;
    options.close = [&closed] { ++closed; };
    auto* claim = new signin::SignInScreen(options, gate);
    claim->setObjectName("claim");
    claim->resize(900, 700);
    claim->show();
    settle();
    const auto in = [&](const QString& key) { return claim->findChild<QLineEdit*>(key); };
    const auto banner = [&] {
        auto* box = claim->findChild<QWidget*>("auth-banner-error")->findChild<QWidget*>("auth-banner-text");
        return dynamic_cast<ui::TextBox*>(box)->text();
    };
    EXPECT_EQ(claim->mode(), Mode::registering);
    EXPECT_FALSE(claim->findChild<QWidget*>("auth-invite")->isVisibleTo(claim));
    ASSERT_TRUE(claim->findChild<QWidget*>("auth-guest-close"));
    struct Case {
        const char* name;
        const char* username;
        const char* password;
        int status;  // 0: nothing is sent
        const char* message;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"one character", "g", "long enough password", 0, "", tr().t("guest.register.nameInvalid")},
        {"empty password", "guest", "", 0, "", tr().t("auth.error.passwordTooShort")},
        {"taken", "guest", "long enough password", 409, "Taken", tr().t("guest.register.taken")},
        {"refused with a message", "guest", "long enough password", 403, "X", QStringLiteral("X")},
        {"refused without one", "guest", "long enough password", 403, "", tr().t("guest.register.failed")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.status) script("POST", "/api/auth/guest/claim", c.status, {{"message", c.message}});
        in("auth-username")->setText(QString::fromLatin1(c.username));
        in("auth-email")->setText(QStringLiteral("guest@t.test"));
        in("auth-password")->setText(QString::fromLatin1(c.password));
        claim->submit();
        ASSERT_TRUE(spinUntil([&] {
            settle();
            return !claim->busy();
        }));
        EXPECT_EQ(banner(), c.expected);
    }
    script("POST", "/api/auth/guest/claim", 200,
           {{"pendingRegistrationId", "pr_1"},
            {"pollToken", "poll"},
            {"email", "guest@t.test"},
            {"expiresAt", "2099-01-01T00:00:00.000Z"}});
    claim->submit();
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return claim->pendingShown();
    }));
    EXPECT_EQ(count("/api/auth/guest/claim"), 4);
    EXPECT_EQ(closed, 0);
    delete claim;
}

TEST(SignInPieces, TheLegalTextIsSplitAtItsMarkersInTheirOrder) {
    using Pieces = std::vector<std::pair<bool, QString>>;
    const std::vector<std::pair<QString, Pieces>> cases = {
        {QStringLiteral("No links here."), {{false, QStringLiteral("No links here.")}}},
        {QStringLiteral("A <privacy> and <terms>."),
         {{false, QStringLiteral("A ")},
          {true, QStringLiteral("<privacy>")},
          {false, QStringLiteral(" and ")},
          {true, QStringLiteral("<terms>")},
          {false, QStringLiteral(".")}}},
        {QStringLiteral("<terms><terms>"),
         {{true, QStringLiteral("<terms>")}, {true, QStringLiteral("<terms>")}}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(signin::LegalLine::split(text), expected) << text.toStdString();
}

TEST(SignInPieces, TheGlowBecomesAnEllipseOnlyOnABoxWithArea) {
    EXPECT_FALSE(signin::AuthWindowGlow::ellipseAtTop(QRectF(0, 0, 0, 300)));
    EXPECT_FALSE(signin::AuthWindowGlow::ellipseAtTop(QRectF(0, 0, 300, 0)));
    const auto t = signin::AuthWindowGlow::ellipseAtTop(QRectF(0, 0, 1000, 500));
    ASSERT_TRUE(t);
    // The circle of radius 500 around the top centre reaches 0.6 of the width sideways, 0.5 of the height
    // down.
    EXPECT_EQ(t->map(QPointF(1000, 0)), QPointF(500 + 600, 0));
    EXPECT_EQ(t->map(QPointF(500, 500)), QPointF(500, 250));
}

TEST(SignInGlow, PaintedInItsEllipseAloneItIsTheGlowOverTheWholeBox) {
    const QColor bg(0x1a, 0x1b, 0x1e), accent(0x5b, 0x8d, 0xef);
    for (const QRectF box : {QRectF(0, 0, 1400, 868), QRectF(0, 32, 940, 548), QRectF(0, 0, 360, 800)}) {
        const QSize size(int(box.right()) + 1, int(box.bottom()) + 1);
        // The gradient over the whole box, as the window was painted before.
        QImage whole(size, QImage::Format_RGB32), lit(size, QImage::Format_RGB32);
        {
            QPainter p(&whole);
            p.fillRect(box, bg);
            const qreal a = std::min(box.width(), box.height());
            QColor inner = accent, outer = accent;
            inner.setAlphaF(0.07f);
            outer.setAlphaF(0);
            QRadialGradient glow(QPointF(box.center().x(), box.top()), a);
            glow.setColorAt(0, inner);
            glow.setColorAt(0.7, outer);
            glow.setColorAt(1, outer);
            const auto t = ui::glowEllipseAtTop(box);
            p.setTransform(*t);
            p.fillRect(t->inverted().mapRect(box), glow);
        }
        {
            QPainter p(&lit);
            ui::paintWindowGlow(p, box, bg, accent);
        }
        const QImage a = whole.copy(box.toRect()), b = lit.copy(box.toRect());
        // The gradient is stepped along each span from its start: a few pixels may round one level apart.
        int differing = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                const int most = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                           std::abs(qBlue(p) - qBlue(q))});
                differing += most > 1 ? 1 : 0;
            }
        }
        EXPECT_EQ(differing, 0) << box.width() << 'x' << box.height();
    }
}

TEST_F(SignInBackendTest, ThePhoneColumnPutsTheBrandAboveTheFormAndFocusesNothing) {
    startApp();
    auto* gate = host->findChild<QWidget*>("auth-gate");
    signin::SignInOptions options;
    options.phone = true;
    auto* phone = new signin::SignInScreen(options, gate);
    phone->setGeometry(0, 0, 390, 760);
    phone->show();
    phone->raise();
    settle();
    const auto visible = [&](const char* key) {
        auto* w = phone->findChild<QWidget*>(QString::fromLatin1(key));
        return w && w->isVisibleTo(phone);
    };
    EXPECT_TRUE(phone->phone());
    EXPECT_TRUE(visible("auth-brand"));
    EXPECT_FALSE(visible("auth-header"));  // the brand takes its place in the login mode
    EXPECT_FALSE(visible("auth-card"));
    EXPECT_TRUE(visible("auth-go-register"));
    EXPECT_TRUE(visible("auth-go-forgot"));
    EXPECT_FALSE(phone->isAncestorOf(QApplication::focusWidget()));
    auto* submit = dynamic_cast<signin::AuthButton*>(phone->findChild<QWidget*>("auth-submit"));
    ASSERT_TRUE(submit);
    EXPECT_GE(submit->height(), 50);
    phone->findChild<QLineEdit*>("auth-email")->setText(QString::fromLatin1(boris.email));
    phone->findChild<QLineEdit*>("auth-password")->setText(QStringLiteral("wrong"));
    submit->activate();
    QCoreApplication::sendPostedEvents(phone);
    EXPECT_TRUE(submit->busy());
    EXPECT_FALSE(submit->enabledForTap());
    ASSERT_TRUE(spinUntil([&] {
        settle();
        return !phone->busy();
    }));
    settle();
    EXPECT_TRUE(visible("auth-banner-error"));
    dynamic_cast<ui::ChromeButton*>(phone->findChild<QWidget*>("auth-go-register"))->activate();
    settle();
    EXPECT_TRUE(visible("auth-header"));
    delete phone;
}

TEST_F(SignInBackendTest, OnThePhoneAPressOnAFieldsPaddingPutsTheCaretInIt) {
    startApp();
    auto* gate = host->findChild<QWidget*>("auth-gate");
    signin::SignInOptions options;
    options.phone = true;
    auto* phone = new signin::SignInScreen(options, gate);
    phone->setGeometry(0, 0, 390, 760);
    phone->show();
    phone->raise();
    settle();
    auto* line = phone->findChild<QLineEdit*>("auth-password");
    ASSERT_TRUE(line);
    QWidget* box = line->parentWidget();
    ASSERT_TRUE(box);
    // Left of the text, inside the box's padding.
    const QPoint padding(line->geometry().left() - 4, box->height() / 2);
    ASSERT_FALSE(line->geometry().contains(padding));
    QWidget* window = phone->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, box->mapTo(window, padding));
    settle();
    EXPECT_TRUE(line->hasFocus());
    delete phone;
}

TEST_F(SignInBackendTest, AScreenOpenedAfterALostSessionStartsWithItsNoteButNotInTheGuestClaim) {
    startApp();
    signInWith(anna);
    ASSERT_TRUE(signedInAs(anna));
    graph().read(accounts::authControllerProvider.notifier()).handleSessionExpired(QStringLiteral("revoked"));
    ASSERT_EQ(authState().lastSignOut, accounts::SignOutKind::sessionLost);
    // Screens made in the window of the graph whose session was lost (the hub moves on to a fresh graph after
    // a frame).
    signin::SignInScreen after({}, host);
    EXPECT_EQ(after.infoText(), tr().t("auth.sessionEnded"));
    signin::SignInOptions claim;
    claim.guestClaim = true;
    signin::SignInScreen guest(claim, host);
    EXPECT_TRUE(guest.infoText().isEmpty());
}

TEST(SignInPieces, TheCallRoomButtonKeepsItsLeastWidthUpTo140) {
    const auto data = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    const std::vector<std::pair<i18n::Translator, bool>> cases = {
        {i18n::Translator(data, QStringLiteral("en")), false},  // "Create a room": its least width
        {i18n::Translator(), true},                             // the key itself: longer than 140
    };
    for (const auto& [tr, capped] : cases) {
        signin::CallRoomCard card([] {});
        card.setTexts(tr);
        ui::AppButton* button = card.button();
        if (capped) {
            EXPECT_GT(button->leastWidth(), 140);
            EXPECT_EQ(button->width(), 140);
        } else {
            EXPECT_LT(button->leastWidth(), 140);
            EXPECT_EQ(button->width(), button->leastWidth());
        }
    }
}

TEST_F(SignInBackendTest, ARegistrationThatHasAlreadyLapsedEndsAtTheFirstPollWithoutAsking) {
    startApp();
    script("POST", "/api/auth/register", 200,
           {{"pendingRegistrationId", "pr_old"},
            {"pollToken", "poll"},
            {"email", "old@t.test"},
            {"expiresAt", "2001-01-01T00:00:00.000Z"}});
    press("auth-go-register");
    type("auth-username", QStringLiteral("old"));
    type("auth-email", QStringLiteral("old@t.test"));
    type("auth-password", QStringLiteral("long enough password"));
    press("auth-submit");
    ASSERT_TRUE(idle());
    EXPECT_FALSE(screen()->pendingShown());
    EXPECT_EQ(textOf("auth-banner-error"), tr().t("auth.register.verificationExpired"));
    EXPECT_EQ(count("/api/auth/registration-status"), 0);
}

TEST_F(SignInBackendTest, AnInviteFromALinkFillsOnlyABlankFieldAndTheDeletionNoticeShowsOnce) {
    startApp();
    const json::Instant at = json::Instant::parse(QStringLiteral("2027-03-05T12:00:00.000Z"));
    graph().read(signin::accountDeletionNoticeProvider.notifier()).set(at);
    settle();
    EXPECT_TRUE(shown("auth-deletion-plaque"));
    EXPECT_TRUE(find<signin::DeletionPlaque>("auth-deletion-plaque")->text().contains(signin::dayText(at)));
    EXPECT_FALSE(graph().read(signin::accountDeletionNoticeProvider));  // taken by this screen
    signin::SignInScreen second({}, host);
    second.show();
    settle();
    EXPECT_FALSE(second.findChild<QWidget*>("auth-deletion-plaque")->isVisibleTo(&second));

    press("auth-go-register");
    auto& invites = graph().read(invites::pendingInviteProvider.notifier());
    invites.offerTyped(QStringLiteral("FIRST"));
    EXPECT_EQ(textOf("auth-invite"), QStringLiteral("FIRST"));
    type("auth-invite", QStringLiteral("typed"));
    invites.offerTyped(QStringLiteral("SECOND"));
    EXPECT_EQ(textOf("auth-invite"), QStringLiteral("typed"));
}
