// The video handle on libmpv playing the development backend's sample clip, its refusals, and the
// inline video block on a fake handle: one sound at a time, keys, and the viewer's video page.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "core/config/app_config.h"
#include "core/media/fetch/attachment_links.h"
#include "core/media/fetch/media_fetch.h"
#include "core/media/fetch/media_http.h"
#include "core/state/microtask.h"
#include "core/state/named_pool.h"
#include "core/state/provider_container.h"
#include "dev_server.h"
#include "fake_video_handle.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/chat/list/rows/row_blocks.h"
#include "features/chat/media/inline_video.h"
#include "features/chat/media/media_pictures.h"
#include "features/chat/media/media_viewer.h"
#include "features/chat/media/video_handle.h"
#include "features/chat/media/viewer_items.h"
#include "features/chat/media/viewer_pages.h"
#include "features/safes/safe_crypto.h"
#include "features/safes/safe_key_store.h"
#include "features/safes/safe_keyring.h"
#include "features/safes/safe_video_server.h"
#include "memory_safe_keys.h"
#include "outside_servers.h"
#include "run_task.h"
#include "sample_webm.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"

namespace talemo::chat {
namespace {

using std::chrono::milliseconds;
using test_video::FakeVideoHandle;

QString sampleClip() {
    return qEnvironmentVariable("TALEMO_SOURCE_DIR") + QStringLiteral("/devserver/sample_media/clip.mp4");
}

// A video card's length: whole minutes then two-digit seconds, hours not split off.
TEST(MediaVideoLength, MinutesAreNotSplitIntoHours) {
    using std::chrono::milliseconds;
    EXPECT_EQ(formatVideoLength(milliseconds(7000)), QStringLiteral("0:07"));
    EXPECT_EQ(formatVideoLength(milliseconds(65000)), QStringLiteral("1:05"));
    EXPECT_EQ(formatVideoLength(milliseconds(75 * 60000)), QStringLiteral("75:00"));
    EXPECT_EQ(formatVideoLength(milliseconds(999)), QStringLiteral("0:00"));
}

TEST(MediaVideoHandle, PlaysTheSampleClipAndReadsItsPosition) {
    if (!QFile::exists(sampleClip())) GTEST_SKIP() << "no sample media (tools/make_sample_media.sh)";
    auto handle = makeMpvVideoHandle();
    handle->setMuted(true);
    handle->open(QUrl::fromLocalFile(sampleClip()).toString(), true, MediaSource::ownLocal);
    ASSERT_TRUE(test::spinUntil([&] { return handle->state().started; }, std::chrono::seconds(15)));
    EXPECT_EQ(handle->videoSize(), QSize(640, 360));
    ASSERT_TRUE(
        test::spinUntil([&] { return handle->position() > milliseconds(300); }, std::chrono::seconds(15)));
    EXPECT_TRUE(handle->state().playing);
    EXPECT_FALSE(handle->state().failed);
    EXPECT_NEAR(double(handle->state().duration.count()), 5000, 200);
    handle->setFrameSize(QSize(320, 180));
    ASSERT_TRUE(test::spinUntil([&] { return !handle->frame().isNull(); }, std::chrono::seconds(5)));
    handle->pause();
    ASSERT_TRUE(test::spinUntil([&] { return !handle->state().playing; }, std::chrono::seconds(5)));
    handle->seek(milliseconds(4000));
    ASSERT_TRUE(test::spinUntil([&] { return handle->state().position >= milliseconds(3900); },
                                std::chrono::seconds(5)));
    handle->dispose();
    handle->dispose();
    handle->play();  // nothing reaches a disposed player
    EXPECT_TRUE(handle->disposed());
}

TEST(MediaVideoHandle, PlaysAVideoStickerFromMemory) {
    auto handle = makeMpvVideoHandle();
    handle->setMuted(true);
    handle->setFrameSize(QSize(64, 64));
    handle->openBytes(test::greenWebm(), true);
    ASSERT_TRUE(test::spinUntil([&] { return handle->state().started || handle->state().failed; },
                                std::chrono::seconds(15)));
    EXPECT_FALSE(handle->state().failed);
    // The picture's size is told by the player after it starts, with its first frame.
    EXPECT_TRUE(test::spinUntil([&] { return handle->videoSize() == std::optional(QSize(64, 64)); },
                                std::chrono::seconds(5)));
    ASSERT_TRUE(test::spinUntil([&] { return !handle->frame().isNull(); }, std::chrono::seconds(5)));
    const QColor middle =
        handle->frame().pixelColor(handle->frame().width() / 2, handle->frame().height() / 2);
    EXPECT_GT(middle.green(), 150) << "the sticker's green frame";
    EXPECT_LT(middle.red(), 100);
    handle->dispose();
}

// A player is made and ended on workers: the UI loop goes round while a slow start or end runs, the commands
// given meanwhile reach the player once it is there, and a handle disposed before that leaves nothing
// playing.
TEST(MediaVideoHandle, APlayerIsMadeAndEndedOffTheUiThread) {
    // The players of the tests before this one may still be ending on workers: the hook counts this test's
    // players only (and is not replaced while a worker reads it).
    state::waitForWorkers();
    std::mutex mutex;
    std::condition_variable changed;
    int made = 0;
    int ended = 0;
    bool hold = true;
    std::atomic<bool> onUiThread{false};
    setVideoPlayerWorkerHook([&](bool making) {
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) onUiThread = true;
        std::unique_lock lock(mutex);
        ++(making ? made : ended);
        changed.notify_all();
        changed.wait_for(lock, std::chrono::seconds(10), [&] { return !hold; });
    });
    const auto holdWorkers = [&](bool held) {
        {
            std::lock_guard lock(mutex);
            hold = held;
        }
        changed.notify_all();
    };
    const auto counted = [&](const int& count, int n) {
        return test::spinUntil([&] {
            std::lock_guard lock(mutex);
            return count == n;
        });
    };
    const auto loopTicks = [] {
        int ticks = 0;
        QTimer loop;
        QObject::connect(&loop, &QTimer::timeout, [&] { ++ticks; });
        loop.start(10);
        return test::spinUntil([&] { return ticks >= 5; });
    };
    auto handle = makeMpvVideoHandle();
    auto gone = makeMpvVideoHandle();
    handle->setMuted(true);
    handle->setFrameSize(QSize(64, 64));
    handle->openBytes(test::greenWebm(), true);
    gone->openBytes(test::greenWebm(), true);
    EXPECT_TRUE(counted(made, 2));
    EXPECT_TRUE(loopTicks());
    EXPECT_FALSE(handle->state().started);
    EXPECT_FALSE(handle->state().failed);
    gone->dispose();
    gone.reset();
    holdWorkers(false);
    ASSERT_TRUE(test::spinUntil([&] { return handle->state().started || handle->state().failed; },
                                std::chrono::seconds(15)));
    EXPECT_FALSE(handle->state().failed);
    EXPECT_TRUE(handle->state().playing);
    // The picture's size is told by the player after it starts, with its first frame.
    EXPECT_TRUE(test::spinUntil([&] { return handle->videoSize() == std::optional(QSize(64, 64)); },
                                std::chrono::seconds(5)));
    ASSERT_TRUE(test::spinUntil([&] { return !handle->frame().isNull(); }, std::chrono::seconds(5)));
    const QImage frame = handle->frame();
    EXPECT_GT(frame.pixelColor(frame.width() / 2, frame.height() / 2).green(), 150) << "the green frame";
    // The playing player ends on a worker: dispose returns at once and the loop goes on while it ends.
    holdWorkers(true);
    handle->dispose();
    EXPECT_TRUE(handle->disposed());
    EXPECT_TRUE(counted(ended, 1));
    EXPECT_TRUE(loopTicks());
    holdWorkers(false);
    handle.reset();
    state::waitForWorkers();
    setVideoPlayerWorkerHook({});
    EXPECT_FALSE(onUiThread) << "a player was made or ended on the UI thread";
}

TEST(MediaVideoHandle, RefusesReceivedLocalFilesAndOutsidePlainHttp) {
    const QString addresses[] = {QUrl::fromLocalFile(sampleClip()).toString(), QStringLiteral("/etc/passwd"),
                                 QStringLiteral("http://192.168.1.10/x.mp4"),
                                 QStringLiteral("udp://1.2.3.4:5/")};
    for (const QString& address : addresses) {
        auto handle = makeMpvVideoHandle();
        handle->open(address, true, MediaSource::received);
        EXPECT_TRUE(test::spinUntil([&] { return handle->state().failed; }, std::chrono::seconds(5)))
            << address.toStdString();
        EXPECT_FALSE(handle->state().started);
        handle->dispose();
    }
}

// A received address is fetched by the fetch service and streamed into the player (which opens no address
// itself): the clip plays from the https server; a rebinding name, a redirect to the private target, an
// endless body and a page of the wrong type never play, and nothing reaches the private target.
TEST(MediaVideoHandle, PlaysReceivedAddressesOnlyThroughTheFetchGuard) {
    if (!QFile::exists(sampleClip())) GTEST_SKIP() << "no sample media (tools/make_sample_media.sh)";
    test::OutsideServers servers;
    if (!servers.start()) GTEST_SKIP() << servers.failure.toStdString();
    media::ScopedOutsideFetchRules rules(servers.rules());
    QFile clip(sampleClip());
    ASSERT_TRUE(clip.open(QIODevice::ReadOnly));
    servers.answerBody("/clip.mp4", "video/mp4", clip.readAll());
    {
        auto handle = makeMpvVideoHandle();
        handle->setMuted(true);
        handle->open(servers.url("media.example.test", "/clip.mp4"), true);
        ASSERT_TRUE(test::spinUntil([&] { return handle->state().started || handle->state().failed; },
                                    std::chrono::seconds(20)));
        EXPECT_FALSE(handle->state().failed);
        EXPECT_EQ(handle->videoSize(), QSize(640, 360));
        handle->dispose();
    }
    servers.redirect("/to-private", servers.privateUrl("/clip.mp4"));
    servers.endless("/endless", "video/mp4");
    servers.answerBody("/page.mp4", "text/html", "<html><body>not a video</body></html>");
    // The rebinding name answers the https server once (taken here), the private target after.
    servers.answerBody("/warm", "text/plain", "x");
    ASSERT_NO_THROW(test::runTask(media::MediaHttp().get(servers.url("rebind.example.test", "/warm"))));
    for (const QString& address :
         {servers.url("media.example.test", "/to-private"), servers.url("rebind.example.test", "/clip.mp4"),
          servers.privateUrl("/clip.mp4"), servers.url("media.example.test", "/endless"),
          servers.url("media.example.test", "/page.mp4")}) {
        auto handle = makeMpvVideoHandle();
        handle->setMuted(true);
        handle->open(address, true);
        EXPECT_TRUE(test::spinUntil([&] { return handle->state().failed; }, std::chrono::seconds(60)))
            << address.toStdString();
        EXPECT_FALSE(handle->state().started);
        handle->dispose();
    }
    EXPECT_TRUE(servers.reachedPrivate.isEmpty()) << servers.reachedPrivate.join(' ').toStdString();
}

// A received video whose body trickles from the backend (its first bytes at once, then a few bytes now and
// then) fails once a window of its fetch brings less than its floor, whether or not its first frames
// played, and stays failed; its player is let go. The test narrows the window to a second.
TEST(MediaVideoHandle, AVideoWhoseBodyTricklesFailsAndStaysFailed) {
    if (!QFile::exists(sampleClip())) GTEST_SKIP() << "no sample media (tools/make_sample_media.sh)";
    test::DevServer server;
    ASSERT_TRUE(server.start());
    const config::AppConfig saved = config::AppConfig::current();
    config::AppConfig::setCurrent(config::AppConfig::forBackend(server.baseUrl()));
    server.control(QStringLiteral("/uploads/serve"),
                   {{"trickle", {{"first", 96 * 1024}, {"bytes", 64}, {"everyMs", 100}}}});
    media::MediaHttp::Options quick = media::MediaHttp::Options::forKind(media::FetchKind::video);
    quick.stallWindow = std::chrono::seconds(1);
    auto handle = makeMpvVideoHandle(std::make_shared<media::MediaDownloader>(
        std::make_shared<media::AttachmentLinks>(nullptr), std::make_shared<media::MediaHttp>(quick)));
    handle->setMuted(true);
    handle->open(server.baseUrl() + QStringLiteral("/api/media/objects/seed/round-1.mp4"), true);
    EXPECT_TRUE(test::spinUntil([&] { return handle->state().failed; }, std::chrono::seconds(20)));
    EXPECT_FALSE(test::spinUntil([&] { return !handle->state().failed; }, std::chrono::milliseconds(1500)))
        << "a video whose body stalled came back as playing";
    handle->dispose();
    server.control(QStringLiteral("/uploads/serve"), {{"trickle", nullptr}});
    config::AppConfig::setCurrent(saved);
}

// A safe's sealed video plays from the safe's own loopback server, which the player reads directly (it
// seeks there), when it is opened as a sealed video; the same address opened as received content, another
// loopback address, another host, a closed session or a wrong token of that server is refused.
TEST(MediaVideoHandle, PlaysASafesLoopbackServerButNoOtherLoopbackAddress) {
    if (!QFile::exists(sampleClip())) GTEST_SKIP() << "no sample media (tools/make_sample_media.sh)";
    QFile clip(sampleClip());
    ASSERT_TRUE(clip.open(QIODevice::ReadOnly));
    const QByteArray bytes = clip.readAll();
    safes::SafeVideoServer server;
    const auto address = server.add(
        QStringLiteral("clip.mp4"), bytes.size(), QStringLiteral("video/mp4"),
        [bytes](qint64 start, qint64 end) -> QCoro::Task<std::optional<QByteArray>> {
            co_return bytes.mid(start, end - start);
        },
        [] {});
    ASSERT_TRUE(address);
    EXPECT_TRUE(safes::isSafeVideoAddress(*address));
    {
        auto handle = makeMpvVideoHandle();
        handle->setMuted(true);
        handle->open(*address, true, MediaSource::safeLoopback);
        ASSERT_TRUE(test::spinUntil([&] { return handle->state().started || handle->state().failed; },
                                    std::chrono::seconds(20)));
        EXPECT_FALSE(handle->state().failed);
        EXPECT_EQ(handle->videoSize(), QSize(640, 360));
        handle->dispose();
    }
    {
        auto handle = makeMpvVideoHandle();
        handle->open(*address, true, MediaSource::received);
        EXPECT_TRUE(test::spinUntil([&] { return handle->state().failed; }, std::chrono::seconds(20)))
            << "the safe's address opened as received content";
        EXPECT_FALSE(handle->state().started);
        handle->dispose();
    }
    QString wrongToken = *address;
    wrongToken.replace(wrongToken.indexOf(QLatin1Char('/'), 8) + 1, 4, QStringLiteral("zzzz"));
    QString otherPort = *address;
    otherPort.replace(QRegularExpression(QStringLiteral(":[0-9]+/")), QStringLiteral(":1/"));
    for (const QString& refused : {wrongToken, otherPort, *address + QStringLiteral("?x=1"),
                                   QStringLiteral("http://192.168.1.10:8080/x/video.webm")}) {
        SCOPED_TRACE(refused.toStdString());
        EXPECT_FALSE(safes::isSafeVideoAddress(refused));
        auto handle = makeMpvVideoHandle();
        handle->open(refused, true, MediaSource::safeLoopback);
        EXPECT_TRUE(test::spinUntil([&] { return handle->state().failed; }, std::chrono::seconds(20)));
        EXPECT_FALSE(handle->state().started);
        handle->dispose();
    }
    server.closeAll();
    EXPECT_FALSE(safes::isSafeVideoAddress(*address)) << "a closed session is no longer served";
}

// A restriction the player refuses: nothing is loaded, the playback fails (it never plays unrestricted).
TEST(MediaVideoHandle, APlayerWhoseRestrictionsFailLoadsNothing) {
    if (!QFile::exists(sampleClip())) GTEST_SKIP() << "no sample media (tools/make_sample_media.sh)";
    setExtraVideoRestrictions({{QStringLiteral("no-such-restriction"), QStringLiteral("1")}});
    auto handle = makeMpvVideoHandle();
    handle->setMuted(true);
    handle->open(QUrl::fromLocalFile(sampleClip()).toString(), true, MediaSource::ownLocal);
    EXPECT_TRUE(test::spinUntil([&] { return handle->state().failed; }, std::chrono::seconds(5)));
    EXPECT_FALSE(test::spinUntil([&] { return handle->state().started; }, std::chrono::milliseconds(800)));
    handle->dispose();
    setExtraVideoRestrictions({});
}

contracts::AttachmentPayload clip(int n) {
    return contracts::AttachmentPayload::fromJson(
        Json{{"id", "v" + std::to_string(n)},
             {"url", "https://media.test/clip" + std::to_string(n) + ".mp4"},
             {"filename", "clip.mp4"},
             {"type", "video/mp4"},
             {"size", 1000},
             {"width", 1280},
             {"height", 720},
             {"durationMs", 14000}});
}

class InlineVideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setReducedMotion(true);
        QStringList* log = &log_;
        auto made = made_;
        MediaVideoFactory factory = [log, made]() -> std::unique_ptr<MediaVideoHandle> {
            auto handle = std::make_unique<FakeVideoHandle>(log);
            made->emplace_back(handle.get());
            return handle;
        };
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            mediaVideoFactoryProvider.overrideWithValue(factory),
            mediaPicturesProvider.overrideWithValue(std::shared_ptr<MediaPictures>())});
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        ui::installEnv(window.get()).setContainer(container.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state::drainMicrotasks();
        container->dispose();
        ui::setReducedMotion(false);
    }
    QWidget* liveTile(int n, QPoint at) {
        chat::RowBlockSpec spec{.kind = chat::PlaceholderBlock::Kind::video,
                                .key = QStringLiteral("feed-media:v%1").arg(n),
                                .width = 1280.0,
                                .height = 720.0,
                                .attachment = clip(n)};
        blocks_.push_back(makeInlineVideoBlock(spec, {container.get(), state::AliveToken(alive)}));
        const auto& block = blocks_.back();
        EXPECT_EQ(block->liveKind(), QStringLiteral("inline-video"));
        QWidget* w = block->createLive(window.get());
        block->bindLive(w);
        w->setGeometry(QRect(at, block->sizeFor(400)));
        w->show();
        return w;
    }
    // A round video note of clip `n` under `key`, made and bound live in the window; placed by the caller.
    QWidget* liveNote(const QString& key, int n) {
        chat::RowBlockSpec spec{.kind = chat::PlaceholderBlock::Kind::videoNote,
                                .key = key,
                                .attachment = clip(n).copyWith({.round = true})};
        return bindNote(spec);
    }
    QWidget* bindNote(const chat::RowBlockSpec& spec) {
        blocks_.push_back(makeVideoNoteBlock(spec, {container.get(), state::AliveToken(alive)}));
        QWidget* note = blocks_.back()->createLive(window.get());
        blocks_.back()->bindLive(note);
        return note;
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            state::drainMicrotasks();
        }
    }

    QStringList log_;
    std::shared_ptr<std::vector<QPointer<FakeVideoHandle>>> made_ =
        std::make_shared<std::vector<QPointer<FakeVideoHandle>>>();
    std::shared_ptr<const bool> alive = std::make_shared<const bool>(true);
    std::vector<std::shared_ptr<ui::RowBlock>> blocks_;
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
};

