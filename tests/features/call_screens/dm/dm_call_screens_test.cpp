// The direct-call screens and the call screens' shared pieces, driven by their keys on the fake gateway:
// the voice error texts and their toasts, the incoming call overlay (accept, decline, replies), the
// direct-call stage's states, the participant menu's choice, and the sidebar's people with their member
// lookups.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QWheelEvent>

#include "core/contracts/server.gen.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/platform/window_state.h"
#include "core/state/spawn.h"
#include "dm_call_fixture.h"
#include "features/calls/channel/call_screens_wiring.h"
#include "features/calls/channel/call_tile.h"
#include "features/calls/channel/voice_join.h"
#include "features/calls/common/call_circle.h"
#include "features/calls/common/camera_roster.h"
#include "features/calls/common/voice_switch.h"
#include "features/calls/dm/dm_call_screens.h"
#include "features/calls/dm/dm_call_stage.h"
#include "features/calls/incoming/incoming_call_metrics.h"
#include "features/calls/incoming/incoming_call_overlay.h"
#include "features/calls/incoming/incoming_call_phone.h"
#include "features/calls/incoming/voice_error_texts.h"
#include "features/calls/menus/voice_participant_menu.h"
#include "features/calls/rooms/screens/stage/call_room_stage.h"
#include "features/calls/sidebar/voice_channel_participants.h"
#include "features/chat/areas/chat_areas.h"
#include "features/conversations/controller/message_selection.h"
#include "features/servers/servers_controller.h"
#include "features/settings/screens/settings_frame.h"
#include "features/view/view_controller.h"
#include "features/voice/presence/voice_presence_store.h"
#include "features/voice/ui_state/dm_call_ui.h"
#include "features/voice/ui_state/popout_window_host.h"
#include "open_server.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/shell_slots/title_bar_state.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/capsule.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/modal.h"
#include "shared/widgets/phone_dock.h"
#include "shared/widgets/status_toasts.h"

using namespace talemo;
using namespace talemo::calls;
using namespace std::chrono_literals;
using talemo::test::callParticipant;
using talemo::test::kCallSelf;
using voice::VoiceErrorKind;

namespace {

QString textOf(QWidget* w) {
    if (!w) return {};
    if (auto* box = dynamic_cast<ui::TextBox*>(w)) return box->text();
    for (auto* box : w->findChildren<ui::TextBox*>())
        if (!box->text().isEmpty() && box->isVisibleTo(w)) return box->text();
    return {};
}

contracts::VoiceParticipant person(const char* id, const char* name, bool streaming = false) {
    contracts::VoiceParticipant p;
    p.userId = QString::fromLatin1(id);
    p.username = QString::fromLatin1(name);
    p.displayName = QString::fromLatin1(name);
    p.streaming = streaming;
    return p;
}

// The device list holds no camera while this lives.
struct NoCameraListed {
    NoCameraListed() {
        noCameraReader.set([](state::ProviderContainer&) { return true; });
    }
    ~NoCameraListed() { noCameraReader.reset(); }
};

class DmCall : public test::DmCallFixture {
protected:
    // A layer named as the settings route is, recorded as the open route.
    QPointer<ui::Layer> openSettings() {
        auto* layer = new ui::Layer(QStringLiteral("settings"));
        auto* body = new QWidget(layer);
        body->setObjectName(QStringLiteral("settings-devices-dialog"));
        ui::envOf(window.get()).layers().push(layer);
        container->read(settings::settingsRouteProvider.notifier()).opened(layer);
        return layer;
    }
    // The backend takes the answer: Anna and Bob in the call's room.
    void answersAccept() {
        fake->reply(
            QStringLiteral("call:accept"),
            {{"token", "t"},
             {"url", "ws://media"},
             {"roomName", "call-dm-bob"},
             {"participants", Json::array({callParticipant("1", "anna"), callParticipant("2", "Bob")})}});
    }
    i18n::Translator tr() { return container->read(i18n::translatorProvider); }
    // The stage of the direct chat with Bob (user "2").
    DmCallStage* bobStage(int width, int height) {
        contracts::UserPayload bob;
        bob.id = QStringLiteral("2");
        bob.username = QStringLiteral("Bob");
        auto* stage = new DmCallStage(QStringLiteral("dm-bob"), bob, false, window.get());
        stage->setGeometry(0, 0, width, height);
        stage->show();
        return stage;
    }
    // The user in the call with Bob, with these people seated and this ring.
    void inBobsCall(std::vector<contracts::VoiceParticipant> seated,
                    std::optional<voice::OutgoingRingState> ring = std::nullopt) {
        editVoice([&](voice::VoiceUiState& s) {
            s.active = voice::ActiveVoiceChannel{.id = QStringLiteral("dm-bob"),
                                                 .name = QStringLiteral("Bob"),
                                                 .kind = voice::VoiceSurfaceKind::call};
            s.phase = voice::VoiceSessionPhase::joined;
            s.presence.byChannel = voice::RosterMap().with(QStringLiteral("dm-bob"), std::move(seated));
            s.outgoingRing = ring;
        });
    }
    void ring(const char* discriminator = "0000", bool video = false) {
        Json from = callParticipant("2", "Bob");
        from["discriminator"] = discriminator;
        fake->push(QStringLiteral("call:ring"),
                   {{"conversationId", "dm-bob"}, {"from", from}, {"video", video}, {"ringId", "r1"}});
        settle();
    }
};

}  // namespace

TEST_F(DmCall, ErrorTextsFollowKindAndReason) {
    struct Case {
        VoiceErrorKind kind;
        std::optional<QString> reason;
        const char* key;
        ui::StatusToastKind toast;
    };
    const std::vector<Case> cases = {
        {VoiceErrorKind::micDenied, std::nullopt, "voice.errors.micDenied", ui::StatusToastKind::error},
        {VoiceErrorKind::callRestricted, std::nullopt, "privacy.error.callRestricted",
         ui::StatusToastKind::error},
        {VoiceErrorKind::accessLost, QStringLiteral("staff"), "voice.errors.staffDisconnected",
         ui::StatusToastKind::error},
        {VoiceErrorKind::accessLost, QStringLiteral("Staff"), "voice.errors.accessLost",
         ui::StatusToastKind::error},
        {VoiceErrorKind::roomDeleted, QStringLiteral("owner"), "voice.room.deletedByOwner",
         ui::StatusToastKind::notice},
        {VoiceErrorKind::roomDeleted, std::nullopt, "voice.room.deleted", ui::StatusToastKind::notice},
        {VoiceErrorKind::roomFull, std::nullopt, "voice.room.full", ui::StatusToastKind::error},
        {VoiceErrorKind::listenOnly, QStringLiteral("lifted"), "voice.listenOnly.lifted",
         ui::StatusToastKind::success},
        {VoiceErrorKind::listenOnly, QStringLiteral("LIFTED"), "voice.listenOnly.unknown",
         ui::StatusToastKind::success},
        {VoiceErrorKind::listenOnly, std::nullopt, "voice.listenOnly.unknown", ui::StatusToastKind::success},
    };
    const i18n::Translator t = tr();
    for (const Case& c : cases) {
        const contracts::VoiceError error{c.kind, c.reason};
        EXPECT_EQ(voiceErrorText(t, error), t.t(c.key)) << c.key;
        EXPECT_NE(voiceErrorText(t, error), QString::fromLatin1(c.key)) << "a text, not a key";
        EXPECT_EQ(voiceErrorToastLook(c.kind).kind, c.toast) << c.key;
    }
    EXPECT_EQ(voiceErrorToastLook(VoiceErrorKind::roomDeleted).icon, ui::AppIconName::doorOpen);
    const QString moved = voiceErrorText(t, {VoiceErrorKind::moved, QStringLiteral("Lounge")});
    EXPECT_TRUE(moved.contains(QStringLiteral("Lounge"))) << moved.toStdString();
}

TEST_F(DmCall, EachErrorIsToastedOnceAndOnlyItsOwnToastDismissesIt) {
    auto* toaster = makeVoiceErrorStatusToaster(*container, window.get());
    EXPECT_EQ(toaster->size(), QSize(0, 0));
    auto toast = [&] { return container->read(ui::statusToastsProvider).toast; };
    const contracts::VoiceError a{VoiceErrorKind::connectFailed, std::nullopt};
    const contracts::VoiceError b{VoiceErrorKind::moved, QStringLiteral("Lounge")};
    editVoice([&](voice::VoiceUiState& s) { s.error = a; });
    ASSERT_TRUE(toast());
    EXPECT_EQ(toast()->message, tr().t("voice.errors.connectFailed"));
    const int first = toast()->id;
    // The same error again: no second toast.
    editVoice([&](voice::VoiceUiState& s) { s.error = a; });
    EXPECT_EQ(toast()->id, first);
    // B replaces A's toast; A's closing leaves B current.
    editVoice([&](voice::VoiceUiState& s) { s.error = b; });
    ASSERT_TRUE(toast());
    EXPECT_NE(toast()->id, first);
    EXPECT_EQ(toast()->kind, ui::StatusToastKind::success);
    EXPECT_EQ(ui().error, b);
    // B's own toast closing dismisses B.
    container->read(ui::statusToastsProvider.notifier()).dismiss(toast()->id);
    settle();
    EXPECT_FALSE(ui().error);
}

