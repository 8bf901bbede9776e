// The note player on a scripted engine (positions, switching notes, listened marks, the speed), and the
// record controls of the composer and the note bubble offscreen, found by their keys; review pictures under
// Xvfb.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QTest>
#include <QThreadPool>

#include "core/i18n/i18n_data.h"
#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/clock_provider.h"
#include "core/state/microtask.h"
#include "core/state/named_pool.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/chat/list/rows/row_blocks.h"
#include "features/chat/voice_notes/gst_voice_capture.h"
#include "features/chat/voice_notes/latest_voice_note.h"
#include "features/chat/voice_notes/voice_note_views.h"
#include "features/chat/voice_notes/voice_notes_controller.h"
#include "features/composer/composer.h"
#include "features/composer/composer_field.h"
#include "features/composer/composer_voice.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/data/message_bucket.h"
#include "features/conversations/data/ui_message.h"
#include "features/conversations/outbox/outbox_records.h"
#include "features/conversations/outbox/outbox_uploads.h"
#include "features/preferences/settings_controller.h"
#include "features/preferences/settings_state.h"
#include "features/view/view_state.h"
#include "features/voice/devices/audio_device_service.h"
#include "manual_clock.h"
#include "review_support.h"
#include "run_task.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/indicators.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "voice_notes_fakes.h"

using namespace talemo;
using namespace talemo::voice_notes;
using namespace talemo::chat;
using namespace std::chrono_literals;

namespace {

class Online : public net::GatewayConnection {
public:
    net::GatewayConnectionState build() override {
        return {.connected = true, .wanted = true, .ready = true, .features = {}};
    }
};

std::shared_ptr<const conversations::UiMessage> voiceMessage(const char* id, const char* author,
                                                             std::optional<bool> listened) {
    auto m = std::make_shared<conversations::UiMessage>();
    m->id = QString::fromLatin1(id);
    m->conversationId = QStringLiteral("dm-1");
    m->authorId = QString::fromLatin1(author);
    m->editRare().listened = listened;
    return m;
}

contracts::VoiceNoteTrack trackOf(const char* id, std::shared_ptr<const conversations::UiMessage> m = nullptr,
                                  bool mine = false) {
    return {.id = QString::fromLatin1(id),
            .source = QStringLiteral("https://media.test/%1.m4a").arg(QString::fromLatin1(id)),
            .duration = 4000ms,
            .message = std::move(m),
            .mine = mine};
}

// A voice attachment at `url` of `millis` length.
contracts::AttachmentPayload voiceAttachment(const QString& id, const QString& url, std::int64_t millis) {
    contracts::AttachmentPayload a;
    a.id = id;
    a.url = url;
    a.voice = true;
    a.durationMs = millis;
    return a;
}

class VoiceNoteViewsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setKitClock(&clock);
        ui::setReducedMotion(true);
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            net::gatewayPortProvider.overrideWithValue(fake),
            state::clockProvider.overrideWithValue(&clock),
            net::gatewayConnectionProvider.overrideWith([] { return std::make_shared<Online>(); }),
            voiceNoteStorageProvider.overrideWith(
                [this](state::Ref&) -> std::shared_ptr<VoiceNoteStorage> { return storage; }),
            voiceCaptureFactoryProvider.overrideWith([this](state::Ref&) -> VoiceCaptureFactory {
                return [this] {
                    capture = std::make_shared<ScriptedCapture>(CaptureScript{});
                    return capture;
                };
            }),
            voiceNoteSenderProvider.overrideWith([this](state::Ref&) -> VoiceNoteSender {
                return [this](QString conv, conversations::OutboxVoice voice) -> QCoro::Task<> {
                    sent.emplace_back(conv, voice);
                    co_return;
                };
            }),
            voiceNoteVoiceLinkProvider.overrideWithValue(VoiceNoteVoiceLink{}),
            voiceNoteEngineFactoryProvider.overrideWith([this](state::Ref&) -> VoiceNoteEngineFactory {
                return [this] {
                    auto e = std::make_unique<ScriptedEngine>();
                    engine = e.get();
                    return std::unique_ptr<VoiceNoteEngine>(std::move(e));
                };
            }),
        });
        container->read(accounts::authControllerProvider.notifier())
            .setState({.user = accounts::AuthUser{"me"}});
        settle();
        window = std::make_unique<test::ReviewGround>();
        window->resize(700, 300);
        ui::installEnv(window.get()).setContainer(container.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        window.reset();
        settle();
        chat::rowBlockMakers.reset(chat::PlaceholderBlock::Kind::voiceNote);
        container->dispose();
        ui::setKitClock(nullptr);
        ui::setReducedMotion(false);
    }
    // The take's length is probed on a worker: what it hands back is taken in too.
    static void settle() {
        for (int i = 0; i < 4; ++i) {
            state::waitForWorkers();
            QCoreApplication::processEvents();
            state::drainMicrotasks();
        }
    }
    void wait(int millis) {
        for (int t = 0; t < millis; t += 50) {
            clock.advance(50ms);
            if (capture && capture->level) capture->level(0.6);
            settle();
        }
    }
    VoiceNotePlayer& player() { return container->read(voiceNotePlayerProvider.notifier()); }
    VoiceNotePlayerState playerState() { return container->read(voiceNotePlayerProvider); }
    template <class W = QWidget>
    W* find(const QString& key) const {
        return window->findChild<W*>(key);
    }
    QString textOf(const QString& key) const {
        auto* box = find<ui::TextBox>(key);
        return box ? box->text() : QStringLiteral("<missing %1>").arg(key);
    }
    composer::Composer* makeComposer(bool compact = false) {
        composer::ComposerParams p;
        p.compact = compact;
        p.title = QStringLiteral("Anna");
        p.conversationId = QStringLiteral("dm-1");
        p.allowVoiceNotes = true;
        p.isDm = true;
        auto* c = new composer::Composer(std::move(p), {}, window.get());
        c->setGeometry(0, 150, 700, 120);
        c->show();
        settle();
        return c;
    }

    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();
    std::shared_ptr<ScriptedCapture> capture;
    ScriptedEngine* engine = nullptr;
    std::vector<std::pair<QString, conversations::OutboxVoice>> sent;
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
};

}  // namespace