class SignedInAuth : public accounts::AuthController {
public:
    accounts::AuthState build() override {
        return {.user = accounts::AuthUser{QStringLiteral("me")}, .resolved = true};
    }
};

QRgb centreOf(const ui::RowBlock& block, QSize size) {
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    block.paintStatic(p, canvas.rect(), ui::Tokens::dark());
    p.end();
    // Left of the play badge, inside the box.
    return canvas.pixel(size.width() / 4, size.height() / 2);
}

TEST(SealedInlineVideoTest, ShowsTheBlurredPreviewOfItsNoteBeforePlayingAndAMutedBoxWithout) {
    auto store = std::make_shared<test::RecordingSafeKeyStore>();
    auto played = std::make_shared<QStringList>();
    state::ProviderContainer container(std::vector<state::Override>{
        accounts::authControllerProvider.overrideWith([] { return std::make_shared<SignedInAuth>(); }),
        safes::safeKeyStoreProvider.overrideWith(
            [store](state::Ref&) { return std::static_pointer_cast<safes::SafeKeyStore>(store); }),
        safes::safeCryptoProvider.overrideWith([](state::Ref&) -> std::shared_ptr<safes::SafeCrypto> {
            return std::make_shared<safes::SodiumSafeCrypto>(1, 8192);
        }),
        mediaPicturesProvider.overrideWithValue(std::shared_ptr<MediaPictures>()),
        mediaVideoFactoryProvider.overrideWithValue(
            MediaVideoFactory([played]() -> std::unique_ptr<MediaVideoHandle> {
                return std::make_unique<FakeVideoHandle>(played.get());
            }))});
    auto keys =
        container.listen(safes::safeKeyringProvider, [](const safes::SafeKeys*, const safes::SafeKeys&) {});
    ASSERT_TRUE(test::spinUntil([&] { return container.read(safes::safeKeyringProvider).loaded; }));
    auto& keyring = container.read(safes::safeKeyringProvider.notifier());
    test::runTask(keyring.adopt(QStringLiteral("s1"), QByteArray(32, '\x0a')));
    QImage red(20, 11, QImage::Format_RGB32);
    red.fill(QColor(220, 30, 30));
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    ASSERT_TRUE(red.save(&out, "PNG"));
    safes::SafeNoteFile file{QStringLiteral("v1"), QByteArray(32, '\x05'), QStringLiteral("clip.mp4"),
                             QStringLiteral("video/mp4"), 1000};
    file.w = 1280;
    file.h = 720;
    file.preview = png;
    keyring.enterFile(QStringLiteral("v1"), QStringLiteral("s1"), file);
    const auto sealedClip = [](const char* id) {
        contracts::AttachmentPayload a = clip(1);
        a.id = QString::fromLatin1(id);
        a.sealed = true;
        return a;
    };
    std::shared_ptr<const bool> alive = std::make_shared<const bool>(true);
    const auto block = [&](const char* id) {
        chat::RowBlockSpec spec{.kind = chat::PlaceholderBlock::Kind::video,
                                .key = QStringLiteral("feed-media:") + QString::fromLatin1(id),
                                .width = 1280.0,
                                .height = 720.0,
                                .attachment = sealedClip(id)};
        return makeInlineVideoBlock(spec, {&container, state::AliveToken(alive)});
    };
    const QSize size(320, 180);
    const auto withPreview = block("v1");
    // The preview is blurred on a worker; the tile shows it once it is there, never the black of a player.
    ASSERT_TRUE(test::spinUntil([&] {
        const QRgb c = centreOf(*withPreview, size);
        return qRed(c) > 150 && qGreen(c) < 80;
    })) << "the blurred preview never showed";
    // Pressed, its player shows the same preview until the first frame comes.
    QWidget window;
    window.resize(400, 300);
    ui::installEnv(&window).setContainer(&container);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QWidget* live = withPreview->createLive(&window);
    withPreview->bindLive(live);
    live->setGeometry(QRect(QPoint(0, 0), size));
    live->show();
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, live->mapTo(&window, live->rect().center()));
    const QString surfaceKey = QStringLiteral("attachment-video-player-") + mediaIdentity(sealedClip("v1"));
    ASSERT_TRUE(test::spinUntil([&] { return live->findChild<QWidget*>(surfaceKey) != nullptr; }))
        << "the press did not start the player";
    auto* surface = live->findChild<QWidget*>(surfaceKey);
    ASSERT_TRUE(test::spinUntil([&] {
        const QImage shot = surface->grab().toImage();
        const QRgb c = shot.pixel(shot.width() / 4, shot.height() / 2);
        return qRed(c) > 150 && qGreen(c) < 80;
    })) << "the player shows black before its first frame";
    withPreview->unbindLive(live);
    delete live;
    // A sealed video whose note has no preview: the muted box, not black either.
    const auto without = block("v2");
    const QRgb muted = centreOf(*without, size);
    EXPECT_EQ(QColor(muted), ui::Tokens::dark().step(700));
    EXPECT_NE(QColor(muted), QColor(0x0E, 0x0F, 0x13));
    keys.close();
    state::drainMicrotasks();
    container.dispose();
}

