// Invites as Anna and Boris meet them. Anna invites Boris to Garden from the server menu: the dialog makes
// the link and sends it into their chat; signed in as Boris, the chat shows the invite card, whose preview
// joins him to Garden. With Boris on a client of his own (the journey peer), Anna sees him join. And a link
// that reaches the program from outside: handed over while Boris is signed out, its preview opens after he
// signs in; he quits before joining and it opens again at the next start; he joins through it and lands in
// Garden, and the invite is not offered again.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QVariantList>

#include "core/i18n/i18n_data.h"
#include "core/i18n/translator.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/accounts/profile/launch_links.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "journey_fixture.h"
#include "journey_peer.h"
#include "review_support.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/form_controls.h"
#include "shared/widgets/kit/env.h"

using namespace talemo;
using namespace talemo::test;

namespace {

// Each journey on a backend of its own: Boris joins Garden in each.
class InvitesJourney : public JourneyTest {
protected:
    bool backendKeepsState() const override { return true; }
    // Signs `from` out from the user panel's accounts, ends the program and starts it again for `to`.
    void switchAccount(const DemoAccount& from, const DemoAccount& to) {
        tap(QStringLiteral("user-panel-profile"));
        const QString row = QStringLiteral("accounts-row:") + QString::fromLatin1(from.userId);
        ASSERT_TRUE(waitShown(row));
        rightClick(row);
        tapMenu(QStringLiteral("accounts-menu:logout"));
        ASSERT_TRUE(waitShown(QStringLiteral("auth-screen")));
        quitApp();
        startApp();
        signIn(to);
    }
    void openInvitesTab() {
        tap(QStringLiteral("server-header-title"));
        tapMenu(QStringLiteral("server-menu:invites"));
        ASSERT_TRUE(waitShown(QStringLiteral("invites-table")));
    }
    // Keys pressed where the keyboard focus is, as the user types them.
    void typeWhereFocused(const QString& text) {
        for (QChar c : text) {
            QWidget* focused = QApplication::focusWidget();
            ASSERT_TRUE(focused) << "nothing has the keyboard focus";
            QTest::keyClick(focused, c.toLatin1());
            settle();
        }
    }
    void pressKeyWhereFocused(Qt::Key key) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused) << "nothing has the keyboard focus";
        QTest::keyClick(focused, key);
        settle();
    }
};

}  // namespace