TEST_F(DmCall, TheIncomingCardAcceptsAndCoversTheHeader) {
    auto* overlay = new IncomingCallOverlay(*container, window.get());
    overlay->setGeometry(window->rect());
    settle();
    EXPECT_FALSE(overlay->isVisible()) << "nothing while no call rings";
    ring();
    ASSERT_TRUE(shown(QStringLiteral("call-incoming-card")));
    EXPECT_EQ(textOf(find(QStringLiteral("call-incoming-name"))), QStringLiteral("Bob"));
    EXPECT_FALSE(find(QStringLiteral("call-incoming-discriminator"))) << "no tag for 0000";
    EXPECT_EQ(textOf(find(QStringLiteral("call-incoming-kind"))), tr().t("call.incoming.voice"));
    EXPECT_TRUE(shown(QStringLiteral("call-accept-video")));
    EXPECT_TRUE(container->read(shell_slots::incomingRingCoverProvider));
    // The backdrop covers the window and swallows taps: the call keeps ringing.
    ASSERT_TRUE(shown(QStringLiteral("call-incoming-scrim")));
    EXPECT_EQ(find(QStringLiteral("call-incoming-scrim"))->geometry(), overlay->rect());
    QTest::mouseClick(find(QStringLiteral("call-incoming-scrim")), Qt::LeftButton, {}, QPoint(4, 4));
    QTest::mouseClick(find(QStringLiteral("call-incoming-scrim")), Qt::RightButton, {}, QPoint(4, 4));
    settle();
    EXPECT_TRUE(ui().incomingCall);
    // Escape neither declines nor goes further.
    QTest::keyClick(overlay, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(ui().incomingCall);
    EXPECT_TRUE(sent("call:decline").empty());

    answersAccept();
    tap(QStringLiteral("call-accept"));
    ASSERT_TRUE(test::spinUntil([&] { return ui().phase == voice::VoiceSessionPhase::joined; }));
    EXPECT_EQ(sent("call:accept").size(), 1u);
    settle();
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_FALSE(container->read(shell_slots::incomingRingCoverProvider));
}

// The caller's halo breathes (it moves on the kit clock); the dot before accepting with the camera is
// round.
TEST_F(DmCall, TheIncomingCardsHaloBreathesAndItsDotIsRound) {
    ui::setReducedMotion(false);
    auto* overlay = new IncomingCallOverlay(*container, window.get());
    overlay->setGeometry(window->rect());
    ring();
    ASSERT_TRUE(shown(QStringLiteral("call-incoming-card")));
    QWidget* avatar = find(QStringLiteral("call-incoming-avatar"));
    ASSERT_TRUE(avatar);
    QWidget* holder = avatar->parentWidget();
    const QRect around = QRect(holder->mapTo(window.get(), QPoint(0, 0)), holder->size());
    auto picture = [&] { return window->grab(around).toImage(); };
    clock.advance(std::chrono::milliseconds(100));
    settle();
    const QImage early = picture();
    clock.advance(std::chrono::milliseconds(500));
    settle();
    EXPECT_NE(picture(), early) << "the halo changed as time went on";
    QWidget* dot = find(QStringLiteral("call-incoming-dot"));
    ASSERT_TRUE(dot && dot->isVisible());
    const QImage face = dot->grab().toImage();
    EXPECT_NE(face.pixelColor(0, 0), face.pixelColor(face.width() / 2, face.height() / 2))
        << "the corner is outside the round dot";
    ui::setReducedMotion(true);
}

// In a window too short for it the card (72 from the top) scrolls with the wheel until its bottom is 16
// above the window's; it never scrolls further, and a tall window leaves it at 72.
TEST_F(DmCall, TheIncomingCardScrollsInAShortWindow) {
    auto* overlay = new IncomingCallOverlay(*container, window.get());
    overlay->setGeometry(0, 0, 1000, 800);
    ring();
    tap(QStringLiteral("call-reply-toggle"));
    QWidget* card = find(QStringLiteral("call-incoming-card"));
    ASSERT_TRUE(card && card->isVisible());
    EXPECT_EQ(card->y(), 72);
    overlay->setGeometry(0, 0, 1000, card->height());
    settle();
    EXPECT_EQ(card->y(), 72) << "no scrolling before the wheel";
    const auto wheel = [&](int dy) {
        const QPointF at(500, 40);
        QWheelEvent event(at, overlay->mapToGlobal(at), {}, QPoint(0, dy), Qt::NoButton, {},
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(overlay, &event);
    };
    wheel(-120);
    EXPECT_EQ(card->y(), 72 - 60);
    for (int i = 0; i < 10; ++i) wheel(-120);
    EXPECT_EQ(card->geometry().bottom() + 1, overlay->height() - 16) << "stops 16 above the bottom";
    wheel(1200);
    EXPECT_EQ(card->y(), 72);
    EXPECT_TRUE(ui().incomingCall) << "scrolling answers nothing";
}

// Without a camera in the device list the card offers no accept with video, even for a video call; the
// other answers stay.
TEST_F(DmCall, WithoutACameraTheCardOffersNoAcceptWithVideo) {
    const NoCameraListed noCamera;
    auto* overlay = new IncomingCallOverlay(*container, window.get());
    overlay->setGeometry(window->rect());
    ring("0000", true);
    ASSERT_TRUE(shown(QStringLiteral("call-incoming-card")));
    EXPECT_EQ(textOf(find(QStringLiteral("call-incoming-kind"))), tr().t("call.incoming.video"));
    EXPECT_FALSE(find(QStringLiteral("call-accept-video")));
    EXPECT_FALSE(find(QStringLiteral("call-incoming-dot")));
    for (const char* key : {"call-decline", "call-accept", "call-reply-toggle"})
        EXPECT_TRUE(shown(QString::fromLatin1(key))) << key;
}

// A ringing call stands above the window's modals even when its overlay lives inside the view (as the
// application places it), and goes back there after the ring.
TEST_F(DmCall, TheRingStandsAboveOpenModals) {
    auto* view = new QWidget(window.get());
    view->setGeometry(window->rect());
    view->show();
    auto* overlay = new IncomingCallOverlay(*container, view);
    overlay->setGeometry(view->rect());
    ui::openAppModal(window.get(), [this](ui::Layer&) -> QWidget* { return new QWidget(window.get()); });
    settle();
    ring();
    ASSERT_TRUE(shown(QStringLiteral("call-accept")));
    QWidget* accept = find(QStringLiteral("call-accept"));
    const QPoint at = accept->mapTo(window.get(), accept->rect().center());
    QWidget* hit = window->childAt(at);
    EXPECT_TRUE(hit == accept || accept->isAncestorOf(hit))
        << (hit ? hit->objectName().toStdString() : "none");
    // Ended: the overlay is back in the view.
    fake->push(QStringLiteral("call:ring-stop"), {{"conversationId", "dm-bob"}, {"reason", "timeout"}});
    settle();
    EXPECT_FALSE(ui().incomingCall);
    EXPECT_EQ(overlay->parentWidget(), view);
    // The view goes while a call rings: the overlay goes with it.
    ring();
    ASSERT_TRUE(shown(QStringLiteral("call-accept")));
    QPointer<IncomingCallOverlay> guard(overlay);
    delete view;
    EXPECT_FALSE(guard);
}

// Accepting while the settings are open closes them before the call shows.
TEST_F(DmCall, AcceptingClosesTheSettingsFirst) {
    auto* overlay = new IncomingCallOverlay(*container, window.get());
    overlay->setGeometry(window->rect());
    QPointer<ui::Layer> underLayer = ui::openAppModal(window.get(), [this](ui::Layer&) -> QWidget* {
        auto* body = new QWidget(window.get());
        body->setObjectName(QStringLiteral("modal-under-settings"));
        return body;
    });
    QPointer<ui::Layer> settingsLayer = openSettings();
    // A dialog the settings opened over themselves (an e-mail change, say).
    QPointer<ui::Layer> dialogLayer = ui::openAppModal(window.get(), [this](ui::Layer&) -> QWidget* {
        auto* body = new QWidget(window.get());
        body->setObjectName(QStringLiteral("settings-email-dialog"));
        return body;
    });
    settle();
    ASSERT_TRUE(find(QStringLiteral("settings-email-dialog")));
    ASSERT_TRUE(find(QStringLiteral("settings-devices-dialog")));
    ring();
    answersAccept();
    tap(QStringLiteral("call-accept"));
    ASSERT_TRUE(test::spinUntil([&] { return ui().phase == voice::VoiceSessionPhase::joined; }));
    settle();
    EXPECT_TRUE(!settingsLayer || settingsLayer->isClosed());
    EXPECT_FALSE(find(QStringLiteral("settings-devices-dialog")));
    // The dialog over the settings goes with them; a modal under them stays.
    EXPECT_TRUE(!dialogLayer || dialogLayer->isClosed());
    EXPECT_FALSE(find(QStringLiteral("settings-email-dialog")));
    EXPECT_TRUE(underLayer && !underLayer->isClosed());
    EXPECT_TRUE(find(QStringLiteral("modal-under-settings")));
}

// The settings close only once the answered call is joined: a refused accept leaves them open.
TEST_F(DmCall, ARefusedAcceptLeavesTheSettingsOpen) {
    auto* overlay = new IncomingCallOverlay(*container, window.get());
    overlay->setGeometry(window->rect());
    QPointer<ui::Layer> settingsLayer = openSettings();
    settle();
    ring();
    fake->refuse(QStringLiteral("call:accept"), QStringLiteral("Call ended"));
    tap(QStringLiteral("call-accept"));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !fake->payloads(QStringLiteral("call:accept")).empty() && !ui().incomingCall;
    }));
    settle();
    EXPECT_FALSE(ui().active);
    EXPECT_TRUE(settingsLayer && !settingsLayer->isClosed());
    EXPECT_TRUE(find(QStringLiteral("settings-devices-dialog")));
}