TEST_F(InlineVideoTest, OneSoundAtATimeAndResumingClaimsTheSlot) {
    QWidget* first = liveTile(1, QPoint(0, 0));
    QWidget* second = liveTile(2, QPoint(0, 300));
    QTest::mouseClick(first, Qt::LeftButton, {}, first->rect().center());
    settle();
    ASSERT_TRUE(
        test::spinUntil([&] { return log_.contains(QStringLiteral("open https://media.test/clip1.mp4")); }));
    log_.clear();
    QTest::mouseClick(second, Qt::LeftButton, {}, second->rect().center());
    ASSERT_TRUE(
        test::spinUntil([&] { return log_.contains(QStringLiteral("open https://media.test/clip2.mp4")); }));
    EXPECT_EQ(log_.first(), QStringLiteral("pause")) << "the first one pauses when the second starts";
    log_.clear();
    // Resuming the first from its own bar takes the slot back: the second pauses.
    QTest::mouseClick(first->findChild<QWidget*>(QStringLiteral("video-play")), Qt::LeftButton);
    settle();
    EXPECT_EQ(log_, (QStringList{QStringLiteral("pause"), QStringLiteral("play")}));
}

// A video that cannot be played (its fetch refused before the first frame) shows the failure plate with
// its retry in place of the control bar, not a pause button; the retry starts over with a new player.
TEST_F(InlineVideoTest, AVideoThatCannotBePlayedShowsTheFailurePlateAndItsRetryStartsOver) {
    QWidget* tile = liveTile(1, QPoint(0, 0));
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    ASSERT_TRUE(
        test::spinUntil([&] { return log_.contains(QStringLiteral("open https://media.test/clip1.mp4")); }));
    ASSERT_EQ(made_->size(), 1u);
    auto* bar = tile->findChild<QWidget*>(QStringLiteral("video-play"));
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
    MediaVideoState refused = (*made_)[0]->state();
    refused.started = false;
    refused.failed = true;
    (*made_)[0]->publish(refused);
    settle();
    QWidget* plate = nullptr;
    for (QWidget* w : tile->findChildren<QWidget*>())
        if (w->objectName().startsWith(QStringLiteral("attachment-video-failed-"))) plate = w;
    ASSERT_TRUE(plate);
    EXPECT_TRUE(plate->isVisible());
    EXPECT_FALSE(bar->isVisible()) << "no pause button over a video that does not play";
    auto* message = plate->findChild<QWidget*>(QStringLiteral("phone-media-load-failed"));
    auto* retry = plate->findChild<QWidget*>(QStringLiteral("phone-media-load-retry"));
    ASSERT_TRUE(message && retry);
    EXPECT_EQ(message->property("text").toString(), viewerText(tile, "media.viewer.failed"));
    EXPECT_EQ(retry->property("text").toString(), viewerText(tile, "attachment.retry"));
    EXPECT_GE(plate->geometry().top(), 0);
    EXPECT_LE(plate->geometry().bottom(), tile->height());
    // A press beside the retry does nothing; the retry opens the video again in a new player.
    log_.clear();
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(4, tile->height() - 4));
    settle();
    EXPECT_TRUE(log_.isEmpty()) << log_.join(QStringLiteral(", ")).toStdString();
    QTest::mouseClick(tile, Qt::LeftButton, {}, retry->mapTo(tile, retry->rect().center()));
    ASSERT_TRUE(test::spinUntil([&] {
        return log_.contains(QStringLiteral("open https://media.test/clip1.mp4"));
    })) << log_.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(log_.first(), QStringLiteral("dispose"));
    EXPECT_EQ(made_->size(), 2u);
    bar = tile->findChild<QWidget*>(QStringLiteral("video-play"));
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible());
}

