#include "features/calls/share/screen_share_settings_popover.h"

#include "features/calls/share/screen_share_settings_sheet.h"

#include <QTest>
#include <coroutine>

#include "call_streams_fixture.h"
#include "core/i18n/i18n_providers.h"
#include "core/platform/window_state.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/calls/common/guest_registration.h"
#include "features/calls/share/screen_share_picker.h"
#include "features/voice/video/share_providers.h"
#include "review_support.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/layers.h"

namespace talemo::calls {
namespace {

using voice::ScreenSharePreset;

// A reconfiguration that runs until the test lets it finish.
struct Gate {
    std::vector<std::coroutine_handle<>> waiting;
    bool open = false;
    auto wait() {
        struct Awaiter {
            Gate* gate;
            bool await_ready() const noexcept { return gate->open; }
            void await_suspend(std::coroutine_handle<> h) { gate->waiting.push_back(h); }
            void await_resume() const noexcept {}
        };
        return Awaiter{this};
    }
    void release() {
        open = true;
        auto handles = std::move(waiting);
        for (auto h : handles) h.resume();
    }
};

class SharePopoverTest : public testing::CallStreamsTest {
protected:
    std::vector<state::Override> extraOverrides() override {
        return {
            screenShareCappedProvider.overrideWith([this](state::Ref&) { return capped; }),
            voice::screenShareAudioSupportProvider.overrideWith([this](state::Ref&) { return audio; }),
            accounts::selfUserIdProvider.overrideWith(
                [](state::Ref&) { return std::optional<QString>(QStringLiteral("me")); }),
            screenShareReconfigureProvider.overrideWithValue(
                ScreenShareReconfigure([this](int fps, ScreenSharePreset preset) -> QCoro::Task<> {
                    asked.emplace_back(fps, preset);
                    return [](Gate* g) -> QCoro::Task<> {
                        auto wait = g->wait();
                        co_await wait;
                    }(&gate);
                })),
            screenShareActiveSourceProvider.overrideWithValue(ScreenShareActiveSource(
                [this]() -> std::optional<voice::ScreenShareSource> { return activeSource; })),
        };
    }
    void SetUp() override {
        CallStreamsTest::SetUp();
        trigger = new ui::ChromeButton(window.get());
        trigger->setObjectName(QStringLiteral("share-trigger"));
        trigger->setGeometry(300, 600, 48, 44);
        trigger->setOnTap([this] { toggleScreenSharePopover(trigger); });
        trigger->show();
    }
    void TearDown() override {
        gate.release();
        CallStreamsTest::TearDown();
    }
    voice::VoiceController& voiceCtl() { return container->read(voice::voiceControllerProvider.notifier()); }
    void putShare(voice::ScreenShareState share, std::optional<QString> poppedOut = std::nullopt) {
        voice::VoiceUiState s;
        s.screenShare = std::move(share);
        s.poppedOutStreamUserId = std::move(poppedOut);
        static_cast<testing::StillVoice&>(voiceCtl()).put(s);
        settle();
    }
    static voice::ScreenShareState live1080at30(bool audioTrack = true) {
        voice::ScreenShareState s;
        s.live = true;
        s.channelId = QStringLiteral("c1");
        s.title = QStringLiteral("notes.txt — Editor");
        s.audioAvailable = audioTrack;
        s.preset = QStringLiteral("1080p");
        s.fps = 30;
        return s;
    }
    void open() {
        QTest::mouseClick(trigger, Qt::LeftButton);
        settle();
    }
    bool ticked(const QString& key) const {
        auto* row = find(key);
        return row && row->findChild<QWidget*>(QStringLiteral("screen-share-popover-check"));
    }
    void press(const QString& key) {
        auto* row = find<ui::ChromeButton>(key);
        ASSERT_TRUE(row) << key.toStdString();
        row->activate();
        settle();
    }