// On the phone an answered call opens the call's full page; its back button leaves the call running.
TEST_F(DmCall, OnThePhoneAnsweringOpensTheCallPage) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    registerDmCallScreens();
    auto* overlay = new IncomingCallOverlay(*container, window.get());
    overlay->setGeometry(window->rect());
    ring();
    ASSERT_TRUE(shown(QStringLiteral("call-incoming-phone")));
    answersAccept();
    tap(QStringLiteral("call-accept"));
    // The page builds its face a turn after it is made: wait for the button itself.
    ASSERT_TRUE(test::spinUntil([&] {
        return shown(QStringLiteral("call-screen:dm-bob")) && shown(QStringLiteral("mobile-call-back"));
    }));
    EXPECT_FALSE(shown(QStringLiteral("call-incoming-phone")));
    tap(QStringLiteral("mobile-call-back"));
    EXPECT_FALSE(find(QStringLiteral("call-screen:dm-bob")));
    EXPECT_EQ(ui().phase, voice::VoiceSessionPhase::joined);
}

TEST_F(DmCall, DecliningWithAReplyDeclinesFirstAndSendsTheReplyAfter) {
    auto* overlay = new IncomingCallOverlay(*container, window.get());
    overlay->setGeometry(window->rect());
    ring("0042");
    ASSERT_TRUE(shown(QStringLiteral("call-incoming-card")));
    EXPECT_EQ(textOf(find(QStringLiteral("call-incoming-discriminator"))), QStringLiteral(" #0042"));
    tap(QStringLiteral("call-reply-toggle"));
    ASSERT_TRUE(shown(QStringLiteral("call-reply-template-2")));
    ASSERT_TRUE(shown(QStringLiteral("call-reply-field")));

    // Blanks only: nothing happens.
    find<QLineEdit>(QStringLiteral("call-reply-field"))->setText(QStringLiteral("   "));
    tap(QStringLiteral("call-reply-send"));
    EXPECT_TRUE(ui().incomingCall);
    EXPECT_TRUE(sent("call:decline").empty());

    // The reply's send never completes here (this container has no outbox): the caller stops ringing at
    // once all the same, before the reply goes out.
    tap(QStringLiteral("call-reply-template-0"));
    EXPECT_FALSE(ui().incomingCall);
    ASSERT_EQ(sent("call:decline").size(), 1u);
    EXPECT_EQ(sent("call:decline").back()["conversationId"], "dm-bob");
    EXPECT_TRUE(log.contains(QStringLiteral("call.reply.message dm-bob")));
    EXPECT_FALSE(overlay->isVisible());
    // The reply goes out after the decline, with the template's text.
    std::optional<std::size_t> declineAt, sendAt;
    for (std::size_t i = 0; i < fake->received().size(); ++i) {
        const auto& r = fake->received()[i];
        if (r.event == QLatin1String("call:decline") && !declineAt) declineAt = i;
        if (r.event == QLatin1String("message:send") && !sendAt) sendAt = i;
    }
    ASSERT_TRUE(declineAt);
    ASSERT_TRUE(test::spinUntil([&] {
        for (std::size_t i = 0; i < fake->received().size(); ++i)
            if (fake->received()[i].event == QLatin1String("message:send")) sendAt = i;
        return sendAt.has_value();
    }));
    EXPECT_LT(*declineAt, *sendAt);
    EXPECT_EQ(QString::fromStdString(fake->received()[*sendAt].payload.value("content", std::string())),
              tr().t("call.reply.t1"));

    // A second call starts with the replies closed.
    ring();
    EXPECT_FALSE(overlay->repliesOpen());
    EXPECT_FALSE(find(QStringLiteral("call-reply-field")));
}

// The shell may drop the overlay as soon as the ring ends; the reply is the account's and still goes out.
TEST_F(DmCall, TheReplyGoesOutWhenTheOverlayIsGoneBeforeTheDeclineIsAnswered) {
    auto* overlay = new IncomingCallOverlay(*container, window.get());
    overlay->setGeometry(window->rect());
    ring();
    tap(QStringLiteral("call-reply-toggle"));
    ASSERT_TRUE(shown(QStringLiteral("call-reply-template-1")));
    QWidget* reply = find(QStringLiteral("call-reply-template-1"));
    QTest::mouseClick(reply, Qt::LeftButton, {}, reply->rect().center());
    EXPECT_FALSE(ui().incomingCall);
    // Gone before the decline's acknowledgement comes back through the event loop.
    delete overlay;
    EXPECT_TRUE(sent("message:send").empty());
    ASSERT_TRUE(test::spinUntil([&] { return !sent("message:send").empty(); }));
    EXPECT_EQ(QString::fromStdString(sent("message:send").back().value("content", std::string())),
              tr().t("call.reply.t2"));
}

// The card's reply field sits in the composer's capsule: its surface with the divider's hairline, which
// turns to the accent while the field has the focus (given by a press on the field through the window).
TEST_F(DmCall, TheReplyFieldSitsInTheComposersCapsuleWhichLightsUpWithTheFocus) {
    auto* overlay = new IncomingCallOverlay(*container, window.get());
    overlay->setGeometry(window->rect());
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ring();
    tap(QStringLiteral("call-reply-toggle"));
    auto* capsule = find<ui::Capsule>(QStringLiteral("call-reply-capsule"));
    ASSERT_TRUE(capsule) << "the reply field is not in the composer's capsule";
    auto* field = find<QLineEdit>(QStringLiteral("call-reply-field"));
    ASSERT_TRUE(field);
    EXPECT_EQ(capsule->field(), field);
    EXPECT_TRUE(capsule->isAncestorOf(field));
    const ui::Tokens& t = ui::tokensOf(capsule);
    // The outline at the middle of the box's left edge, and the face just inside it.
    const auto pixel = [&](int x) {
        const QImage image = capsule->grab().toImage();
        const int top = IncomingCardMetrics::capsuleTop;
        return image.pixelColor(x, top + (image.height() - top) / 2);
    };
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) < 16 && std::abs(a.green() - b.green()) < 16 &&
               std::abs(a.blue() - b.blue()) < 16;
    };
    // The replies open with the focus in the field.
    EXPECT_TRUE(field->hasFocus());
    EXPECT_TRUE(capsule->focusedLook());
    EXPECT_TRUE(near(pixel(0), t.accent)) << pixel(0).name().toStdString();
    field->clearFocus();
    settle();
    EXPECT_FALSE(capsule->focusedLook());
    EXPECT_TRUE(near(pixel(capsule->width() / 2), t.surface))
        << pixel(capsule->width() / 2).name().toStdString();
    EXPECT_FALSE(near(pixel(0), t.accent)) << pixel(0).name().toStdString();

    QWidget* top = field->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, field->mapTo(top, field->rect().center()));
    settle();
    ASSERT_TRUE(field->hasFocus());
    EXPECT_TRUE(capsule->focusedLook());
    EXPECT_TRUE(near(pixel(0), t.accent)) << pixel(0).name().toStdString();
}

TEST_F(DmCall, OnThePhoneTheRingFillsTheScreenAndItsRepliesSlideOverIt) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    auto* overlay = new IncomingCallOverlay(*container, window.get());
    overlay->setGeometry(window->rect());
    ring();
    ASSERT_TRUE(shown(QStringLiteral("call-incoming-phone")));
    EXPECT_FALSE(find(QStringLiteral("call-incoming-card")));
    EXPECT_EQ(textOf(find(QStringLiteral("call-incoming-kind"))), tr().t("call.stage.audio"));
    // A voice call: decline and accept, 92 apart.
    EXPECT_TRUE(shown(QStringLiteral("call-decline")));
    EXPECT_TRUE(shown(QStringLiteral("call-accept")));
    EXPECT_FALSE(find(QStringLiteral("call-accept-video")));
    EXPECT_EQ(overlay->phoneRing()->actionGap(), 92);
    EXPECT_EQ(find(QStringLiteral("call-accept"))->mapTo(window.get(), QPoint()).x() -
                  find(QStringLiteral("call-decline"))->mapTo(window.get(), QPoint()).x(),
              68 + 92);

    tap(QStringLiteral("call-reply-toggle"));
    ASSERT_TRUE(overlay->repliesOpen());
    ASSERT_TRUE(shown(QStringLiteral("call-reply-template-2")));
    // The phone dock's row: a field of up to three lines and its send action.
    auto* field = find<QPlainTextEdit>(QStringLiteral("call-reply-field"));
    auto* send = find<ui::PhoneDockAction>(QStringLiteral("call-reply-send"));
    ASSERT_TRUE(field && send);
    EXPECT_EQ(field->placeholderText(), tr().t("call.reply.custom"));
    field->setPlainText(QStringLiteral("   "));
    EXPECT_FALSE(send->enabledForTap()) << "blank: the send action is off";
    field->setPlainText(QStringLiteral("On my way"));
    EXPECT_TRUE(send->enabledForTap());
    // A tap on the scrim above the sheet closes it; the ring stays.
    field->setFocus();
    QTest::mousePress(overlay->phoneReplies(), Qt::LeftButton, {}, QPoint(20, 20));
    settle();
    EXPECT_FALSE(overlay->repliesOpen());
    EXPECT_FALSE(field->hasFocus());
    EXPECT_TRUE(shown(QStringLiteral("call-incoming-phone")));
    EXPECT_TRUE(ui().incomingCall);
    // A template sends at once: the call is declined first.
    tap(QStringLiteral("call-reply-toggle"));
    tap(QStringLiteral("call-reply-template-1"));
    EXPECT_FALSE(ui().incomingCall);
    EXPECT_EQ(sent("call:decline").size(), 1u);

    // A video call offers three actions, 40 apart.
    ring("0000", true);
    ASSERT_TRUE(shown(QStringLiteral("call-accept-video")));
    EXPECT_EQ(overlay->phoneRing()->actionGap(), 40);
    EXPECT_EQ(textOf(find(QStringLiteral("call-incoming-kind"))), tr().t("call.stage.video"));
}