TEST_F(InlineVideoTest, KeysSeekAndToggle) {
    QWidget* tile = liveTile(1, QPoint(0, 0));
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    ASSERT_TRUE(test::spinUntil([&] { return log_.contains(QStringLiteral("play")); }));
    tile->setFocus();
    log_.clear();
    QTest::keyClick(tile, Qt::Key_Left);
    QTest::keyClick(tile, Qt::Key_Left);
    QTest::keyClick(tile, Qt::Key_Right);
    QTest::keyClick(tile, Qt::Key_Space);
    EXPECT_EQ(log_, (QStringList{QStringLiteral("seek 0"), QStringLiteral("seek 0"),
                                 QStringLiteral("seek 5000"), QStringLiteral("pause")}))
        << "Left at 3 s goes to 0, never before";
}

TEST_F(InlineVideoTest, FullScreenOpensTheViewerAtThePosition) {
    QWidget* tile = liveTile(1, QPoint(0, 0));
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    ASSERT_TRUE(test::spinUntil([&] { return log_.contains(QStringLiteral("play")); }));
    log_.clear();
    QTest::mouseClick(tile->findChild<QWidget*>(QStringLiteral("inline-video-fullscreen")), Qt::LeftButton);
    settle();
    auto* viewer = window->findChild<MediaViewer*>(QStringLiteral("media-viewer"));
    ASSERT_TRUE(viewer);
    EXPECT_TRUE(viewer->findChild<QWidget*>(QStringLiteral("media-viewer-page-0")));
    ASSERT_TRUE(test::spinUntil([&] { return log_.contains(QStringLiteral("seek 3000")); }))
        << "the viewer's page starts where the inline player was: " << log_.join(',').toStdString();
    EXPECT_EQ(log_.first(), QStringLiteral("pause"));
    viewer->close();
    settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(test::spinUntil([&] { return log_.count(QStringLiteral("dispose")) == 1; }))
        << "the page's handle goes with the page";
}