    bool capped = false;
    voice::ScreenShareAudioSupport audio = voice::ScreenShareAudioSupport::no;
    std::vector<std::pair<int, ScreenSharePreset>> asked;
    Gate gate;
    std::optional<voice::ScreenShareSource> activeSource;
    ui::ChromeButton* trigger = nullptr;
};

TEST_F(SharePopoverTest, BeforeGoingLiveAChoiceIsOnlyStoredAndThePopoverStaysOpen) {
    settings().setScreenShareQuality(QStringLiteral("1080p"));
    settings().setScreenShareFps(30);
    open();
    ASSERT_TRUE(find(QStringLiteral("screen-share-popover")));
    EXPECT_FALSE(find(QStringLiteral("screen-share-popover-head")));
    EXPECT_TRUE(ticked(QStringLiteral("screen-share-popover-quality:1080p")));
    EXPECT_TRUE(ticked(QStringLiteral("screen-share-popover-fps:30")));
    EXPECT_TRUE(find(QStringLiteral("screen-share-popover-go-live")));
    // Without audio support the sound row is inert and says why.
    EXPECT_FALSE(find<ui::ChromeButton>(QStringLiteral("screen-share-popover-audio"))->enabledForTap());
    EXPECT_TRUE(find(QStringLiteral("screen-share-popover-audio-unavailable")));

    press(QStringLiteral("screen-share-popover-quality:1440p"));
    EXPECT_EQ(settings().state().screenShareQuality, "1440p");
    EXPECT_EQ(settings().state().screenShareFps, 30);
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(find(QStringLiteral("screen-share-popover")));
    EXPECT_TRUE(ticked(QStringLiteral("screen-share-popover-quality:1440p")));
}

TEST_F(SharePopoverTest, ALiveShareIsReconfiguredAndASecondPressWhileItRunsIsIgnored) {
    putShare(live1080at30());
    open();
    ASSERT_TRUE(find(QStringLiteral("screen-share-popover-head")));
    EXPECT_TRUE(find(QStringLiteral("screen-share-popover-monitor")));  // no snapshot yet
    press(QStringLiteral("screen-share-popover-fps:60"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_pair(60, ScreenSharePreset::p1080));
    EXPECT_EQ(settings().state().screenShareQuality, "1080p");
    EXPECT_EQ(settings().state().screenShareFps, 60);
    // Still running: another row does nothing, and nothing is stored.
    press(QStringLiteral("screen-share-popover-quality:720p"));
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(settings().state().screenShareQuality, "1080p");
    gate.release();
    settle();
    gate.open = false;
    press(QStringLiteral("screen-share-popover-quality:720p"));
    EXPECT_EQ(asked.size(), 2u);
}

// People speaking change the voice state many times a second: the open card's rows stay the same rows, so
// a press whose release comes after such a change still lands.
TEST_F(SharePopoverTest, SpeakingChangesLeaveTheOpenCardsRowsAlone) {
    putShare(live1080at30());
    open();
    QPointer<QWidget> row = find(QStringLiteral("screen-share-popover-fps:60"));
    ASSERT_TRUE(row);
    voice::VoiceUiState s = container->read(voice::voiceControllerProvider);
    s.presence.speakingUserIds = {QStringLiteral("u2")};
    static_cast<testing::StillVoice&>(voiceCtl()).put(s);
    settle();
    EXPECT_TRUE(row) << "the row was made again";
    EXPECT_EQ(find(QStringLiteral("screen-share-popover-fps:60")), row.data());
}

TEST_F(SharePopoverTest, AGuestInACallRoomSeesTheCapAndStores720pAt15) {
    capped = true;
    settings().setScreenShareQuality(QStringLiteral("1080p"));
    settings().setScreenShareFps(30);
    open();
    EXPECT_TRUE(ticked(QStringLiteral("screen-share-popover-quality:720p")));
    EXPECT_TRUE(ticked(QStringLiteral("screen-share-popover-fps:15")));
    auto* locked = find<ui::ChromeButton>(QStringLiteral("screen-share-popover-locked:1080p"));
    ASSERT_TRUE(locked);
    EXPECT_FALSE(locked->enabledForTap());
    EXPECT_TRUE(find(QStringLiteral("screen-share-popover-locked:60")));
    EXPECT_TRUE(find(QStringLiteral("screen-share-popover-guest-limit")));
    press(QStringLiteral("screen-share-popover-quality:720p"));
    EXPECT_EQ(settings().state().screenShareQuality, "720p");
    EXPECT_EQ(settings().state().screenShareFps, 15);
}

// Below the limit the plate offers the guest's registration: a press on its link closes the card and opens
// the registration over the window.
TEST_F(SharePopoverTest, TheGuestPlatesLinkOpensTheRegistration) {
    capped = true;
    open();
    auto* link = find<ui::ChromeButton>(QStringLiteral("screen-share-popover-guest-register"));
    ASSERT_TRUE(link && link->isVisible());
    auto* label = link->findChild<ui::TextBox*>();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), container->read(i18n::translatorProvider).t("guest.register"));
    if (const QString dir = test::openReviewDir(); !dir.isEmpty())
        test::writeReviewPicture(window->grab(), dir, QStringLiteral("screen-share-popover-guest-plate"));
    QPointer<QWidget> openedOver;
    calls::guestRegistrationOpener.set([&](QWidget* context) { openedOver = context; });
    const QPoint at = link->mapTo(window.get(), link->rect().center());
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, at);
    settle();
    calls::guestRegistrationOpener.reset();
    EXPECT_EQ(openedOver.data(), window.get()) << "the registration opens over the window";
    EXPECT_FALSE(find(QStringLiteral("screen-share-popover-guest-limit"))) << "the card closed";
}