TEST_F(DmCall, TheStageShowsRingingNoAnswerDeclinedAndThePeerJoined) {
    contracts::UserPayload bob;
    bob.id = QStringLiteral("2");
    bob.username = QStringLiteral("Bob");
    bob.displayName = QStringLiteral("Bob");
    auto* stage = new DmCallStage(QStringLiteral("dm-bob"), bob, false, window.get());
    stage->setGeometry(0, 0, 1000, 500);
    settle();
    EXPECT_EQ(stage->form(), DmStageForm::none);
    EXPECT_FALSE(find(QStringLiteral("call-stage")));

    auto self = person("1", "anna");
    editVoice([&](voice::VoiceUiState& s) {
        s.active = voice::ActiveVoiceChannel{.id = QStringLiteral("dm-bob"),
                                             .name = QStringLiteral("Bob"),
                                             .kind = voice::VoiceSurfaceKind::call};
        s.phase = voice::VoiceSessionPhase::joined;
        s.presence.byChannel = voice::RosterMap().with(QStringLiteral("dm-bob"), {self});
        s.outgoingRing = voice::OutgoingRingState::ringing;
    });
    ASSERT_TRUE(shown(QStringLiteral("call-stage")));
    EXPECT_EQ(textOf(find(QStringLiteral("call-stage-ring-status"))),
              tr().t("call.stage.calling", {{"name", QStringLiteral("Bob")}}));
    EXPECT_TRUE(shown(QStringLiteral("call-stage-person:self")));
    EXPECT_TRUE(shown(QStringLiteral("call-stage-person:2")));
    EXPECT_TRUE(shown(QStringLiteral("call-stage-mute")));
    EXPECT_TRUE(shown(QStringLiteral("call-stage-hangup")));
    for (const char* key :
         {"call-stage-deafen", "call-stage-camera", "call-stage-share", "call-stage-ring-again"})
        EXPECT_FALSE(shown(QString::fromLatin1(key))) << key << " while ringing";

    editVoice([&](voice::VoiceUiState& s) { s.outgoingRing = voice::OutgoingRingState::noAnswer; });
    EXPECT_EQ(textOf(find(QStringLiteral("call-stage-ring-status"))),
              tr().t("call.stage.noAnswer", {{"name", QStringLiteral("Bob")}}));
    EXPECT_TRUE(shown(QStringLiteral("call-stage-ring-again")));
    editVoice([&](voice::VoiceUiState& s) { s.outgoingRing = voice::OutgoingRingState::declined; });
    EXPECT_EQ(textOf(find(QStringLiteral("call-stage-ring-status"))), tr().t("call.stage.declined"));
    EXPECT_TRUE(shown(QStringLiteral("call-stage-ring-again")));

    // Bob is in: no ring status even though the engine still holds one, and every circle.
    editVoice([&](voice::VoiceUiState& s) {
        s.presence.byChannel = voice::RosterMap().with(QStringLiteral("dm-bob"), {self, person("2", "Bob")});
    });
    EXPECT_FALSE(find(QStringLiteral("call-stage-ring-status")));
    EXPECT_FALSE(find(QStringLiteral("call-stage-ring-again")));
    for (const char* key : {"call-stage-mute", "call-stage-deafen", "call-stage-camera", "call-stage-share",
                            "call-stage-hangup", "call-stage-collapse"})
        EXPECT_TRUE(shown(QString::fromLatin1(key))) << key;

    // Collapsed: the 40-pixel strip; expanded again from it.
    tap(QStringLiteral("call-stage-collapse"));
    ASSERT_TRUE(shown(QStringLiteral("call-stage-collapsed")));
    EXPECT_EQ(find(QStringLiteral("call-stage-collapsed"))->height(), 40);
    tap(QStringLiteral("call-stage-expand-strip"));
    EXPECT_TRUE(shown(QStringLiteral("call-stage")));
}

// The collapsed strip's camera follows the own camera (label, icon, tone) and is disabled, keeping its
// label, when the device list holds no camera.
TEST_F(DmCall, TheCollapsedStripsCameraFollowsTheOwnCameraAndTheDeviceList) {
    auto self = person("1", "anna");
    inBobsCall({self, person("2", "Bob")});
    container->read(voice::dmCallUiProvider.notifier()).toggleCollapsed();
    bobStage(1000, 500);
    settle();
    ASSERT_TRUE(shown(QStringLiteral("call-stage-collapsed")));
    auto camera = [&] { return find<ui::ChromeButton>(QStringLiteral("call-stage-camera")); };
    ASSERT_TRUE(camera());
    EXPECT_TRUE(camera()->isEnabled());
    EXPECT_EQ(camera()->accessibleName(), tr().t("voice.camera.turnOn"));

    self.videoOn = true;
    inBobsCall({self, person("2", "Bob")});
    settle();
    EXPECT_EQ(camera()->accessibleName(), tr().t("voice.camera.turnOff"));

    const NoCameraListed noCamera;
    self.videoOn = false;
    inBobsCall({self, person("2", "Bob"), person("3", "Cid")});
    settle();
    EXPECT_FALSE(camera()->isEnabled());
    EXPECT_EQ(camera()->accessibleName(), tr().t("voice.camera.turnOn"));
}

// A video call's stage holds the call's tiles only: its own clock and circles stand under them, with no
// second header or controls bar. Once the user watches Bob's stream, the corner's pop-out circle pops it out.
// Pop-out windows that only count themselves.
class CountedWindows : public voice::PopoutWindowHost {
public:
    std::int64_t create(const QString&) override { return ++made; }
    void setFrame(std::int64_t, QRect) override {}
    void center(std::int64_t) override {}
    void setTitle(std::int64_t, const QString&) override {}
    void show(std::int64_t) override {}
    void hide(std::int64_t) override {}
    QCoro::Task<> invoke(std::int64_t, QString, QString) override { co_return; }
    std::int64_t made = 0;
};

TEST_F(DmCall, AVideoCallsStageHasOneSetOfControlsAndPopsTheWatchedStreamOut) {
    calls::registerCallScreens();
    const auto windows = std::make_shared<CountedWindows>();
    voice::installPopoutWindowHost(windows);
    fake->reply(QStringLiteral("voice:stream-viewer-token"),
                Json{{"token", "viewer"}, {"url", "ws://media"}, {"roomName", "call-dm-bob"}}, {.times = 0});
    auto* stage = bobStage(1000, 700);
    auto bob = person("2", "Bob", true);
    bob.videoOn = true;
    inBobsCall({person("1", "anna"), bob});
    settle();
    ASSERT_TRUE(shown(QStringLiteral("call-stage")));
    ASSERT_TRUE(stage->findChild<QWidget*>(QStringLiteral("voice-call-view")) ||
                !stage->findChildren<calls::CallTile*>().isEmpty())
        << "the call's tiles are in the stage";
    EXPECT_FALSE(stage->findChild<QWidget*>(QStringLiteral("voice-header"))) << "no second header";
    EXPECT_FALSE(stage->findChild<QWidget*>(QStringLiteral("call-controls"))) << "no second controls bar";
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty())
        window.get()->grab().save(dir + QStringLiteral("/review_dm_video_stage.png"));
    auto* popout = find<CallCircle>(QStringLiteral("call-stage-popout"));
    ASSERT_TRUE(popout);
    EXPECT_FALSE(popout->enabledForTap()) << "nobody's stream is watched yet";

    editVoice([](voice::VoiceUiState& s) { s.presence.watchedStreamUserIds = {QStringLiteral("2")}; });
    popout = find<CallCircle>(QStringLiteral("call-stage-popout"));
    ASSERT_TRUE(popout);
    ASSERT_TRUE(popout->enabledForTap());
    QWidget* top = popout->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, popout->mapTo(top, popout->rect().center()));
    settle();
    ASSERT_TRUE(test::spinUntil([&] { return !sent("voice:stream-viewer-token").empty(); }))
        << "the pop-out asks for its viewer connection";
    EXPECT_EQ(sent("voice:stream-viewer-token")[0].at("channelId"), "dm-bob");
    EXPECT_TRUE(test::spinUntil([&] { return ui().poppedOutStreamUserId == QStringLiteral("2"); }));
    EXPECT_EQ(windows->made, 1);
    voice::installPopoutWindowHost(nullptr);
}