// The viewer's video page shows the stall ring once started playback has waited for data for 400 ms; a
// press on it pauses, which ends the waiting and takes the ring away. A short wait shows no ring.
TEST_F(InlineVideoTest, TheViewerShowsTheStallRingAfterWaitingAndItsPressPauses) {
    MediaViewer* viewer = showMediaViewer(
        window.get(), 0,
        {{clip(5), std::nullopt, QStringLiteral("m"), QStringLiteral("c"), std::nullopt, {}}});
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(test::spinUntil([&] { return log_.contains(QStringLiteral("play")); }));
    ASSERT_FALSE(made_->empty());
    FakeVideoHandle* handle = made_->back();
    auto* ring = viewer->findChild<QWidget*>(QStringLiteral("media-viewer-stall"));
    ASSERT_TRUE(ring);
    MediaVideoState waiting = handle->state();
    waiting.buffering = true;
    MediaVideoState flowing = waiting;
    flowing.buffering = false;

    handle->publish(waiting);
    test::spinFor(std::chrono::milliseconds(150));
    handle->publish(flowing);
    test::spinFor(std::chrono::milliseconds(450));
    EXPECT_FALSE(ring->isVisible()) << "a wait shorter than 400 ms shows no ring";

    handle->publish(waiting);
    EXPECT_FALSE(ring->isVisible());
    ASSERT_TRUE(test::spinUntil([&] { return ring->isVisible(); }));
    log_.clear();
    QTest::mouseClick(ring, Qt::LeftButton, {}, ring->rect().center());
    EXPECT_EQ(log_, QStringList{QStringLiteral("pause")});
    EXPECT_FALSE(ring->isVisible()) << "the pause ends the waiting";
    viewer->close();
    settle();
}