TEST_F(InvitesJourney, AnnaSendsGardensLinkToBorisWhoJoinsFromTheirChat) {
    window()->resize(1400, 900);
    signIn(kAnna);
    openServer(QStringLiteral("370"));
    tap(QStringLiteral("server-header-title"));
    tapMenu(QStringLiteral("server-menu:invite"));
    ASSERT_TRUE(waitShown(QStringLiteral("invite-dialog")));
    ASSERT_TRUE(waitShown(QStringLiteral("invite-link")));
    // Copy puts the link on the clipboard, and says so.
    tap(QStringLiteral("invite-copy"));
    EXPECT_TRUE(waitText(QStringLiteral("invite-copy"), QStringLiteral("Copied")));
    const QString url = QGuiApplication::clipboard()->text();
    const QString code = url.section(QLatin1Char('/'), -1);
    ASSERT_FALSE(code.isEmpty()) << url.toStdString();
    EXPECT_TRUE(waitShown(QStringLiteral("invite-link-hint")));
    const QString boris = QString::fromLatin1(kBoris.userId);
    ASSERT_TRUE(waitShown(QStringLiteral("invite-send:") + boris));
    // Mallory, whom Anna blocked, has a chat with her but is not offered the link.
    EXPECT_FALSE(find(QStringLiteral("invite-friend:209")));
    tap(QStringLiteral("invite-send:") + boris);
    ASSERT_TRUE(waitShown(QStringLiteral("invite-sent:") + boris));
    // A link of ten uses made from the link's settings: the hint says so, and Boris may be sent it anew.
    tap(QStringLiteral("invite-edit"));
    ASSERT_TRUE(waitShown(QStringLiteral("invite-uses")));
    {
        auto* select = findAs<ui::AppSelectField>(QStringLiteral("invite-uses"));
        ASSERT_TRUE(select);
        QTest::mouseClick(select->button(), Qt::LeftButton, {}, select->button()->rect().center());
        settle();
    }
    tapMenu(QStringLiteral("invite-uses:3"));
    // Temporary, with the Gardener role; guests only come to a voice channel.
    tap(QStringLiteral("invite-temporary"));
    tap(QStringLiteral("invite-role:370-gardener"));
    EXPECT_FALSE(findAs<ui::ChromeButton>(QStringLiteral("invite-guest"))->enabledForTap());
    if (const QString dir = openReviewDir(); !dir.isEmpty()) {
        EXPECT_TRUE(writeReviewPicture(window()->grab(), dir, QStringLiteral("invites-link-settings")));
    }
    tap(QStringLiteral("invite-create"));
    ASSERT_TRUE(waitText(QStringLiteral("invite-link-hint"), QStringLiteral("10 uses")));
    EXPECT_TRUE(waitShown(QStringLiteral("invite-send:") + boris));
    tap(QStringLiteral("app-modal-close"));
    ASSERT_TRUE(waitGone(QStringLiteral("invite-dialog")));

    // The audit log tells of the invite she just made, under her name, today.
    tap(QStringLiteral("server-header-title"));
    tapMenu(QStringLiteral("server-menu:audit"));
    ASSERT_TRUE(waitShown(QStringLiteral("audit-list")));
    const QString made = QStringLiteral("Anna created the invite ") + code;
    // The rows are painted: the list is scrolled through as the wheel would, row by row, until one reads so.
    QString madeRow;
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            auto* list = findAs<ui::VirtualList>(QStringLiteral("audit-list"));
            if (!list || !list->source()) return false;
            for (std::size_t i = 0; i < list->source()->count() && madeRow.isEmpty(); ++i) {
                const QString key = list->source()->keyAt(i);
                if (!key.startsWith(u"audit-row:")) continue;
                scrollTo(QStringLiteral("audit-list"), key);
                if (textOf(key).contains(made)) madeRow = key;
            }
            return !madeRow.isEmpty();
        },
        kShowWait))
        << "no entry reads: " << made.toStdString();
    const QString entryId = madeRow.mid(QStringLiteral("audit-row:").size());
    EXPECT_FALSE(shown(QStringLiteral("audit-caret:") + entryId)) << "an invite entry has no details";
    EXPECT_EQ(textOf(QStringLiteral("audit-time:") + entryId).size(), 5);
    // The newest entries, at the top, are today's.
    scrollTo(QStringLiteral("audit-list"),
             findAs<ui::VirtualList>(QStringLiteral("audit-list"))->source()->keyAt(0));
    EXPECT_EQ(textOf(QStringLiteral("audit-day")), QStringLiteral("Today"));
    if (const QString dir = openReviewDir(); !dir.isEmpty()) {
        EXPECT_TRUE(writeReviewPicture(window()->grab(), dir, QStringLiteral("invites-audit-log")));
    }
    tap(QStringLiteral("role-settings-close"));

    // Boris, on the same machine, finds the link in their chat.
    switchAccount(kAnna, kBoris);
    const QString row = dmRowWith(kAnna);
    ASSERT_FALSE(row.isEmpty()) << "no direct chat with Anna";
    tap(row);
    ASSERT_TRUE(waitShown(QStringLiteral("invite-card-action:") + code, std::chrono::seconds(20)));
    tap(QStringLiteral("invite-card-action:") + code);
    ASSERT_TRUE(waitText(QStringLiteral("invite-preview-name"), QStringLiteral("Garden")));
    EXPECT_TRUE(waitShown(QStringLiteral("invite-preview-lead")));
    tap(QStringLiteral("invite-preview-accept"));
    ASSERT_TRUE(waitGone(QStringLiteral("invite-preview")));
    EXPECT_TRUE(waitText(QStringLiteral("server-header-title"), QStringLiteral("Garden")));
}