TEST_F(VoiceNoteViewsTest, PlayerRemembersWhereANoteWasLeftAndReportsOthersNotesOnce) {
    const auto other = voiceMessage("501", "anna", false);
    player().toggle(trackOf("501", other));
    settle();
    ASSERT_TRUE(engine);
    EXPECT_TRUE(engine->playing);
    EXPECT_EQ(playerState().trackId, std::optional<QString>(QStringLiteral("501")));
    // It plays on the output the audio settings resolve to.
    ASSERT_EQ(engine->outputs.size(), 1u);
    EXPECT_EQ(engine->outputs.back(), container->read(voice::audioDeviceServiceProvider).effectiveOutputId);
    engine->events.position(1200ms);
    EXPECT_EQ(playerState().position, 1200ms);
    // Another note moves the first aside; playing the first again resumes where it was left.
    player().toggle(trackOf("502", voiceMessage("502", "me", std::nullopt), true));
    settle();
    EXPECT_EQ(playerState().trackId, std::optional<QString>(QStringLiteral("502")));
    EXPECT_EQ(engine->opened.back().second, 0ms);
    player().toggle(trackOf("501", other));
    settle();
    EXPECT_EQ(engine->opened.back().second, 1200ms);
    // Only the other person's note is reported as listened, and only once.
    EXPECT_EQ(fake->payloads("message:listened").size(), 1u);
    // Seeking moves the shown position at once; a note that ends starts from zero the next time.
    player().seekFraction(trackOf("501", other), 0.5);
    EXPECT_EQ(playerState().position, 2000ms);
    engine->events.completed();
    EXPECT_FALSE(playerState().trackId);
    player().toggle(trackOf("501", other));
    EXPECT_EQ(engine->opened.back().second, 0ms);
    // The speed cycles 1 -> 1.5 -> 2 -> 1 and applies at once (once the settings are read).
    ASSERT_TRUE(
        test::spinUntil([&] { return container->read(preferences::settingsControllerProvider).hydrated; }));
    container->read(preferences::settingsControllerProvider.notifier()).setVoiceNoteSpeed(1.0);
    settle();
    player().cycleSpeed();
    settle();
    EXPECT_DOUBLE_EQ(engine->rate, 1.5);
    EXPECT_EQ(voiceNoteSpeedLabel(QStringLiteral("ru"), 1.5), QStringLiteral("1,5×"));
    EXPECT_EQ(voiceNoteSpeedLabel(QStringLiteral("en"), 2), QStringLiteral("2×"));
}