TEST_F(InlineVideoTest, AVideoNotePlaysInItsCircleAndTakesTheSlot) {
    QWidget* video = liveTile(1, QPoint(0, 0));
    QTest::mouseClick(video, Qt::LeftButton, {}, video->rect().center());
    ASSERT_TRUE(test::spinUntil([&] { return log_.contains(QStringLiteral("play")); }));
    chat::RowBlockSpec spec{.kind = chat::PlaceholderBlock::Kind::videoNote,
                            .key = QStringLiteral("video-note:n1"),
                            .attachment = clip(9).copyWith({.round = true})};
    blocks_.push_back(makeVideoNoteBlock(spec, {container.get(), state::AliveToken(alive)}));
    const auto& block = blocks_.back();
    EXPECT_EQ(block->sizeFor(400), QSize(200, 200)) << "a resting note is 200 across";
    QWidget* note = block->createLive(window.get());
    block->bindLive(note);
    note->setGeometry(QRect(QPoint(0, 400), block->sizeFor(400)));
    note->show();
    log_.clear();
    QTest::mouseClick(note, Qt::LeftButton, {}, note->rect().center());
    ASSERT_TRUE(
        test::spinUntil([&] { return log_.contains(QStringLiteral("open https://media.test/clip9.mp4")); }));
    EXPECT_EQ(log_.first(), QStringLiteral("pause")) << "the inline video pauses for the note";
    EXPECT_FALSE(note->findChild<QWidget*>(QStringLiteral("video-play"))) << "a note has no bar";
    EXPECT_EQ(note->objectName(), QStringLiteral("video-note:v9"));
    // Sounding: the ring with the remaining time over the video.
    ASSERT_FALSE(made_->empty());
    auto* handle = made_->back().data();
    ASSERT_TRUE(handle);
    MediaVideoState s = handle->state();
    s.started = s.playing = true;
    s.position = std::chrono::milliseconds(2000);
    s.duration = std::chrono::milliseconds(10000);
    handle->publish(s);
    auto* ring = note->findChild<QWidget*>(QStringLiteral("video-note-ring:v9"));
    auto* time = note->findChild<QWidget*>(QStringLiteral("video-note-duration:v9"));
    ASSERT_TRUE(ring && time);
    EXPECT_TRUE(ring->isVisible());
    EXPECT_EQ(time->property("text").toString(), QStringLiteral("0:08")) << "the time left";
    log_.clear();
    QTest::mouseClick(note, Qt::LeftButton, {}, note->rect().center());
    EXPECT_EQ(log_, QStringList{QStringLiteral("pause")}) << "a second tap pauses";
    auto* badge = note->findChild<QWidget*>(QStringLiteral("video-note-play:v9"));
    ASSERT_TRUE(badge);
    EXPECT_TRUE(badge->isVisible()) << "a paused note shows its play badge";
    QTest::mouseClick(note, Qt::LeftButton, {}, note->rect().center());
    EXPECT_EQ(log_.last(), QStringLiteral("play")) << "a third tap resumes";
    EXPECT_FALSE(badge->isVisible());

    // Escape stops the sound: the note lets its player go.
    log_.clear();
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    EXPECT_TRUE(log_.contains(QStringLiteral("dispose"))) << log_.join(QStringLiteral(", ")).toStdString();
    EXPECT_FALSE(ring->isVisible()) << "a resting note has no ring";
    EXPECT_TRUE(time->isVisible()) << "its length stays named";
}