// Anna looks after Garden's invites: she pauses them, and Boris, handed a Garden link meanwhile, is told
// the invite does not work; she opens them again, revokes one, limits another and reads who used it, sets
// and clears the server's own link, and reads the audit log of one person.
TEST_F(InvitesJourney, AnnaPausesRevokesAndReadsUsesInTheInvitesTab) {
    window()->resize(1400, 900);
    signIn(kAnna);
    openServer(QStringLiteral("370"));
    openInvitesTab();
    ASSERT_TRUE(waitShown(QStringLiteral("invite-row:garden-temp")));
    EXPECT_TRUE(waitText(QStringLiteral("invites-pause-state"), QStringLiteral("open")));
    tap(QStringLiteral("invites-pause"));
    ASSERT_TRUE(waitText(QStringLiteral("invites-pause-state"), QStringLiteral("paused")));
    tap(QStringLiteral("role-settings-close"));

    // Boris gets a Garden link while the invites are paused: the preview says the invite does not work.
    switchAccount(kAnna, kBoris);
    accounts::LaunchLinkSource::instance().deliverHandOver(
        QVariantList{QStringLiteral("talemo://invite/GardenGate")});
    ASSERT_TRUE(waitShown(QStringLiteral("invite-preview-invalid")));
    // (Boris reads the client in Russian.)
    EXPECT_EQ(textOf(QStringLiteral("invite-preview-error")),
              i18n::Translator(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "ru")
                  .t("invite.error.paused"));
    EXPECT_FALSE(find(QStringLiteral("invite-preview-accept")));
    if (const QString dir = openReviewDir(); !dir.isEmpty()) {
        EXPECT_TRUE(writeReviewPicture(window()->grab(), dir, QStringLiteral("invites-preview-paused")));
    }
    tap(QStringLiteral("invite-preview-close"));
    ASSERT_TRUE(waitGone(QStringLiteral("invite-preview")));

    // Anna opens them again.
    switchAccount(kBoris, kAnna);
    EXPECT_FALSE(find(QStringLiteral("invite-preview"))) << "the dismissed link is not offered again";
    openServer(QStringLiteral("370"));
    openInvitesTab();
    ASSERT_TRUE(waitText(QStringLiteral("invites-pause-state"), QStringLiteral("paused")));
    tap(QStringLiteral("invites-pause"));
    ASSERT_TRUE(waitText(QStringLiteral("invites-pause-state"), QStringLiteral("open")));
    // Revoke shows on the row under the pointer.
    EXPECT_FALSE(find(QStringLiteral("invite-revoke:garden-temp"))->isVisible());
    hover(QStringLiteral("invite-row:garden-temp"));
    if (const QString dir = openReviewDir(); !dir.isEmpty()) {
        EXPECT_TRUE(writeReviewPicture(window()->grab(), dir, QStringLiteral("invites-table")));
    }
    tap(QStringLiteral("invite-revoke:garden-temp"));
    ASSERT_TRUE(waitGone(QStringLiteral("invite-row:garden-temp")));
    // An edit from the row's menu gives GardenGate a limit of ten uses and the Gardener role; the vanity
    // invite's menu offers no edit.
    rightClick(QStringLiteral("invite-row:garden"));
    ASSERT_TRUE(waitShown(QStringLiteral("invite-menu:uses")));
    EXPECT_FALSE(find(QStringLiteral("invite-menu:edit")));
    tap(QStringLiteral("invite-menu:copy"));
    EXPECT_TRUE(QGuiApplication::clipboard()->text().endsWith(u"/invite/garden"));
    rightClick(QStringLiteral("invite-row:GardenGate"));
    tapMenu(QStringLiteral("invite-menu:edit"));
    ASSERT_TRUE(waitShown(QStringLiteral("invite-edit:GardenGate")));
    tap(QStringLiteral("invite-edit-role:370-gardener"));
    {
        // The select's own button, pressed where a user presses it.
        auto* select = findAs<ui::AppSelectField>(QStringLiteral("invite-edit-uses"));
        ASSERT_TRUE(select);
        QTest::mouseClick(select->button(), Qt::LeftButton, {}, select->button()->rect().center());
        settle();
    }
    tapMenu(QStringLiteral("invite-edit-uses:3"));
    tap(QStringLiteral("invite-edit-save"));
    ASSERT_TRUE(waitText(QStringLiteral("invite-uses:GardenGate"), QStringLiteral("0 / 10")));
    EXPECT_TRUE(waitShown(QStringLiteral("invite-flag")));
    tap(QStringLiteral("invite-row:GardenGate"));
    ASSERT_TRUE(waitShown(QStringLiteral("invite-uses-empty")));
    tap(QStringLiteral("invite-uses-back"));
    ASSERT_TRUE(waitShown(QStringLiteral("invite-row:GardenGate")));
    EXPECT_FALSE(find(QStringLiteral("invite-row:garden-temp")));

    // The server's own link: a new code typed in one go and saved with Enter, then cleared.
    auto* vanity = findAs<ui::InputGroup>(QStringLiteral("invites-vanity"));
    ASSERT_TRUE(vanity);
    EXPECT_EQ(vanity->text(), QStringLiteral("garden"));
    EXPECT_TRUE(shown(QStringLiteral("invites-vanity-clear")));
    // The edit's toast goes first: its shadow takes the pointer around it.
    if (shown(QStringLiteral("status-toast-close"))) {
        tap(QStringLiteral("status-toast-close"));
        ASSERT_TRUE(waitGone(QStringLiteral("status-toast")));
    }
    pressAt(QStringLiteral("invites-vanity"));
    ASSERT_EQ(QApplication::focusWidget(), vanity->field());
    typeWhereFocused(QStringLiteral("-path"));
    EXPECT_EQ(vanity->text(), QStringLiteral("garden-path"));
    EXPECT_EQ(QApplication::focusWidget(), vanity->field()) << "the field keeps the focus while typed in";
    ASSERT_TRUE(waitShown(QStringLiteral("invites-vanity-save")));
    if (const QString dir = openReviewDir(); !dir.isEmpty()) {
        EXPECT_TRUE(writeReviewPicture(window()->grab(), dir, QStringLiteral("invites-vanity-typed")));
    }
    pressKeyWhereFocused(Qt::Key_Return);
    ASSERT_TRUE(waitShown(QStringLiteral("invites-vanity-clear")));
    EXPECT_FALSE(find(QStringLiteral("invites-vanity-save")));
    EXPECT_EQ(vanity->text(), QStringLiteral("garden-path"));
    // The table lists the server's own invite under its new code.
    EXPECT_TRUE(waitShown(QStringLiteral("invite-row:garden-path")));
    EXPECT_TRUE(waitGone(QStringLiteral("invite-row:garden")));
    tap(QStringLiteral("invites-vanity-clear"));
    ASSERT_TRUE(waitGone(QStringLiteral("invites-vanity-clear")));
    EXPECT_EQ(vanity->text(), QString());
    EXPECT_TRUE(waitGone(QStringLiteral("invite-row:garden-path")));
    EXPECT_FALSE(find(QStringLiteral("invites-vanity-save")));

    // The audit log of one person: the actor picker, narrowed by typing, picks Vera; every row is hers.
    tap(QStringLiteral("roles-tab:audit"));
    ASSERT_TRUE(waitShown(QStringLiteral("audit-list")));
    tap(QStringLiteral("audit-actor"));
    type(QStringLiteral("audit-actor-search"), QStringLiteral("ve"));
    EXPECT_FALSE(find(QStringLiteral("audit-actor:") + QString::fromLatin1(kAnna.userId)));
    const QString veraKey = QStringLiteral("audit-actor:") + QString::fromLatin1(kVera.userId);
    tapMenu(veraKey);
    ASSERT_TRUE(waitShown(QStringLiteral("audit-reset")));
    EXPECT_TRUE(waitText(QStringLiteral("audit-actor"), QStringLiteral("Vera")));
    const auto rowTexts = [&] {
        QStringList texts;
        auto* list = findAs<ui::VirtualList>(QStringLiteral("audit-list"));
        if (!list || !list->source()) return texts;
        for (const QString& key : list->visibleKeys())
            if (key.startsWith(u"audit-row:")) texts << textOf(key);
        return texts;
    };
    // The narrowed list replaces the whole one once its answer is in.
    ASSERT_TRUE(spinUntil(
        [&] {
            settle();
            const QStringList texts = rowTexts();
            return !texts.isEmpty() && std::all_of(texts.begin(), texts.end(),
                                                   [](const QString& t) { return t.startsWith(u"Vera "); });
        },
        kShowWait))
        << rowTexts().join(QStringLiteral(" | ")).toStdString();
    if (const QString dir = openReviewDir(); !dir.isEmpty()) {
        EXPECT_TRUE(writeReviewPicture(window()->grab(), dir, QStringLiteral("invites-audit-by-actor")));
    }
    tap(QStringLiteral("audit-reset"));
    ASSERT_TRUE(waitGone(QStringLiteral("audit-reset")));
}