// Without a camera the stage's camera circle says so and does nothing.
TEST_F(DmCall, WithoutACameraTheStagesCameraCircleIsDisabledAndSaysWhy) {
    const NoCameraListed noCamera;
    bobStage(1000, 700);
    inBobsCall({person("1", "anna"), person("2", "Bob")});
    settle();
    auto* camera = find<CallCircle>(QStringLiteral("call-stage-camera"));
    ASSERT_TRUE(camera);
    EXPECT_FALSE(camera->enabledForTap());
    EXPECT_TRUE(camera->toolTip().contains(tr().t("voice.camera.none")));
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty())
        window.get()->grab().save(dir + QStringLiteral("/review_dm_stage_no_camera.png"));
    ASSERT_TRUE(camera->graphicsEffect());
}

// In the user's own call the expanded stage is the whole chat column: the messages go and come back when the
// stage collapses or the call ends.
TEST_F(DmCall, TheExpandedStageOfTheOwnCallTakesTheWholeChatColumn) {
    contracts::UserPayload bob;
    bob.id = QStringLiteral("2");
    bob.username = QStringLiteral("Bob");
    auto* area = new chat::DmChatArea(QStringLiteral("dm-bob"), bob, false, window.get());
    area->setGeometry(0, 0, 1000, 700);
    area->show();
    settle();
    auto* list = find(shell_slots::shellSlotName(shell_slots::ShellSlot::messageList));
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->isVisible());
    inBobsCall({person("1", "anna"), person("2", "Bob")});
    auto* stage = find<DmCallStage>(QStringLiteral("dm-call-stage-slot"));
    ASSERT_TRUE(stage);
    ASSERT_TRUE(shown(QStringLiteral("call-stage")));
    settle();
    EXPECT_TRUE(stage->fill());
    EXPECT_FALSE(list->isVisible());
    EXPECT_GT(find(QStringLiteral("call-stage"))->height(), 600) << "the stage takes the column";
    tap(QStringLiteral("call-stage-collapse"));
    settle();
    EXPECT_FALSE(stage->fill());
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(shown(QStringLiteral("call-stage-collapsed")));
    tap(QStringLiteral("call-stage-expand-strip"));
    settle();
    EXPECT_FALSE(list->isVisible());
    editVoice([](voice::VoiceUiState& s) { s = {}; });
    settle();
    EXPECT_TRUE(list->isVisible());
    EXPECT_FALSE(shown(QStringLiteral("call-stage")));
}

// Over the call's whole column the header stays the person's: the selection bar of picked messages (out of
// sight under the call) comes back with them when the call collapses.
TEST_F(DmCall, OverTheCallsColumnTheHeaderIsNeverTheSelectionBar) {
    contracts::UserPayload bob;
    bob.id = QStringLiteral("2");
    bob.username = QStringLiteral("Bob");
    auto* area = new chat::DmChatArea(QStringLiteral("dm-bob"), bob, true, window.get());
    area->setGeometry(0, 0, 1000, 700);
    area->show();
    settle();
    container->read(conversations::messageSelectionProvider.notifier())
        .start(QStringLiteral("dm-bob"), QStringLiteral("5"));
    settle();
    ASSERT_TRUE(shown(QStringLiteral("selection-bar")));
    EXPECT_FALSE(shown(QStringLiteral("dm-header")));
    inBobsCall({person("1", "anna"), person("2", "Bob")});
    settle();
    EXPECT_FALSE(shown(QStringLiteral("selection-bar")));
    EXPECT_TRUE(shown(QStringLiteral("dm-header")));
    tap(QStringLiteral("call-stage-collapse"));
    settle();
    EXPECT_TRUE(shown(QStringLiteral("selection-bar")));
    EXPECT_FALSE(shown(QStringLiteral("dm-header")));
}

TEST_F(DmCall, OnThePhoneTheStagePutsTheOwnColumnLastAndTheButtonsInOnePill) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    bobStage(390, 500);
    const auto self = person("1", "anna");
    inBobsCall({self}, voice::OutgoingRingState::ringing);
    ASSERT_TRUE(shown(QStringLiteral("call-stage-pill")));
    // Ringing: mute, the divider and hang up only; the peer pulses left of the own column.
    EXPECT_TRUE(shown(QStringLiteral("call-stage-mute")));
    EXPECT_TRUE(shown(QStringLiteral("call-stage-pill-divider")));
    EXPECT_TRUE(shown(QStringLiteral("call-stage-hangup")));
    for (const char* key :
         {"call-stage-deafen", "call-stage-camera", "call-stage-expand", "call-stage-share"})
        EXPECT_FALSE(shown(QString::fromLatin1(key))) << key;
    EXPECT_LT(find(QStringLiteral("call-stage-person:2"))->mapTo(window.get(), QPoint()).x(),
              find(QStringLiteral("call-stage-person:self"))->mapTo(window.get(), QPoint()).x());
    EXPECT_EQ(textOf(find(QStringLiteral("call-stage-ring-status"))),
              tr().t("call.stage.calling", {{"name", QStringLiteral("Bob")}}));
    EXPECT_FALSE(find<ui::ChromeButton>(QStringLiteral("call-stage-popout"))->enabledForTap());

    // In the call, deafened, Bob speaking: his bars and ring; the mute is off with the undeafen hint.
    auto bobIn = person("2", "Bob");
    editVoice([&](voice::VoiceUiState& s) {
        s.outgoingRing.reset();
        s.presence.byChannel = voice::RosterMap().with(QStringLiteral("dm-bob"), {self, bobIn});
        s.presence.speakingUserIds = {QStringLiteral("2")};
    });
    ASSERT_TRUE(shown(QStringLiteral("call-stage-expand")));
    // Expand opens the call's full page over the window; its back button returns to the stage as it was.
    registerDmCallScreens();
    tap(QStringLiteral("call-stage-expand"));
    settle();
    ASSERT_TRUE(shown(QStringLiteral("call-screen:dm-bob")));
    tap(QStringLiteral("mobile-call-back"));
    settle();
    EXPECT_FALSE(find(QStringLiteral("call-screen:dm-bob")));
    EXPECT_TRUE(shown(QStringLiteral("call-stage-pill")));
    EXPECT_TRUE(shown(QStringLiteral("call-stage-speaking-bars:2")));
    EXPECT_TRUE(find(QStringLiteral("call-stage-speaking:2")));
    EXPECT_EQ(textOf(find(QStringLiteral("call-stage-duration"))).left(tr().t("call.stage.audio").size()),
              tr().t("call.stage.audio"));
    editVoice([&](voice::VoiceUiState& s) {
        s.deafened = true;
        s.presence.speakingUserIds = {};
    });
    auto* mute = find<ui::ChromeButton>(QStringLiteral("call-stage-mute"));
    EXPECT_FALSE(mute->enabledForTap());
    EXPECT_EQ(mute->tooltipText(), tr().t("undeafen"));

    // Collapsed: a strip with only the expand button.
    tap(QStringLiteral("call-stage-collapse"));
    ASSERT_TRUE(shown(QStringLiteral("call-stage-collapsed")));
    EXPECT_TRUE(shown(QStringLiteral("call-stage-expand-strip")));
    EXPECT_FALSE(shown(QStringLiteral("call-stage-mute")));
    EXPECT_FALSE(shown(QStringLiteral("call-stage-hangup")));
    tap(QStringLiteral("call-stage-expand-strip"));
    EXPECT_TRUE(shown(QStringLiteral("call-stage-pill")));
}

// Without a camera the phone panel still offers joining with video (the desktop strip does not).
TEST_F(DmCall, OnThePhoneAnOngoingCallShowsEveryoneAndOffersVideoAlways) {
    const NoCameraListed noCamera;
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    bobStage(390, 500);
    for (int i = 2; i < 8; ++i)
        fake->push(QStringLiteral("call:joined"),
                   {{"conversationId", "dm-bob"},
                    {"participant", callParticipant(QString::number(i).toLatin1().constData(), "p")}});
    settle();
    ASSERT_TRUE(shown(QStringLiteral("call-stage-ongoing")));
    int avatars = 0;
    for (QObject* child : find(QStringLiteral("call-stage-ongoing-avatars"))->children())
        if (dynamic_cast<ui::Avatar*>(child)) ++avatars;
    EXPECT_EQ(avatars, 6);
    EXPECT_TRUE(find<ui::ChromeButton>(QStringLiteral("call-stage-join-video"))->enabledForTap());
    EXPECT_TRUE(shown(QStringLiteral("call-stage-join")));
}