// The user's own note still being sent plays from its local file, and nothing of its path goes to the
// server; a local address in anyone else's note is refused.
TEST_F(InlineVideoTest, TheOwnNoteBeingSentPlaysFromItsFileAndAReceivedLocalAddressIsRefused) {
    const QString local = QStringLiteral("file:///home/me/.local/share/talemo/outbox/note.mp4");
    const auto noteAt = [&](const QString& key, bool mine, std::optional<QString> uploadKey, int y) {
        chat::RowBlockSpec spec{.kind = chat::PlaceholderBlock::Kind::videoNote,
                                .key = key,
                                .attachment = clip(7).copyWith({.url = local, .round = true}),
                                .mine = mine,
                                .uploadKey = std::move(uploadKey)};
        QWidget* note = bindNote(spec);
        note->setGeometry(QRect(QPoint(0, y), blocks_.back()->sizeFor(400)));
        note->show();
        return note;
    };
    QWidget* own = noteAt(QStringLiteral("video-note:own"), true, QStringLiteral("client-1"), 0);
    QTest::mouseClick(own, Qt::LeftButton, {}, own->rect().center());
    ASSERT_TRUE(test::spinUntil([&] {
        return log_.contains(QStringLiteral("open ") + local + " (own file)");
    })) << log_.join(QStringLiteral(", ")).toStdString();
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    log_.clear();
    // The same address in a received note (or the user's own note once sent) is not the user's file.
    QWidget* theirs = noteAt(QStringLiteral("video-note:theirs"), false, std::nullopt, 300);
    QTest::mouseClick(theirs, Qt::LeftButton, {}, theirs->rect().center());
    ASSERT_TRUE(test::spinUntil([&] { return log_.contains(QStringLiteral("open ") + local); }))
        << log_.join(QStringLiteral(", ")).toStdString();
    for (const QString& line : log_)
        EXPECT_FALSE(line.contains(QStringLiteral("http"))) << line.toStdString();
}

// A round note that cannot be played (a received local address, a refused or stalled fetch) shows the
// failure plate of the videos inside its circle, not a black circle; its retry starts over.
TEST_F(InlineVideoTest, ARoundNoteThatCannotBePlayedShowsTheFailurePlate) {
    QWidget* note = liveNote(QStringLiteral("video-note:n5"), 5);
    note->setGeometry(QRect(QPoint(0, 0), blocks_.back()->sizeFor(400)));
    note->show();
    QTest::mouseClick(note, Qt::LeftButton, {}, note->rect().center());
    ASSERT_TRUE(
        test::spinUntil([&] { return log_.contains(QStringLiteral("open https://media.test/clip5.mp4")); }));
    ASSERT_FALSE(made_->empty());
    MediaVideoState refused = made_->back()->state();
    refused.failed = true;
    made_->back()->publish(refused);
    settle();
    auto* plate = note->findChild<QWidget*>(QStringLiteral("video-note-failed-v5"));
    ASSERT_TRUE(plate);
    EXPECT_TRUE(plate->isVisible());
    EXPECT_TRUE(QRegion(note->rect(), QRegion::Ellipse).contains(plate->geometry().center()));
    auto* message = plate->findChild<QWidget*>(QStringLiteral("phone-media-load-failed"));
    auto* retry = plate->findChild<QWidget*>(QStringLiteral("phone-media-load-retry"));
    ASSERT_TRUE(message && retry);
    EXPECT_EQ(message->property("text").toString(), viewerText(note, "media.viewer.failed"));
    EXPECT_EQ(retry->property("text").toString(), viewerText(note, "attachment.retry"));
    const std::size_t players = made_->size();
    log_.clear();
    QTest::mouseClick(note, Qt::LeftButton, {}, retry->mapTo(note, retry->rect().center()));
    ASSERT_TRUE(test::spinUntil([&] {
        return log_.contains(QStringLiteral("open https://media.test/clip5.mp4"));
    })) << log_.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(log_.first(), QStringLiteral("dispose"));
    EXPECT_EQ(made_->size(), players + 1);
    EXPECT_FALSE(note->findChild<QWidget*>(QStringLiteral("video-note-failed-v5")))
        << "the new player has not failed";
}