TEST_F(VoiceNoteViewsTest, RecordRowPreviewAndSendThroughTheComposer) {
    makeComposer();
    auto* mic = find(QStringLiteral("composer-mic"));
    ASSERT_TRUE(mic);
    ASSERT_TRUE(mic->isVisible());
    QTest::mousePress(mic, Qt::LeftButton, {}, QPoint(22, 22));
    settle();
    wait(300);
    auto* row = find(QStringLiteral("voice-rec-row"));
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isVisible());
    // The recording stands in the capsule's slot; the capsule in it is kept as it was, only out of sight.
    auto* slot = find(QStringLiteral("composer-capsule-slot"));
    auto* capsule = find(QStringLiteral("composer-capsule"));
    ASSERT_TRUE(slot && capsule);
    EXPECT_TRUE(slot->isAncestorOf(capsule));
    EXPECT_FALSE(slot->isVisible());
    EXPECT_FALSE(capsule->isHidden());
    EXPECT_FALSE(find(QStringLiteral("voice-rec-stop"))->isVisible());
    wait(2000);
    EXPECT_EQ(textOf(QStringLiteral("voice-rec-timer")), QStringLiteral("0:02"));
    // Off the button the strip gives way to the release-to-cancel hint.
    QTest::mouseMove(mic, QPoint(-80, 22));
    settle();
    EXPECT_TRUE(find(QStringLiteral("voice-rec-hint"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("voice-rec-wave"))->isVisible());
    QTest::mouseMove(mic, QPoint(22, 22));
    settle();
    EXPECT_FALSE(find(QStringLiteral("voice-rec-hint"))->isVisible());
    // Up into the lock: the stop button, the trash and the send button show.
    QTest::mouseMove(mic, QPoint(22, -70));
    settle();
    EXPECT_TRUE(find(QStringLiteral("voice-rec-stop"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("voice-rec-trash"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("voice-rec-send"))->isVisible());
    QTest::mouseRelease(mic, Qt::LeftButton, {}, QPoint(22, -70));
    settle();
    storage->probe = 2300ms;
    QTest::mouseClick(find(QStringLiteral("voice-rec-stop")), Qt::LeftButton);
    settle();
    EXPECT_TRUE(find(QStringLiteral("voice-rec-preview"))->isVisible());
    EXPECT_FALSE(row->isVisible());
    EXPECT_EQ(textOf(QStringLiteral("voice-rec-time")), QStringLiteral("0:00 / 0:02"));
    EXPECT_TRUE(find(QStringLiteral("voice-rec-trash"))->isVisible());
    if (const QString dir = test::openReviewDir(); !dir.isEmpty())
        test::writeReviewPicture(window->grab(), dir, QStringLiteral("voice_note_preview"));
    // Playing the preview, then sending: the playback stops first.
    QTest::mouseClick(find(QStringLiteral("voice-rec-play")), Qt::LeftButton);
    settle();
    ASSERT_TRUE(engine);
    EXPECT_TRUE(engine->playing);
    QTest::mouseClick(find(QStringLiteral("voice-rec-send")), Qt::LeftButton);
    settle();
    EXPECT_FALSE(engine->playing);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().second.durationMs, 2300);
    EXPECT_EQ(sent.front().second.waveform.size(), 64u);
    EXPECT_FALSE(find(QStringLiteral("voice-rec-preview"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("composer-mic"))->isVisible());
    EXPECT_TRUE(slot->isVisible() && capsule->isVisible()) << "the capsule is back in its place";
}

// In the compact row the record button stands outside the capsule on the right, 40 across, 8 away, and
// stays while there is text (the send button is inside the capsule).
TEST_F(VoiceNoteViewsTest, TheCompactRowsRecordButtonStandsBesideTheCapsule) {
    composer::Composer* c = makeComposer(true);
    auto* mic = find(QStringLiteral("composer-mic"));
    auto* capsule = find(QStringLiteral("composer-capsule"));
    ASSERT_TRUE(mic && capsule);
    EXPECT_TRUE(mic->isVisible());
    EXPECT_EQ(mic->size(), QSize(40, 40));
    EXPECT_FALSE(capsule->isAncestorOf(mic));
    const QRect capsuleBox(capsule->mapTo(window.get(), QPoint()), capsule->size());
    const QRect micBox(mic->mapTo(window.get(), QPoint()), mic->size());
    EXPECT_EQ(micBox.left() - capsuleBox.right() - 1, 8);
    QTest::keyClicks(c->field(), QStringLiteral("hi"));
    settle();
    EXPECT_TRUE(mic->isVisible());
    EXPECT_TRUE(find(QStringLiteral("composer-send"))->isVisible());
    // No draft stays behind for the next composer of this chat.
    c->field()->setValue(QString());
    settle();
    delete c;
    settle();
}

// A hold whose pointer is taken away (the window loses the pointer to another window) ends as a cancel:
// the take is discarded, nothing is sent, and the release that comes later does nothing.
TEST_F(VoiceNoteViewsTest, ACancelledHoldDiscardsTheTake) {
    makeComposer();
    auto* mic = find(QStringLiteral("composer-mic"));
    ASSERT_TRUE(mic);
    QTest::mousePress(mic, Qt::LeftButton, {}, QPoint(22, 22));
    settle();
    wait(300);
    ASSERT_EQ(container->read(voiceNotesControllerProvider).phase, VoiceRecordPhase::holding);
    ASSERT_TRUE(container->read(voiceNotesControllerProvider).confirmed);
    wait(2000);
    QEvent deactivate(QEvent::WindowDeactivate);
    QCoreApplication::sendEvent(mic, &deactivate);
    settle();
    EXPECT_EQ(container->read(voiceNotesControllerProvider).phase, VoiceRecordPhase::idle);
    QTest::mouseRelease(mic, Qt::LeftButton, {}, QPoint(22, 22));
    settle();
    EXPECT_EQ(container->read(voiceNotesControllerProvider).phase, VoiceRecordPhase::idle);
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(find(QStringLiteral("voice-rec-row"))->isVisible());
}

TEST_F(VoiceNoteViewsTest, AShortClickShowsTheHintAndKeepsNothing) {
    makeComposer();
    auto* mic = find(QStringLiteral("composer-mic"));
    QTest::mousePress(mic, Qt::LeftButton, {}, QPoint(22, 22));
    wait(100);
    QTest::mouseRelease(mic, Qt::LeftButton, {}, QPoint(22, 22));
    settle();
    EXPECT_TRUE(find(QStringLiteral("composer-mic-hint"))->isVisible());
    EXPECT_EQ(container->read(voiceNotesControllerProvider).phase, VoiceRecordPhase::idle);
    EXPECT_TRUE(storage->files.isEmpty());
    EXPECT_TRUE(sent.empty());
}

TEST_F(VoiceNoteViewsTest, BubbleShowsLengthUnheardDotAndPlays) {
    state::Lifetime life;
    installVoiceNoteViews(container.get(), life.token());
    contracts::AttachmentPayload a =
        voiceAttachment(QStringLiteral("att-1"), QStringLiteral("https://media.test/att-1.m4a"), 4000);
    a.waveform = QString::fromLatin1(QByteArray(64, char(200)).toBase64());
    const auto block = chat::makeRowBlock({.kind = chat::PlaceholderBlock::Kind::voiceNote,
                                           .key = QStringLiteral("voice-note:att-1"),
                                           .messageId = QStringLiteral("777"),
                                           .conversationId = QStringLiteral("dm-1"),
                                           .attachment = a});
    ASSERT_TRUE(block->view());
    QWidget* live = block->view()->createLive(window.get());
    block->view()->bindLive(live);
    live->move(20, 20);
    live->show();
    settle();
    EXPECT_TRUE(find(QStringLiteral("voice-note:777")));
    EXPECT_EQ(textOf(QStringLiteral("voice-note-length:777")), QStringLiteral("0:04"));
    EXPECT_FALSE(find(QStringLiteral("voice-note-speed:777"))->isVisible());
    QTest::mouseClick(find(QStringLiteral("voice-note-play:777")), Qt::LeftButton);
    settle();
    ASSERT_TRUE(engine);
    EXPECT_TRUE(engine->playing);
    engine->events.position(1000ms);
    settle();
    EXPECT_EQ(textOf(QStringLiteral("voice-note-length:777")), QStringLiteral("0:01 / 0:04"));
    EXPECT_TRUE(find(QStringLiteral("voice-note-speed:777"))->isVisible());
    auto* wave = dynamic_cast<VoiceNoteWave*>(find(QStringLiteral("voice-note-wave:777")));
    ASSERT_TRUE(wave);
    EXPECT_EQ(wave->bars(), std::vector<double>(30, 200.0 / 255.0));
    EXPECT_DOUBLE_EQ(wave->progress(), 0.25);
    if (const QString dir = test::openReviewDir(); !dir.isEmpty())
        test::writeReviewPicture(window->grab(), dir, QStringLiteral("voice_note_bubble"));
}

// A note whose media cannot be opened (its fetch refused by the guard, at once while it opens or once the
// fetch answers) does not show as playing: the play button comes back and the time line says it could not
// be loaded; the next tap opens it again.
TEST_F(VoiceNoteViewsTest, ANoteThatCannotBeOpenedShowsItsFailureAndATapTriesAgain) {
    state::Lifetime life;
    installVoiceNoteViews(container.get(), life.token());
    const auto tr = [&](const char* key) {
        const i18n::Translator* t = ui::envOf(window.get()).translator();
        return t ? t->t(key) : QString::fromLatin1(key);
    };
    const QString refusal = QStringLiteral("media fetch refused: not a public address");
    for (const bool atOnce : {false, true}) {
        SCOPED_TRACE(atOnce ? "refused while opening" : "refused later");
        const QString id = atOnce ? QStringLiteral("910") : QStringLiteral("909");
        const contracts::AttachmentPayload a = voiceAttachment(
            QStringLiteral("att-") + id, QStringLiteral("https://media.test/%1.m4a").arg(id), 3000);
        const auto block = chat::makeRowBlock({.kind = chat::PlaceholderBlock::Kind::voiceNote,
                                               .key = QStringLiteral("voice-note:") + a.id.value(),
                                               .messageId = id,
                                               .conversationId = QStringLiteral("dm-1"),
                                               .attachment = a});
        QWidget* live = block->view()->createLive(window.get());
        block->view()->bindLive(live);
        live->move(20, atOnce ? 100 : 20);
        live->show();
        settle();
        auto* play = dynamic_cast<ui::ChromeButton*>(find(QStringLiteral("voice-note-play:") + id));
        ASSERT_TRUE(play);
        const QString time = QStringLiteral("voice-note-length:") + id;
        if (engine) engine->failOpenWith = atOnce ? std::optional<QString>(refusal) : std::nullopt;
        QTest::mouseClick(play, Qt::LeftButton);
        settle();
        ASSERT_TRUE(engine);
        if (!atOnce) {
            EXPECT_EQ(play->tooltipText(), tr("voiceMsg.pause"));
            EXPECT_EQ(textOf(time), QStringLiteral("0:00 / 0:03"));
            engine->events.openFailed(refusal);
            settle();
        }
        EXPECT_FALSE(playerState().playing);
        EXPECT_TRUE(playerState().failed);
        EXPECT_EQ(play->tooltipText(), tr("voiceMsg.play"));
        EXPECT_EQ(textOf(time), tr("media.viewer.failed"));
        EXPECT_FALSE(find(QStringLiteral("voice-note-speed:") + id)->isVisible());
        if (const QString dir = test::openReviewDir(); !dir.isEmpty() && !atOnce)
            test::writeReviewPicture(window->grab(), dir, QStringLiteral("voice_note_failed"));
        // The next tap opens the note again (not a resume of nothing).
        engine->failOpenWith.reset();
        const std::size_t opens = engine->opened.size();
        QTest::mouseClick(play, Qt::LeftButton);
        settle();
        EXPECT_EQ(engine->opened.size(), opens + 1);
        EXPECT_TRUE(playerState().playing);
        EXPECT_FALSE(playerState().failed);
        EXPECT_EQ(textOf(time), QStringLiteral("0:00 / 0:03"));
        player().stop();
        settle();
    }
}

TEST_F(VoiceNoteViewsTest, TheOwnNoteStillSendingShowsItsUploadRing) {
    state::Lifetime life;
    installVoiceNoteViews(container.get(), life.token());
    contracts::AttachmentPayload a;
    a.url = QStringLiteral("file:///tmp/voice.m4a");
    a.voice = true;
    a.durationMs = 3000;
    const auto block = chat::makeRowBlock({.kind = chat::PlaceholderBlock::Kind::voiceNote,
                                           .key = QStringLiteral("voice-note:c:client-1"),
                                           .messageId = QStringLiteral("c:client-1"),
                                           .conversationId = QStringLiteral("dm-1"),
                                           .attachment = a,
                                           .mine = true,
                                           .uploadKey = QStringLiteral("client-1")});
    QWidget* live = block->view()->createLive(window.get());
    block->view()->bindLive(live);
    live->move(20, 20);
    live->show();
    settle();
    auto* ring = dynamic_cast<ui::UploadRing*>(find(QStringLiteral("voice-note-upload-ring")));
    ASSERT_TRUE(ring);
    // Nothing reported yet: no ring.
    EXPECT_FALSE(ring->isVisible());
    auto& progress =
        container->read(conversations::voiceUploadProgressProvider(QStringLiteral("client-1")).notifier());
    // A started upload already shows a sliver; the ring is 4 wider than the play button around it.
    progress.set(0.0);
    settle();
    ASSERT_TRUE(ring->isVisible());
    EXPECT_DOUBLE_EQ(*ring->progress(), 0.02);
    auto* play = find(QStringLiteral("voice-note-play:c:client-1"));
    EXPECT_EQ(ring->size(), play->size() + QSize(4, 4));
    EXPECT_EQ(ring->geometry().center(), play->geometry().center());
    progress.set(0.6);
    settle();
    EXPECT_DOUBLE_EQ(*ring->progress(), 0.6);
    if (const QString dir = test::openReviewDir(); !dir.isEmpty())
        test::writeReviewPicture(window->grab(), dir, QStringLiteral("voice_note_uploading"));
    // The ring lets taps through to the button.
    QTest::mouseClick(play, Qt::LeftButton);
    settle();
    ASSERT_TRUE(engine);
    EXPECT_TRUE(engine->playing);
    // The upload ended: the ring goes.
    progress.set(std::nullopt);
    settle();
    EXPECT_FALSE(ring->isVisible());
}

// A note that names a local file plays it only while it is the user's own item still being sent: once
// delivered (in the conversation's data as sent, or a row that no longer carries its outbox key) the
// user's own note does not open a file of this machine either.
TEST_F(VoiceNoteViewsTest, OnlyTheUsersOwnPendingNotePlaysALocalFile) {
    state::Lifetime life;
    installVoiceNoteViews(container.get(), life.token());
    const contracts::AttachmentPayload a =
        voiceAttachment(QStringLiteral("att-local"), QStringLiteral("file:///tmp/voice.m4a"), 3000);
    using conversations::MessageSendState;
    const struct {
        const char* id;
        std::optional<MessageSendState> inBucket;  // none: the row's message is not in the buckets
        bool withUploadKey;
        bool plays;
    } cases[] = {
        {"801", MessageSendState::sent, false, false},
        {"802", std::nullopt, false, false},
        {"803", MessageSendState::sending, true, true},
        {"804", MessageSendState::failed, false, true},
        {"805", std::nullopt, true, true},
    };
    std::vector<conversations::UiMessage> bucket;
    for (const auto& c : cases) {
        if (!c.inBucket) continue;
        conversations::UiMessage m = *voiceMessage(c.id, "me", std::nullopt);
        m.sendState = *c.inBucket;
        m.attachments = {a};
        bucket.push_back(std::move(m));
    }
    container->read(conversations::messagesControllerProvider.notifier()).dmBucket().replaceAll(bucket);
    window->resize(700, 400);
    std::vector<std::shared_ptr<chat::PlaceholderBlock>> blocks;
    int y = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const QString id = QString::fromLatin1(c.id);
        const auto block = chat::makeRowBlock(
            {.kind = chat::PlaceholderBlock::Kind::voiceNote,
             .key = QStringLiteral("voice-note:") + id,
             .messageId = id,
             .conversationId = QStringLiteral("dm-1"),
             .attachment = a,
             .mine = true,
             .uploadKey =
                 c.withUploadKey ? std::optional<QString>(QStringLiteral("client-") + id) : std::nullopt});
        QWidget* live = block->view()->createLive(window.get());
        block->view()->bindLive(live);
        live->move(20, 20 + y);
        y += 60;
        live->show();
        settle();
        const std::size_t before = engine ? engine->opened.size() : 0;
        auto* play = find(QStringLiteral("voice-note-play:") + id);
        ASSERT_TRUE(play);
        QTest::mouseClick(play, Qt::LeftButton);
        settle();
        const std::size_t after = engine ? engine->opened.size() : 0;
        if (c.plays) {
            ASSERT_EQ(after, before + 1);
            EXPECT_EQ(engine->opened.back().first, QStringLiteral("/tmp/voice.m4a"));
        } else {
            EXPECT_EQ(after, before);
            EXPECT_NE(playerState().trackId, std::optional<QString>(id));
        }
        player().stop();
        settle();
        blocks.push_back(block);
    }
}

TEST_F(VoiceNoteViewsTest, TheRecordButtonWaitsForItsTooltipSwitchesItsIconAndPulsesItsDot) {
    ui::setReducedMotion(false);
    makeComposer();
    auto* voice = dynamic_cast<composer::ComposerVoice*>(find(QStringLiteral("composer-voice")));
    ASSERT_TRUE(voice);
    auto* mic = find(QStringLiteral("composer-mic"));
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(mic, &enter);
    clock.advance(500ms);
    settle();
    EXPECT_FALSE(voice->micTooltipShown());
    clock.advance(150ms);
    settle();
    EXPECT_TRUE(voice->micTooltipShown());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(mic, &leave);
    EXPECT_FALSE(voice->micTooltipShown());
    // A hold: the dot of the record row pulses (dims and comes back) once a take runs.
    QTest::mousePress(mic, Qt::LeftButton, {}, QPoint(22, 22));
    wait(400);
    auto* dot = find(QStringLiteral("voice-rec-dot"));
    ASSERT_TRUE(dot && dot->isVisible());
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(dot->graphicsEffect());
    ASSERT_TRUE(effect);
    double lowest = 1.0;
    for (int i = 0; i < 24; ++i) {
        clock.advance(50ms);
        settle();
        lowest = std::min(lowest, effect->opacity());
    }
    EXPECT_LT(lowest, 0.6);
    QTest::mouseRelease(mic, Qt::LeftButton, {}, QPoint(200, -200));
    settle();
    EXPECT_EQ(container->read(voiceNotesControllerProvider).phase, VoiceRecordPhase::idle);
}

TEST(LatestVoiceNote, TheFirstVoiceNoteOfAnEmptyChatIsTheLatest) {
    view::ViewState v;
    v.view = view::AppView::homeDm;
    v.dmId = QStringLiteral("dm-1");
    conversations::MessagesState m;
    conversations::MessageBucket dm, channel;
    conversations::OutboxItem pending;
    pending.clientId = QStringLiteral("k1");
    pending.conversationId = QStringLiteral("dm-1");
    pending.voice = conversations::OutboxVoice{};
    const auto lanes = std::make_shared<const std::vector<conversations::OutboxItem>>(
        std::vector<conversations::OutboxItem>{pending});
    const auto outboxOf =
        [&](const QString& id) -> std::shared_ptr<const std::vector<conversations::OutboxItem>> {
        return id == QStringLiteral("dm-1") ? lanes : nullptr;
    };
    EXPECT_EQ(latestVoiceNoteId(v, m, dm, channel, outboxOf),
              std::optional<QString>(conversations::localMessageId(QStringLiteral("k1"))));
    // Another chat open: its own lane holds nothing.
    v.dmId = QStringLiteral("dm-2");
    EXPECT_EQ(latestVoiceNoteId(v, m, dm, channel, outboxOf), std::nullopt);
}