// Without a camera the pill's camera button is off and says why; the other buttons still work.
TEST_F(DmCall, OnThePhoneWithoutACameraThePillsCameraButtonIsOffAndSaysWhy) {
    const NoCameraListed noCamera;
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    bobStage(390, 500);
    inBobsCall({person("1", "anna"), person("2", "Bob")});
    ASSERT_TRUE(shown(QStringLiteral("call-stage-pill")));
    auto* camera = find<ui::ChromeButton>(QStringLiteral("call-stage-camera"));
    ASSERT_TRUE(camera);
    EXPECT_FALSE(camera->enabledForTap());
    EXPECT_EQ(camera->tooltipText(), tr().t("voice.camera.none"));
    for (const char* key : {"call-stage-mute", "call-stage-deafen", "call-stage-expand", "call-stage-hangup"})
        EXPECT_TRUE(find<ui::ChromeButton>(QString::fromLatin1(key))->enabledForTap()) << key;
}

// A call going on without the user: three overlapping avatars of the five people, 60 wide, each ringed;
// without a camera the plain join stays and joining with video is disabled.
TEST_F(DmCall, TheOngoingStripShowsThreeAvatarsAndNeedsACameraToJoinWithVideo) {
    const NoCameraListed noCamera;
    bobStage(1000, 500);
    for (int i = 2; i < 7; ++i)
        fake->push(QStringLiteral("call:joined"),
                   {{"conversationId", "dm-bob"},
                    {"participant", callParticipant(QString::number(i).toLatin1().constData(), "p")}});
    settle();
    ASSERT_TRUE(shown(QStringLiteral("call-stage-ongoing")));
    QWidget* group = find(QStringLiteral("call-stage-ongoing-avatars"));
    ASSERT_TRUE(group);
    EXPECT_EQ(group->size(), QSize(60, 24));
    std::vector<QRect> avatars, rings;
    for (QObject* child : group->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (dynamic_cast<ui::Avatar*>(w)) avatars.push_back(w->geometry());
        if (w && w->objectName() == QLatin1String("call-stage-ongoing-ring")) rings.push_back(w->geometry());
    }
    EXPECT_EQ(avatars, (std::vector<QRect>{QRect(0, 0, 24, 24), QRect(18, 0, 24, 24), QRect(36, 0, 24, 24)}));
    EXPECT_EQ(rings, avatars) << "one ring over each avatar";
    EXPECT_TRUE(find<ui::ChromeButton>(QStringLiteral("call-stage-join"))->enabledForTap());
    EXPECT_FALSE(find<ui::ChromeButton>(QStringLiteral("call-stage-join-video"))->enabledForTap());
}

TEST_F(DmCall, TheStageClockCountsFromTheConnectedMoment) {
    contracts::UserPayload bob;
    bob.id = QStringLiteral("2");
    bob.username = QStringLiteral("Bob");
    auto* stage = new DmCallStage(QStringLiteral("dm-bob"), bob, false, window.get());
    stage->setGeometry(0, 0, 1000, 500);
    fake->reply(QStringLiteral("call:start"),
                {{"token", "t"},
                 {"url", "ws://media"},
                 {"roomName", "call-dm-bob"},
                 {"participants", Json::array({callParticipant("1", "anna"), callParticipant("2", "Bob")})}});
    test::runTask(voice().startDmCall(QStringLiteral("dm-bob"), QStringLiteral("Bob")));
    settle();
    ASSERT_TRUE(shown(QStringLiteral("call-stage-duration")));
    EXPECT_EQ(find<DmStageClock>(QStringLiteral("call-stage-duration"))->text(),
              tr().t("call.stage.title") + QStringLiteral(" · 00:00"));
    clock.advance(65s);
    settle();
    EXPECT_EQ(find<DmStageClock>(QStringLiteral("call-stage-duration"))->text(),
              tr().t("call.stage.title") + QStringLiteral(" · 01:05"));
    // The machine's wall clock is set back an hour: the collapsed strip made now counts on from the same
    // moment (it read "00:00" when the count started from the wall time).
    clock.setWallMs(clock.wallNowMs() - 3'600'000);
    tap(QStringLiteral("call-stage-collapse"));
    settle();
    ASSERT_TRUE(shown(QStringLiteral("call-stage-strip-clock")));
    EXPECT_EQ(find<DmStageClock>(QStringLiteral("call-stage-strip-clock"))->text(), QStringLiteral("01:05"));
    tap(QStringLiteral("call-stage-expand-strip"));
    settle();
    tap(QStringLiteral("call-stage-hangup"));
    ASSERT_TRUE(test::spinUntil([&] { return !ui().active; }));
    settle();
    EXPECT_FALSE(find(QStringLiteral("call-stage")));
}

TEST(VoiceParticipantMenuChoice, HostItemsOnlyForPeopleSeatedInTheHostsRoom) {
    contracts::CallRoomPayload room;
    room.id = QStringLiteral("room-1");
    room.channelId = QStringLiteral("c-room");
    room.hostId = QStringLiteral("1");
    contracts::CallRoomPayload hostedByOther = room;
    hostedByOther.hostId = QStringLiteral("3");
    struct Case {
        const char* what;
        VoiceParticipantMenuInputs in;
        VoiceParticipantMenuKind kind;
    };
    const QString self = QStringLiteral("1");
    const std::vector<Case> cases = {
        {"the host on a person in his room",
         {QStringLiteral("c-room"), room, self, QStringLiteral("2"), true},
         VoiceParticipantMenuKind::host},
        {"the host on himself",
         {QStringLiteral("c-room"), room, self, self, true},
         VoiceParticipantMenuKind::member},
        {"the host on a person listed under another channel",
         {QStringLiteral("c-room"), room, self, QStringLiteral("2"), false},
         VoiceParticipantMenuKind::member},
        {"a guest of a room somebody else hosts",
         {QStringLiteral("c-room"), hostedByOther, self, QStringLiteral("2"), true},
         VoiceParticipantMenuKind::member},
        {"outside any voice session",
         {std::nullopt, std::nullopt, self, QStringLiteral("2"), false},
         VoiceParticipantMenuKind::member},
    };
    for (const Case& c : cases) EXPECT_EQ(voiceParticipantMenuKind(c.in), c.kind) << c.what;

    auto muted = person("2", "Bob");
    muted.muted = true;
    EXPECT_EQ(callRoomPersonItemKeys(muted),
              (std::vector<QString>{QStringLiteral("call-room-person:host"),
                                    QStringLiteral("call-room-person:remove")}));
    auto live = person("2", "Bob", true);
    live.videoOn = true;
    EXPECT_EQ(callRoomPersonItemKeys(live).size(), 5u);
}

TEST(SidebarParticipantOrder, StreamersFirstThenNameIgnoringCaseThenId) {
    const auto sorted = sortParticipantsForDisplay(
        {person("5", "zed"), person("4", "Bob"), person("3", "bob"), person("9", "yan", true)});
    std::vector<QString> ids;
    for (const auto& p : sorted) ids.push_back(p.userId);
    EXPECT_EQ(ids, (std::vector<QString>{QStringLiteral("9"), QStringLiteral("3"), QStringLiteral("4"),
                                         QStringLiteral("5")}));
}

TEST(MemberLookupGate, BacksOffPerIdAndRunsOneLookupPerServer) {
    MemberLookupGate gate;
    const QString s = QStringLiteral("s1");
    const QStringList missing{QStringLiteral("7"), QStringLiteral("8")};
    EXPECT_EQ(gate.begin(s, missing, 0), missing);
    EXPECT_TRUE(gate.begin(s, missing, 10).isEmpty()) << "one lookup per server at a time";
    EXPECT_EQ(gate.begin(QStringLiteral("s2"), missing, 10), missing) << "another server is apart";
    // The lookup brought 8 only: 7 waits 2 s, then 4 s after the next miss.
    gate.end(s, missing, {QStringLiteral("7")}, 100);
    EXPECT_TRUE(gate.begin(s, {QStringLiteral("7")}, 1000).isEmpty());
    EXPECT_EQ(gate.begin(s, {QStringLiteral("7")}, 2100), QStringList{QStringLiteral("7")});
    gate.end(s, {QStringLiteral("7")}, {QStringLiteral("7")}, 2100);
    EXPECT_TRUE(gate.begin(s, {QStringLiteral("7")}, 2100 + 3999).isEmpty());
    EXPECT_EQ(gate.begin(s, {QStringLiteral("7")}, 2100 + 4000), QStringList{QStringLiteral("7")});
}