TEST_F(SharePopoverTest, ALiveShareWithoutItsSoundTrackOffersNoSoundAndAPoppedOutStreamNoPopOut) {
    audio = voice::ScreenShareAudioSupport::yes;
    putShare(live1080at30(false), QStringLiteral("me"));
    open();
    auto* sw = find<ui::ClassicSwitch>(QStringLiteral("screen-share-popover-audio-switch"));
    ASSERT_TRUE(sw);
    EXPECT_FALSE(sw->value());
    EXPECT_FALSE(find<ui::ChromeButton>(QStringLiteral("screen-share-popover-audio"))->enabledForTap());
    EXPECT_TRUE(find(QStringLiteral("screen-share-popover-audio-unavailable")));
    EXPECT_FALSE(find<ui::ChromeButton>(QStringLiteral("screen-share-popover-popout"))->enabledForTap());
    EXPECT_TRUE(find<ui::ChromeButton>(QStringLiteral("screen-share-popover-stop"))->enabledForTap());
}

TEST_F(SharePopoverTest, TheTriggerHidesTheShownPopoverAndTheMenuFollowsTheShare) {
    open();
    ASSERT_TRUE(openScreenSharePopover(window.get()));
    // The share goes live while shown: the menu turns into its live form without closing.
    putShare(live1080at30());
    EXPECT_TRUE(find(QStringLiteral("screen-share-popover-head")));
    EXPECT_TRUE(find(QStringLiteral("screen-share-popover-stop")));
    // A press on the trigger lands on the popover's barrier: hidden, not reopened.
    const QPoint at = trigger->geometry().center();
    QWidget* top = window->childAt(at);
    ASSERT_TRUE(top);
    ASSERT_NE(top, trigger);
    QTest::mousePress(top, Qt::LeftButton, {}, top->mapFrom(window.get(), at));
    settle();
    EXPECT_FALSE(openScreenSharePopover(window.get()));
    EXPECT_FALSE(find(QStringLiteral("screen-share-popover")));
}

TEST(SharePopoverPlace, GrowsBelowWhenThereIsNoRoomAboveAndKeepsInsideTheOverlay) {
    const QSizeF overlay(1000, 700);
    const QSizeF card(272, 300);
    // Room above: it stands above, lined up with the trigger's left edge, 4 away.
    QPointF at = screenSharePopoverPosition(QRectF(300, 600, 48, 44), card, overlay, {});
    EXPECT_EQ(at, QPointF(300, 600 - 4 - 300));
    // Near the top: below the trigger instead.
    at = screenSharePopoverPosition(QRectF(300, 20, 48, 44), card, overlay, {});
    EXPECT_EQ(at, QPointF(300, 20 + 44 + 4));
    // Lined up with the right edge, kept 8 inside the overlay.
    at = screenSharePopoverPosition(QRectF(950, 600, 48, 44), card, overlay,
                                    {ui::AnchoredAlign::start, ui::MenuGrow::above});
    EXPECT_EQ(at.x(), 1000 - 8 - 272);
}