TEST_F(InvitesJourney, AHandedOverLinkWaitsForSignInAndSurvivesARestart) {
    window()->resize(1400, 900);
    ASSERT_TRUE(waitShown(QStringLiteral("auth-email")));
    // A later start of the program hands its command line over.
    accounts::LaunchLinkSource::instance().deliverHandOver(
        QVariantList{QStringLiteral("--minimized"), QStringLiteral("talemo://invite/GardenGate")});
    settle();
    EXPECT_FALSE(find(QStringLiteral("invite-preview")));  // nothing shows on the sign-in screen

    signIn(kBoris);
    ASSERT_TRUE(waitText(QStringLiteral("invite-preview-name"), QStringLiteral("Garden")));

    // He quits with the preview open: the next start opens it again.
    quitApp();
    startApp();
    ASSERT_TRUE(waitShown(QStringLiteral("server-rail")));
    ASSERT_TRUE(waitText(QStringLiteral("invite-preview-name"), QStringLiteral("Garden")));
    tap(QStringLiteral("invite-preview-accept"));
    ASSERT_TRUE(waitGone(QStringLiteral("invite-preview")));
    EXPECT_TRUE(waitText(QStringLiteral("server-header-title"), QStringLiteral("Garden")));

    // Joined: the invite is settled and a restart shows no preview (Garden, on the rail, came from the
    // connected gateway).
    quitApp();
    startApp();
    ASSERT_TRUE(waitShown(QStringLiteral("rail:370")));
    openServer(QStringLiteral("370"));
    EXPECT_FALSE(find(QStringLiteral("invite-preview")));
}