TEST_F(DmCall, SidebarRowsShowThePeopleOfTheChannelAndFailedLookupsAreNotRepeated) {
    // The open server knows none of the people: every rebuild would ask for them.
    contracts::ServerDetailPayload detail;
    detail.id = QStringLiteral("s1");
    detail.name = QStringLiteral("Server");
    container->read(servers::serversControllerProvider.notifier())
        .setState(servers::ServersState{.openServer = test::openServerParts(*container, detail)});
    fake->refuse(QStringLiteral("server:member-lookup"), QStringLiteral("busy"), {.times = 0});
    auto* list = new VoiceChannelParticipants(QStringLiteral("c1"), std::nullopt, 0, window.get());
    list->setGeometry(0, 0, 240, 200);
    list->show();
    settle();
    EXPECT_EQ(list->sizeHint().height(), 0) << "an empty channel takes no room";

    editVoice([&](voice::VoiceUiState& s) {
        s.presence.byChannel =
            voice::RosterMap().with(QStringLiteral("c1"), {person("7", "zed"), person("8", "amy")});
        s.presence.speakingUserIds = {QStringLiteral("8")};
    });
    ASSERT_TRUE(shown(QStringLiteral("voice-row:7")));
    ASSERT_TRUE(shown(QStringLiteral("voice-row:8")));
    EXPECT_LT(find(QStringLiteral("voice-row:8"))->y(), find(QStringLiteral("voice-row:7"))->y());
    EXPECT_TRUE(find(QStringLiteral("voice-speaking:8")));
    settle();
    ASSERT_TRUE(test::spinUntil([&] { return sent("server:member-lookup").size() == 1; }));
    // Rebuilds while the lookup failed: no new lookup until the back-off has passed.
    for (int i = 0; i < 5; ++i) {
        editVoice([&](voice::VoiceUiState& s) {
            s.presence.speakingUserIds = i % 2 ? voice::IdSet{} : voice::IdSet{QStringLiteral("7")};
        });
        settle();
    }
    EXPECT_EQ(sent("server:member-lookup").size(), 1u);
    clock.advance(2500ms);
    editVoice([&](voice::VoiceUiState& s) { s.presence.speakingUserIds = {}; });
    settle();
    EXPECT_TRUE(test::spinUntil([&] { return sent("server:member-lookup").size() == 2; }));

    // Deafened: nobody shows as speaking.
    editVoice([&](voice::VoiceUiState& s) {
        s.deafened = true;
        s.presence.speakingUserIds = {QStringLiteral("8")};
    });
    EXPECT_FALSE(find(QStringLiteral("voice-speaking:8")));
}

// An idle member carries the AFK chip and a guest member the guest chip; the others neither.
TEST_F(DmCall, SidebarRowsMarkAwayAndGuestMembers) {
    Json detail{
        {"id", "s1"},
        {"name", "Server"},
        {"ownerId", "o"},
        {"members",
         Json::array(
             {Json{{"id", "7"},
                   {"username", "zed"},
                   {"displayName", "Zed"},
                   {"status", "idle"},
                   {"guest", true}},
              Json{{"id", "8"}, {"username", "amy"}, {"displayName", "Amy"}, {"status", "online"}}})}};
    container->read(servers::serversControllerProvider.notifier())
        .setState(servers::ServersState{.openServer = test::openServerParts(
                                            *container, contracts::ServerDetailPayload::fromJson(detail))});
    auto* list = new VoiceChannelParticipants(QStringLiteral("c1"), std::nullopt, 0, window.get());
    list->setGeometry(0, 0, 240, 200);
    list->show();
    editVoice([&](voice::VoiceUiState& s) {
        s.presence.byChannel =
            voice::RosterMap().with(QStringLiteral("c1"), {person("7", "zed"), person("8", "amy")});
    });
    ASSERT_TRUE(shown(QStringLiteral("voice-row:7")));
    EXPECT_TRUE(shown(QStringLiteral("chip-afk:7")));
    EXPECT_TRUE(shown(QStringLiteral("chip-guest:7")));
    EXPECT_FALSE(find(QStringLiteral("chip-afk:8")));
    EXPECT_FALSE(find(QStringLiteral("chip-guest:8")));
    // The rows stand 28 in from the list's edge.
    EXPECT_EQ(find(QStringLiteral("voice-row:8"))->mapTo(list, QPoint(0, 0)).x(), 28);
}

// The owner of a temporary room wears the crown in the sidebar's rows, nobody else.
TEST_F(DmCall, TheSidebarCrownsTheOwnerOfATemporaryRoom) {
    Json detail{{"id", "s1"},
                {"name", "Server"},
                {"ownerId", "o"},
                {"channels", Json::array({Json{{"id", "c1"},
                                               {"serverId", "s1"},
                                               {"name", "Room"},
                                               {"type", "voice"},
                                               {"position", 0},
                                               {"isPrivate", false},
                                               {"room", Json{{"entryId", "c0"}, {"ownerId", "8"}}}}})},
                {"members", Json::array({Json{{"id", "7"}, {"username", "zed"}, {"displayName", "Zed"}},
                                         Json{{"id", "8"}, {"username", "amy"}, {"displayName", "Amy"}}})}};
    container->read(servers::serversControllerProvider.notifier())
        .setState(servers::ServersState{.openServer = test::openServerParts(
                                            *container, contracts::ServerDetailPayload::fromJson(detail))});
    auto* list = new VoiceChannelParticipants(QStringLiteral("c1"), std::nullopt, 0, window.get());
    list->setGeometry(0, 0, 240, 200);
    list->show();
    editVoice([&](voice::VoiceUiState& s) {
        s.presence.byChannel =
            voice::RosterMap().with(QStringLiteral("c1"), {person("7", "zed"), person("8", "amy")});
    });
    ASSERT_TRUE(shown(QStringLiteral("voice-row:8")));
    EXPECT_TRUE(shown(QStringLiteral("voice-crown:8")));
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty())
        window.get()->grab().save(dir + QStringLiteral("/review_sidebar_crown.png"));
    EXPECT_FALSE(find(QStringLiteral("voice-crown:7")));
}

TEST_F(DmCall, TheHoverPreviewOpensAfterItsDelayAndStaysWhileThePointerMovesIntoIt) {
    auto* list = new VoiceChannelParticipants(QStringLiteral("c1"), std::nullopt, 0, window.get());
    list->setGeometry(0, 0, 240, 200);
    list->show();
    editVoice([&](voice::VoiceUiState& s) {
        s.presence.byChannel = voice::RosterMap().with(QStringLiteral("c1"), {person("7", "zed", true)});
    });
    ASSERT_TRUE(shown(QStringLiteral("voice-row:7")));
    const auto streamer = person("7", "zed", true);
    list->scheduleOpen(streamer);
    clock.advance(149ms);
    settle();
    EXPECT_FALSE(list->previewUserId());
    clock.advance(1ms);
    settle();
    ASSERT_EQ(list->previewUserId(), QStringLiteral("7"));
    EXPECT_TRUE(shown(QStringLiteral("stream-preview:7")));
    // The viewer is not in the channel: a still frame and the hint to join, and no preview subscription.
    EXPECT_TRUE(shown(QStringLiteral("stream-preview-still")));
    EXPECT_TRUE(shown(QStringLiteral("stream-preview-join-hint")));
    EXPECT_TRUE(shown(QStringLiteral("stream-preview-open")));
    EXPECT_TRUE(container->read(voice::voiceControllerProvider).previewUserIds.isEmpty());
    // Out of the row and into the preview within 120 ms: it stays.
    list->scheduleClose();
    clock.advance(100ms);
    list->cancelClose();
    clock.advance(100ms);
    settle();
    EXPECT_EQ(list->previewUserId(), QStringLiteral("7"));
    list->scheduleClose();
    clock.advance(120ms);
    settle();
    EXPECT_FALSE(list->previewUserId());
}

// In the channel the preview shows the stream live until the stream is watched here: then it holds no
// second copy and says so.
TEST_F(DmCall, TheHoverPreviewDropsItsPictureOnceTheStreamIsWatched) {
    auto* list = new VoiceChannelParticipants(QStringLiteral("c1"), std::nullopt, 0, window.get());
    list->setGeometry(0, 0, 240, 200);
    list->show();
    editVoice([&](voice::VoiceUiState& s) {
        s.presence.byChannel =
            voice::RosterMap().with(QStringLiteral("c1"), {person("7", "zed", true), person("1", "me")});
        s.active =
            voice::ActiveVoiceChannel{QStringLiteral("c1"), QStringLiteral("Hangout"), QStringLiteral("s1")};
        s.phase = voice::VoiceSessionPhase::joined;
    });
    ASSERT_TRUE(shown(QStringLiteral("voice-row:7")));
    list->scheduleOpen(person("7", "zed", true));
    clock.advance(150ms);
    settle();
    auto* frame = find(QStringLiteral("stream-preview-frame"));
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->findChild<QWidget*>(QStringLiteral("stream-preview-video")))
        << "a live preview while nobody watches it here";
    editVoice([&](voice::VoiceUiState& s) { s.presence.watchedStreamUserIds = {QStringLiteral("7")}; });
    settle();
    ASSERT_TRUE(find(QStringLiteral("stream-preview-frame")));
    EXPECT_FALSE(frame->findChild<QWidget*>(QStringLiteral("stream-preview-video")))
        << "the stream is watched here: no second copy";
}