TEST(ShareLiveLine, NamesTheQualityAndTheWatchersWhenThereAreAny) {
    const i18n::Translator tr(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
    EXPECT_EQ(screenShareLiveLine(tr, 30, ScreenSharePreset::p1080, 3), "Live · 1080p 30 · 3 watching");
    EXPECT_EQ(screenShareLiveLine(tr, 60, ScreenSharePreset::p1440, 0), "Live · 1440p 60");
}

// ---- the phone shell

TEST_F(SharePopoverTest, OnThePhoneALiveShareOpensTheSheetWhichChangesOnlyTheRunningShare) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    settings().setScreenShareQuality(QStringLiteral("1080p"));
    settings().setScreenShareFps(30);
    putShare(live1080at30());
    activeSource = voice::ScreenShareSource{QStringLiteral("window:7"), QStringLiteral("window"),
                                            QStringLiteral("notes.txt — Editor"),
                                            voice::buildScreenShareQuality(ScreenSharePreset::p1080, 30)};
    open();
    EXPECT_FALSE(openScreenSharePopover(window.get()));
    ASSERT_TRUE(ui::envOf(window.get()).layers().find(QStringLiteral("stream-settings-sheet")));
    press(QStringLiteral("stream-sheet-quality:720p"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_pair(30, ScreenSharePreset::p720));
    // While it runs both groups are inert.
    EXPECT_FALSE(find<ui::ChromeButton>(QStringLiteral("stream-sheet-fps:60"))->enabledForTap());
    gate.release();
    settle();
    activeSource->quality = voice::buildScreenShareQuality(ScreenSharePreset::p720, 30);
    putShare(live1080at30().withAudioSent(true));  // the share's state moves on
    press(QStringLiteral("stream-sheet-fps:60"));
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1], std::make_pair(60, ScreenSharePreset::p720));
    // The sheet stores nothing.
    EXPECT_EQ(settings().state().screenShareQuality, "1080p");
    EXPECT_EQ(settings().state().screenShareFps, 30);
}

TEST_F(SharePopoverTest, OnThePhoneTheSheetOfAnEndedShareHoldsOnlyTheStopButtonWhichCloses) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    putShare(live1080at30(false));
    activeSource = std::nullopt;
    open();
    ASSERT_TRUE(ui::envOf(window.get()).layers().find(QStringLiteral("stream-settings-sheet")));
    EXPECT_FALSE(find(QStringLiteral("stream-sheet-audio")));
    auto* stop = find(QStringLiteral("stream-sheet-stop"));
    ASSERT_TRUE(stop);
    QTest::mouseClick(stop, Qt::LeftButton);
    settle();
    EXPECT_FALSE(ui::envOf(window.get()).layers().find(QStringLiteral("stream-settings-sheet")));
}

TEST_F(SharePopoverTest, OnThePhoneWithoutALiveShareTheTriggerOpensThePicker) {
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    open();
    EXPECT_FALSE(ui::envOf(window.get()).layers().find(QStringLiteral("stream-settings-sheet")));
    EXPECT_TRUE(find(QStringLiteral("screen-share-picker")));
}

TEST_F(SharePopoverTest, ReviewPicture) {
    const QString dir = test::openReviewDir();
    if (dir.isEmpty()) GTEST_SKIP() << "TALEMO_REVIEW_DIR is not set";
    ui::loadAppFonts();
    test::addReviewGround(window.get());
    trigger->raise();
    open();
    test::writeReviewPicture(window->grab(), dir, QStringLiteral("call-streams-share-popover"));
    openScreenSharePopover(window.get())->close();
    settle();
    audio = voice::ScreenShareAudioSupport::yes;
    putShare(live1080at30().withAudioSent(true));
    open();
    test::writeReviewPicture(window->grab(), dir, QStringLiteral("call-streams-share-popover-live"));
    openScreenSharePopover(window.get())->close();
    settle();
    platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
    activeSource = voice::ScreenShareSource{QStringLiteral("window:7"), QStringLiteral("window"),
                                            QStringLiteral("notes.txt — Editor"),
                                            voice::buildScreenShareQuality(ScreenSharePreset::p1080, 30)};
    open();
    test::writeReviewPicture(window->grab(), dir, QStringLiteral("call-streams-share-sheet-phone"));
}

}  // namespace
}  // namespace talemo::calls