// Two clients at once: Anna's here, Boris's in the journey peer. Anna sends Boris Garden's link from the
// invite dialog; his client shows the invite card in their chat, he joins through its preview, and Anna's
// member list shows him.
TEST_F(InvitesJourney, BorisOnHisOwnClientJoinsThroughTheLinkAnnaSent) {
    JourneyPeer peer;
    ASSERT_TRUE(peer.start(journeyFolder() + QStringLiteral("/peer.sock"), backend().baseUrl()))
        << peer.why();
    ASSERT_TRUE(peer.signIn(kBoris.email, kBoris.password)) << peer.why();

    window()->resize(1400, 900);
    signIn(kAnna);
    openServer(QStringLiteral("370"));
    ASSERT_TRUE(waitShown(QStringLiteral("chat-members-toggle")));
    if (!shown(QStringLiteral("server-member-panel"))) tap(QStringLiteral("chat-members-toggle"));
    ASSERT_TRUE(waitShown(QStringLiteral("server-member-panel")));
    const QString borisRow = QStringLiteral("member:") + QString::fromLatin1(kBoris.userId);
    ASSERT_TRUE(waitShown(QStringLiteral("member:") + QString::fromLatin1(kAnna.userId)));
    EXPECT_FALSE(shown(borisRow)) << "Boris is not in Garden yet";

    tap(QStringLiteral("server-header-title"));
    tapMenu(QStringLiteral("server-menu:invite"));
    ASSERT_TRUE(waitShown(QStringLiteral("invite-link")));
    tap(QStringLiteral("invite-copy"));
    ASSERT_TRUE(waitText(QStringLiteral("invite-copy"), QStringLiteral("Copied")));
    const QString code = QGuiApplication::clipboard()->text().section(QLatin1Char('/'), -1);
    ASSERT_FALSE(code.isEmpty());
    const QString boris = QString::fromLatin1(kBoris.userId);
    tap(QStringLiteral("invite-send:") + boris);
    ASSERT_TRUE(waitShown(QStringLiteral("invite-sent:") + boris));
    tap(QStringLiteral("app-modal-close"));
    ASSERT_TRUE(waitGone(QStringLiteral("invite-dialog")));

    // Boris, on his client, opens their chat: the link came as an invite card.
    const QString chat = peer.keyShowing(QStringLiteral("home-row:"), QString::fromLatin1(kAnna.username));
    ASSERT_FALSE(chat.isEmpty()) << peer.why();
    ASSERT_TRUE(peer.tap(chat)) << peer.why();
    ASSERT_TRUE(peer.waitShown(QStringLiteral("invite-card-action:") + code))
        << peer.why() << "; shown: " << peer.keys(QStringLiteral("invite-card")).toStdString() << " | "
        << peer.keys(QStringLiteral("msg")).toStdString() << " | "
        << peer.keys(QStringLiteral("dm-")).toStdString();
    ASSERT_TRUE(peer.tap(QStringLiteral("invite-card-action:") + code)) << peer.why();
    ASSERT_TRUE(peer.waitText(QStringLiteral("invite-preview-name"), QStringLiteral("Garden"))) << peer.why();
    ASSERT_TRUE(peer.tap(QStringLiteral("invite-preview-accept"))) << peer.why();
    ASSERT_TRUE(peer.waitText(QStringLiteral("server-header-title"), QStringLiteral("Garden"))) << peer.why();

    // Anna's member list shows him, without her doing anything.
    EXPECT_TRUE(waitShown(borisRow));
    if (const QString dir = openReviewDir(); !dir.isEmpty()) {
        EXPECT_TRUE(writeReviewPicture(window()->grab(), dir, QStringLiteral("invites-peer-joined")));
    }
    // The same link handed to his client by a second start of the program: he is a member now, so the
    // preview offers Go instead of joining.
    ASSERT_TRUE(peer.deliverLink(QStringLiteral("talemo://invite/") + code)) << peer.why();
    ASSERT_TRUE(peer.waitShown(QStringLiteral("invite-preview-go"))) << peer.why();
    EXPECT_TRUE(peer.waitText(QStringLiteral("invite-preview-name"), QStringLiteral("Garden"))) << peer.why();
    peer.stop();
}