// The live pill of a streaming person: in the channel it watches and focuses the stream and opens the
// channel; from another channel it first asks to switch, and a declined switch changes nothing.
TEST_F(DmCall, TheSidebarsLivePillWatchesTheStreamAfterJoiningItsChannel) {
    auto* list = new VoiceChannelParticipants(QStringLiteral("c1"), std::nullopt, 0, window.get());
    list->setGeometry(0, 0, 240, 200);
    list->show();
    editVoice([&](voice::VoiceUiState& s) {
        s.presence.byChannel = voice::RosterMap()
                                   .with(QStringLiteral("c1"), {person("7", "zed", true)})
                                   .with(QStringLiteral("c9"), {person("1", "me")});
        s.active = voice::ActiveVoiceChannel{QStringLiteral("c9"), QStringLiteral("Elsewhere"),
                                             QStringLiteral("s1")};
        s.phase = voice::VoiceSessionPhase::joined;
    });
    ASSERT_TRUE(shown(QStringLiteral("voice-live-7")));
    find<ui::ChromeButton>(QStringLiteral("voice-live-7"))->activate();
    settle();
    ASSERT_TRUE(test::spinUntil([&] { return shown(QStringLiteral("voice-switch-cancel")); }));
    find<ui::AppButton>(QStringLiteral("voice-switch-cancel"))->activate();
    settle();
    EXPECT_FALSE(ui().presence.watchedStreamUserIds.contains(QStringLiteral("7")));
    EXPECT_NE(ui().focusedStreamUserId, QStringLiteral("7"));

    // In the channel (its server open): watched, focused, and the channel opens.
    {
        auto& view = container->read(view::viewControllerProvider.notifier());
        view::ViewState v = view.state();
        v.view = view::AppView::server;
        v.serverId = QStringLiteral("s1");
        view.setState(std::move(v));
    }
    // The roster comes from the engine's presence, as on a call: watching re-reads it from there.
    container->read(voice::voiceEngineProvider.notifier())
        .presence()
        .replaceChannel(QStringLiteral("c1"), {person("7", "zed", true), person("1", "me")});
    editVoice([&](voice::VoiceUiState& s) {
        s.active =
            voice::ActiveVoiceChannel{QStringLiteral("c1"), QStringLiteral("Hangout"), QStringLiteral("s1")};
    });
    ASSERT_TRUE(shown(QStringLiteral("voice-live-7")));
    find<ui::ChromeButton>(QStringLiteral("voice-live-7"))->activate();
    settle();
    EXPECT_TRUE(ui().presence.watchedStreamUserIds.contains(QStringLiteral("7")));
    EXPECT_EQ(ui().focusedStreamUserId, QStringLiteral("7"));
    EXPECT_EQ(container->read(view::viewControllerProvider).channelId, QStringLiteral("c1"));
}

// Pictures for review of the direct-call stage (ringing, in a call) and the incoming call, saved when
// TALEMO_REVIEW_DIR is set (run under Xvfb by the dmcall.review entry).
class DmCallReview : public DmCall {};

TEST_F(DmCallReview, StageAndIncomingCall) {
    const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
    window->resize(1000, 700);
    contracts::UserPayload bob;
    bob.id = QStringLiteral("2");
    bob.username = QStringLiteral("Bob");
    auto* stage = new DmCallStage(QStringLiteral("dm-bob"), bob, false, window.get());
    stage->setGeometry(0, 0, 1000, 420);
    stage->show();
    const auto self = person("1", "anna");
    editVoice([&](voice::VoiceUiState& s) {
        s.active = voice::ActiveVoiceChannel{.id = QStringLiteral("dm-bob"),
                                             .name = QStringLiteral("Bob"),
                                             .kind = voice::VoiceSurfaceKind::call};
        s.presence.byChannel = voice::RosterMap().with(QStringLiteral("dm-bob"), {self});
        s.outgoingRing = voice::OutgoingRingState::ringing;
    });
    ASSERT_TRUE(shown(QStringLiteral("call-stage-ring-status")));
    if (!dir.isEmpty()) window->grab().save(dir + QStringLiteral("/dm_call_stage_ringing.png"));
    auto bobIn = person("2", "Bob");
    bobIn.muted = true;
    editVoice([&](voice::VoiceUiState& s) {
        s.outgoingRing.reset();
        s.presence.byChannel = voice::RosterMap().with(QStringLiteral("dm-bob"), {self, bobIn});
        s.presence.speakingUserIds = {QStringLiteral("1")};
    });
    ASSERT_TRUE(shown(QStringLiteral("call-stage-deafen")));
    if (!dir.isEmpty()) window->grab().save(dir + QStringLiteral("/dm_call_stage_connected.png"));
    delete stage;
    editVoice([&](voice::VoiceUiState& s) {
        s = {};
        s.deafened = false;
    });

    auto* overlay = new IncomingCallOverlay(*container, window.get());
    overlay->setGeometry(window->rect());
    ring();
    tap(QStringLiteral("call-reply-toggle"));
    ASSERT_TRUE(shown(QStringLiteral("call-reply-template-0")));
    if (!dir.isEmpty()) window->grab().save(dir + QStringLiteral("/dm_call_incoming.png"));
}

// The two strips over the messages: the own call collapsed (Bob speaking), and a call going on without the
// user (three of four avatars).
TEST_F(DmCallReview, Strips) {
    const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
    window->resize(1000, 200);
    inBobsCall({person("1", "anna"), person("2", "Bob")});
    editVoice([&](voice::VoiceUiState& s) { s.presence.speakingUserIds = {QStringLiteral("2")}; });
    container->read(voice::dmCallUiProvider.notifier()).toggleCollapsed();
    auto* stage = bobStage(1000, 40);
    settle();
    ASSERT_TRUE(shown(QStringLiteral("call-stage-collapsed")));
    if (!dir.isEmpty()) window->grab().save(dir + QStringLiteral("/dm_call_strip_collapsed.png"));
    delete stage;
    editVoice([&](voice::VoiceUiState& s) { s = {}; });
    bobStage(1000, 40);
    for (int i = 2; i < 6; ++i)
        fake->push(QStringLiteral("call:joined"),
                   {{"conversationId", "dm-bob"},
                    {"participant", callParticipant(QString::number(i).toLatin1().constData(), "p")}});
    settle();
    ASSERT_TRUE(shown(QStringLiteral("call-stage-ongoing")));
    if (!dir.isEmpty()) window->grab().save(dir + QStringLiteral("/dm_call_strip_ongoing.png"));
}

TEST_F(DmCallReview, PhoneRingAndReplies) {
    const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
    window->resize(390, 800);
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    new IncomingCallOverlay(*container, window.get());
    find(QStringLiteral("IncomingCallOverlay"))->setGeometry(window->rect());
    ring("0000", true);
    ASSERT_TRUE(shown(QStringLiteral("call-incoming-phone")));
    if (!dir.isEmpty()) window->grab().save(dir + QStringLiteral("/dm_call_incoming_phone.png"));
    tap(QStringLiteral("call-reply-toggle"));
    ASSERT_TRUE(shown(QStringLiteral("call-reply-template-0")));
    if (!dir.isEmpty()) window->grab().save(dir + QStringLiteral("/dm_call_incoming_phone_replies.png"));
}

TEST_F(DmCallReview, PhoneStage) {
    const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
    window->resize(390, 700);
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    bobStage(390, 360);
    auto bobIn = person("2", "Bob");
    bobIn.muted = true;
    inBobsCall({person("1", "anna"), bobIn});
    editVoice([&](voice::VoiceUiState& s) { s.presence.speakingUserIds = {QStringLiteral("1")}; });
    ASSERT_TRUE(shown(QStringLiteral("call-stage-pill")));
    if (!dir.isEmpty()) window->grab().save(dir + QStringLiteral("/dm_call_stage_phone.png"));
}

// A room entry the server refuses: none comes back, the user stays where they were, and the toast tells
// the rate limit apart from any other refusal.
TEST_F(DmCall, ARefusedRoomTellsWhyInAToast) {
    contracts::ChannelPayload entry = contracts::ChannelPayload::fromJson({{"id", "237"},
                                                                           {"name", "Rooms"},
                                                                           {"type", "voice"},
                                                                           {"isPrivate", false},
                                                                           {"position", 8},
                                                                           {"createsRooms", true}});
    const i18n::Translator tr = container->read(i18n::translatorProvider);
    struct Case {
        const char* error;
        const char* text;
    };
    for (const Case& c :
         {Case{"Rooms too often", "voice.room.tooOften"}, Case{"Forbidden", "voice.room.failed"}}) {
        fake->refuse(QStringLiteral("voice:room:create"), QString::fromLatin1(c.error));
        std::optional<std::optional<QString>> result;
        auto run = [](QPointer<QWidget> from, contracts::ChannelPayload entry,
                      std::optional<std::optional<QString>>* out) -> QCoro::Task<> {
            auto join = calls::requestJoinRoom(from, entry);
            *out = co_await std::move(join);
        };
        state::spawn(run(QPointer<QWidget>(window.get()), entry, &result));
        ASSERT_TRUE(test::spinUntil([&] { return result.has_value(); }));
        EXPECT_FALSE(*result) << c.error;
        EXPECT_FALSE(ui().active);
        ASSERT_FALSE(fake->payloads(QStringLiteral("voice:room:create")).empty());
        EXPECT_EQ(fake->payloads(QStringLiteral("voice:room:create")).back().at("entryId"), "237");
        const auto toast = container->read(ui::statusToastsProvider).toast;
        ASSERT_TRUE(toast) << c.error;
        EXPECT_EQ(toast->message, tr.t(QString::fromLatin1(c.text)));
    }
}

// On the phone a call started from the chat opens the call's full page once it is the active call.
TEST_F(DmCall, OnThePhoneAStartedCallOpensTheCallPage) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    registerDmCallScreens();
    fake->reply(QStringLiteral("call:start"),
                {{"token", "t"},
                 {"url", "ws://media"},
                 {"roomName", "call-dm-bob"},
                 {"participants", Json::array({callParticipant("1", "anna"), callParticipant("2", "Bob")})}});
    test::runTask(calls::requestStartDmCall(QPointer<QWidget>(window.get()), QStringLiteral("dm-bob"),
                                            QStringLiteral("Bob"), false));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return shown(QStringLiteral("call-screen:dm-bob"));
    }));
    EXPECT_TRUE(ui().active);
}