// A note that sounds grows to 332 (its block answers the size, so its row grows) and back to 200 when it
// rests; it pauses the voice-note player as it starts, and stops its sound when the voice-note player
// starts or a video note is being recorded, which also ends the silent previews.
TEST_F(InlineVideoTest, ASoundingNoteGrowsAndGivesWayToVoiceNotesAndTheRecorder) {
    auto sounds = container->read(noteSoundsProvider);
    ASSERT_TRUE(sounds);
    int pauses = 0;
    sounds->pauseVoiceNotes = [&pauses] { ++pauses; };
    chat::RowBlockSpec spec{.kind = chat::PlaceholderBlock::Kind::videoNote,
                            .key = QStringLiteral("video-note:n7"),
                            .attachment = clip(7).copyWith({.round = true})};
    blocks_.push_back(makeVideoNoteBlock(spec, {container.get(), state::AliveToken(alive)}));
    const auto block = blocks_.back();
    QWidget* note = block->createLive(window.get());
    block->bindLive(note);
    note->setGeometry(QRect(QPoint(0, 100), block->sizeFor(600)));
    note->show();
    EXPECT_TRUE(note->findChild<QWidget*>(QStringLiteral("video-note-duration:v7"))) << "keyed at rest";
    QTest::mouseClick(note, Qt::LeftButton, {}, note->rect().center());
    settle();
    EXPECT_EQ(pauses, 1) << "the voice-note player pauses for the note";
    EXPECT_EQ(block->sizeFor(600), QSize(332, 332));
    EXPECT_EQ(block->sizeFor(250), QSize(250, 250)) << "never wider than the row leaves";
    EXPECT_EQ(note->size(), QSize(332, 332));
    auto* player = note->findChild<QWidget*>(QStringLiteral("video-note-player-v7"));
    ASSERT_TRUE(player);
    EXPECT_EQ(player->geometry(), QRect(6, 6, 320, 320)) << "the video inside a gap of 6 under the ring";
    auto* time = note->findChild<QWidget*>(QStringLiteral("video-note-duration:v7"));
    ASSERT_TRUE(time);
    EXPECT_EQ(time->geometry().left(), 16) << "the sounding time plaque is inset by 16";

    log_.clear();
    sounds->voiceNoteStarted();
    settle();
    EXPECT_TRUE(log_.contains(QStringLiteral("dispose"))) << "a voice message stops the note";
    EXPECT_EQ(block->sizeFor(600), QSize(200, 200));
    EXPECT_EQ(note->size(), QSize(200, 200));
    EXPECT_EQ(time->geometry().left(), 8);

    QTest::mouseClick(note, Qt::LeftButton, {}, note->rect().center());
    settle();
    EXPECT_EQ(block->sizeFor(600), QSize(332, 332));
    log_.clear();
    sounds->setRecordingVideoNote(true);
    settle();
    EXPECT_TRUE(log_.contains(QStringLiteral("dispose"))) << "recording a video note stops the note";
    EXPECT_EQ(block->sizeFor(600), QSize(200, 200));
    sounds->setRecordingVideoNote(false);
    sounds->pauseVoiceNotes = {};
}

TEST_F(InlineVideoTest, NoSilentPreviewsWhileAVideoNoteIsRecorded) {
    ui::setReducedMotion(false);
    auto sounds = container->read(noteSoundsProvider);
    QWidget* note = liveNote(QStringLiteral("video-note:n8"), 8);
    note->setGeometry(QRect(QPoint(0, 250), QSize(200, 200)));
    note->show();
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !made_->empty();
    }));
    log_.clear();
    sounds->setRecordingVideoNote(true);
    settle();
    EXPECT_TRUE(log_.contains(QStringLiteral("dispose"))) << "the preview stops while recording";
    const auto before = made_->size();
    sounds->setRecordingVideoNote(false);
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return made_->size() > before;
    })) << "and starts again after";
    ui::setReducedMotion(true);
}

// Notes near the middle of the chat play silently, at most three: of five notes in a 700-high window the
// three nearest its middle get muted, looping players; a tap gives one of them the sound without a new
// player, and Escape hands it back to its silent preview.
TEST_F(InlineVideoTest, TheThreeNotesNearestTheMiddlePlaySilently) {
    ui::setReducedMotion(false);
    std::vector<QWidget*> notes;
    for (int i = 0; i < 5; ++i) {
        QWidget* note = liveNote(QStringLiteral("video-note:n%1").arg(i), 20 + i);
        // Centres at 40, 190, 340, 490, 640: the middle (350) is nearest the third, then the second and
        // the fourth.
        note->setGeometry(QRect(QPoint(0, -60 + 150 * i), QSize(200, 200)));
        note->show();
        notes.push_back(note);
    }
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return made_->size() >= 3;
    }));
    settle();
    EXPECT_EQ(made_->size(), 3u) << "only three silent players";
    for (const auto& h : *made_) {
        ASSERT_TRUE(h);
        EXPECT_TRUE(h->muted_) << "a preview has no sound";
    }
    const QStringList opened = log_.filter(QStringLiteral("open "));
    EXPECT_TRUE(opened.contains(QStringLiteral("open https://media.test/clip22.mp4")));
    EXPECT_FALSE(opened.contains(QStringLiteral("open https://media.test/clip20.mp4")))
        << "the farthest waits";

    log_.clear();
    QTest::mouseClick(notes[2], Qt::LeftButton, {}, notes[2]->rect().center());
    settle();
    EXPECT_EQ(made_->size(), 3u) << "the preview takes the sound itself";
    EXPECT_TRUE(log_.contains(QStringLiteral("seek 0"))) << "it starts again from the beginning";
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(log_.contains(QStringLiteral("dispose"))) << "back among the nearest, it plays on silently";
    ui::setReducedMotion(true);
}

// A note the list carries past shows its poster and opens no player; its silent preview starts once it
// has stood still for a moment.
TEST_F(InlineVideoTest, ANoteStartsItsPreviewOnlyOnceItStandsStill) {
    ui::setReducedMotion(false);
    QWidget* note = liveNote(QStringLiteral("video-note:n30"), 30);
    note->setGeometry(QRect(QPoint(0, 480), QSize(200, 200)));
    note->show();
    // Carried up through the window by 8 pixels every 20 ms, as a wheel scroll moves a row.
    for (int y = 480; y >= 40; y -= 8) {
        note->move(0, y);
        test::spinFor(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(made_->empty()) << "no player while the note moves";
    EXPECT_FALSE(log_.contains(QStringLiteral("open https://media.test/clip30.mp4")));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !made_->empty();
    })) << "the preview starts once the note stands still";
    ASSERT_TRUE(made_->back());
    EXPECT_TRUE(made_->back()->muted_) << "a preview has no sound";
    ASSERT_TRUE(
        test::spinUntil([&] { return log_.contains(QStringLiteral("open https://media.test/clip30.mp4")); }));
    ui::setReducedMotion(true);
}

}  // namespace
}  // namespace talemo::chat