// A person who comes by Garden's guest invite gets a one-time code from the invite's page (the development
// backend's "/api/auth/guest/invite", asked here as that page asks it) and hands it to the client, which
// redeems it as it redeems a call room's ticket. The guest is put into the invite's voice channel, the
// Lounge; leaving it shows the left card with the invite's term, whose "Back to the channel" puts the guest
// into the Lounge again.
TEST_F(InvitesJourney, AGuestOfAGuestInviteSitsInItsVoiceChannelAndGoesBackAfterLeaving) {
    window()->resize(1400, 900);
    ASSERT_TRUE(waitShown(QStringLiteral("auth-screen")));
    const auto ticket = backend()
                            .request("POST", QStringLiteral("/api/auth/guest/invite"),
                                     R"({"code":"garden-guest","name":"Walker"})")
                            .json();
    const QString oneTime = QString::fromStdString(ticket.value("oneTimeCode", std::string()));
    ASSERT_FALSE(oneTime.isEmpty()) << ticket.dump();
    state::ProviderContainer* graph = ui::envOf(window()).container();
    state::spawn(graph->read(accounts::authControllerProvider.notifier()).enterAsGuest(oneTime),
                 QStringLiteral("guest redeem"));
    const auto voice = [&] { return ui::envOf(window()).container()->read(voice::voiceControllerProvider); };
    const auto inLounge = [&] { return voice().active && voice().active->id == QStringLiteral("370-3"); };

    ASSERT_TRUE(waitText(QStringLiteral("guest-strip-text"), QStringLiteral("Garden")));
    ASSERT_TRUE(spinUntil(inLounge, kShowWait)) << "placed in the invite's voice channel";
    EXPECT_TRUE(waitText(QStringLiteral("guest-strip-text"), QStringLiteral("Lounge")));

    tap(QStringLiteral("voice-panel-leave"));
    ASSERT_TRUE(waitShown(QStringLiteral("guest-left-card")));
    EXPECT_TRUE(waitText(QStringLiteral("guest-left-title"), QStringLiteral("Lounge")));
    EXPECT_TRUE(waitText(QStringLiteral("guest-left-term"), QStringLiteral("does not expire")));
    ASSERT_TRUE(waitShown(QStringLiteral("guest-left-back")));
    EXPECT_FALSE(voice().active) << "out of voice";
    if (const QString dir = openReviewDir(); !dir.isEmpty()) {
        EXPECT_TRUE(writeReviewPicture(window()->grab(), dir, QStringLiteral("invite-guest-left")));
    }

    tap(QStringLiteral("guest-left-back"));
    ASSERT_TRUE(spinUntil(inLounge, kShowWait)) << "back in the Lounge";
    EXPECT_TRUE(waitGone(QStringLiteral("guest-left-card")));
}
