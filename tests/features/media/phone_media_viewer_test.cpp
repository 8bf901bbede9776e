// The phone viewer at phone size: opened through showMediaViewer in the phone shell, its panels, paging,
// the dismiss drag, the flight tag the chat tiles hide under, and its pose arithmetic.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoroSignal>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include "core/i18n/i18n_data.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/media/fetch/media_cache_provider.h"
#include "core/media/fetch/media_fetch.h"
#include "core/media/media_cache.h"
#include "core/net/completer.h"
#include "core/net/net_providers.h"
#include "core/platform/screen_orientation.h"
#include "core/platform/window_state.h"
#include "core/state/microtask.h"
#include "core/state/provider_container.h"
#include "fake_gateway.h"
#include "fake_rest.h"
#include "fake_video_handle.h"
#include "features/chat/actions/reaction_picker.h"
#include "features/chat/list/rows/row_blocks.h"
#include "features/chat/media/attachment_tiles.h"
#include "features/chat/media/media_flight.h"
#include "features/chat/media/media_pictures.h"
#include "features/chat/media/media_viewer.h"
#include "features/chat/media/phone_media_viewer.h"
#include "features/chat/media/photo_zoom.h"
#include "features/chat/media/video_handle.h"
#include "features/chat/media/video_view.h"
#include "features/chat/media/viewer_pages.h"
#include "features/chat/media/viewer_plates.h"
#include "features/chat/media/viewer_video_bar.h"
#include "features/conversations/controller/messages_controller.h"
#include "features/conversations/outbox/outbox_files.h"
#include "features/preferences/local_nicknames.h"
#include "manual_clock.h"
#include "media_test_pictures.h"
#include "memory_media_cache.h"
#include "run_task.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/relative_time.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::chat {
namespace {

MediaViewerItem itemOf(int i, int w, int h) {
    auto a = contracts::AttachmentPayload::fromJson(
        Json{{"id", "p" + std::to_string(i)},
             {"url", "https://media.test/p" + std::to_string(i) + ".png"},
             {"filename", "p.png"},
             {"type", "image/png"},
             {"size", 1000},
             {"width", w},
             {"height", h}});
    contracts::MessageAuthor author = contracts::MessageAuthor::fromJson(
        Json{{"id", "u2"}, {"username", "mira"}, {"displayName", "Mira"}, {"discriminator", "0001"}});
    return {a,
            author,
            QStringLiteral("m1"),
            QStringLiteral("c1"),
            QStringLiteral("2026-03-12T14:05:00.000Z"),
            QStringLiteral("Evening on the bay")};
}

class PhoneMediaViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::setReducedMotion(true);
        const QColor colours[] = {QColor(200, 120, 60), QColor(60, 160, 120), QColor(70, 90, 200)};
        for (int i = 0; i < 3; ++i) {
            served->bytes.insert(QStringLiteral("https://media.test/p%1.png").arg(i),
                                 test_pictures::picturePng(1200, 900, colours[i]));
            items.push_back(itemOf(i, 1200, 900));
        }
        auto served = this->served;
        media::MediaFetch fetch = [served](QString url) { return test_pictures::serve(served, url); };
        auto pictures = std::make_shared<MediaPictures>(std::make_shared<media::NoopMediaCache>(), fetch,
                                                        [](const QString& url) { return url; });
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            mediaPicturesProvider.overrideWithValue(pictures),
            media::mediaFetchProvider.overrideWithValue(fetch),
            media::mediaDownloaderProvider.overrideWithValue(std::shared_ptr<media::MediaDownloader>()),
            media::mediaCacheProvider.overrideWithValue(
                std::shared_ptr<media::MediaCache>(std::make_shared<media::NoopMediaCache>())),
            i18n::translatorProvider.overrideWithValue(translator)});
        window = std::make_unique<QWidget>();
        window->resize(390, 800);
        platform::setShellModeScope(window.get(), platform::ShellMode::mobile);
        ui::installEnv(window.get()).setContainer(container.get());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    void TearDown() override {
        window.reset();
        settle();
        container->dispose();
        ui::setReducedMotion(false);
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            state::drainMicrotasks();
        }
    }
    PhoneMediaViewer* open(int index) {
        EXPECT_EQ(showMediaViewer(window.get(), index, items), nullptr) << "the phone shell's viewer opens";
        PhoneMediaViewer* viewer = nullptr;
        test::spinUntil([&] {
            settle();
            viewer = window->findChild<PhoneMediaViewer*>(QStringLiteral("media-viewer"));
            return viewer && viewer->opened();
        });
        return viewer;
    }
    template <class W = QWidget>
    W* find(const QString& key) const {
        return window->findChild<W*>(key);
    }
    // The chat tile of item i's picture, made as the rows make it (the media views installed).
    std::shared_ptr<chat::PlaceholderBlock> tileOf(int i, double radius) const {
        chat::RowBlockSpec spec{
            .kind = chat::PlaceholderBlock::Kind::image,
            .key = QStringLiteral("feed-media:") + mediaIdentity(items[std::size_t(i)].attachment),
            .width = 1200.0,
            .height = 900.0,
            .attachment = items[std::size_t(i)].attachment};
        spec.radii[0] = radius;
        return chat::makeRowBlock(spec);
    }
    static void uninstallMediaViews() {
        using Kind = chat::PlaceholderBlock::Kind;
        for (Kind k : {Kind::image, Kind::video, Kind::videoNote, Kind::gif, Kind::gifCard, Kind::sticker,
                       Kind::pending})
            chat::rowBlockMakers.reset(k);
        chat::mediaOpener.set({});
    }

    // Players of the viewer are fakes, kept with their log by the fixture (past the window's teardown).
    void useFakeVideos() {
        auto log = fakeLog;
        auto made = fakeMade;
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            mediaPicturesProvider.overrideWithValue(container->read(mediaPicturesProvider)),
            mediaVideoFactoryProvider.overrideWithValue(
                MediaVideoFactory([log, made]() -> std::unique_ptr<MediaVideoHandle> {
                    auto handle = std::make_unique<test_video::FakeVideoHandle>(log.get());
                    made->emplace_back(handle.get());
                    return handle;
                })),
            i18n::translatorProvider.overrideWithValue(translator)});
        ui::envOf(window.get()).setContainer(container.get());
    }
    // The photo page of item `key` once its picture is decoded (zooming needs its size), else none.
    QWidget* decodedPhotoPage(const QString& key) {
        auto* page = find(QStringLiteral("phone-media-page:") + key);
        if (!page) return nullptr;
        const bool decoded = test::spinUntil([&] {
            page->repaint();
            settle();
            return page->property("natural").isValid();
        });
        return decoded ? page : nullptr;
    }
    // The account's messages controller over an in-process gateway (what the viewer's actions call).
    std::shared_ptr<test::FakeGateway> useMessagesController(test::ManualClock& clock) {
        auto fake = std::make_shared<test::FakeGateway>(clock);
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            mediaPicturesProvider.overrideWithValue(container->read(mediaPicturesProvider)),
            i18n::translatorProvider.overrideWithValue(translator),
            net::restClientProvider.overrideWithValue(
                std::static_pointer_cast<net::TokenSource>(std::make_shared<test::FakeRest>())),
            net::gatewayPortProvider.overrideWithValue(std::shared_ptr<net::GatewayPort>(fake))});
        ui::envOf(window.get()).setContainer(container.get());
        return fake;
    }
    // The viewer on photo p1 once it is decoded: its page, the pager and the page's centre in the pager.
    struct OpenPhoto {
        PhoneMediaViewer* viewer = nullptr;
        QWidget* page = nullptr;
        QWidget* pager = nullptr;
        QPoint mid;
    };
    OpenPhoto openDecodedPhoto() {
        OpenPhoto o;
        o.viewer = open(1);
        if (!o.viewer) return {};
        o.page = decodedPhotoPage(QStringLiteral("p1"));
        o.pager = find(QStringLiteral("phone-media-pager"));
        if (!o.page || !o.pager) return {};
        o.mid = o.page->mapTo(o.pager, o.page->rect().center());
        return o;
    }
    // A 60-second clip of 1280 × 720.
    static contracts::AttachmentPayload sixtySecondClip() {
        return contracts::AttachmentPayload::fromJson(Json{{"id", "v1"},
                                                           {"url", "https://media.test/clip.mp4"},
                                                           {"filename", "clip.mp4"},
                                                           {"type", "video/mp4"},
                                                           {"size", 1000},
                                                           {"width", 1280},
                                                           {"height", 720},
                                                           {"durationMs", 60000}});
    }
    // The viewer on `list` at `index` (a video), on fake players, once its page plays.
    PhoneMediaViewer* openPlaying(std::vector<MediaViewerItem> list, int index = 0) {
        useFakeVideos();
        items = std::move(list);
        PhoneMediaViewer* viewer = open(index);
        EXPECT_TRUE(viewer);
        const bool playing = test::spinUntil([&] {
            settle();
            return !fakeMade->empty() && fakeMade->front() && fakeMade->front()->state().playing;
        });
        EXPECT_TRUE(playing) << "the active video page opens its video and plays";
        return playing ? viewer : nullptr;
    }
    // The viewer on one 60-second video outside any message, once it plays.
    PhoneMediaViewer* openPlayingVideo() {
        return openPlaying({MediaViewerItem{sixtySecondClip(), std::nullopt, std::nullopt, std::nullopt,
                                            std::nullopt, QString()}});
    }
    // The clip as the first item of message m1, with its caption.
    MediaViewerItem clipInMessage() const {
        return {sixtySecondClip(),
                items[0].author,
                QStringLiteral("m1"),
                QStringLiteral("c1"),
                QStringLiteral("2026-03-12T14:05:00.000Z"),
                QStringLiteral("Evening on the bay")};
    }
    std::shared_ptr<QStringList> fakeLog = std::make_shared<QStringList>();
    std::shared_ptr<std::vector<QPointer<test_video::FakeVideoHandle>>> fakeMade =
        std::make_shared<std::vector<QPointer<test_video::FakeVideoHandle>>>();

    std::shared_ptr<test_pictures::Served> served = std::make_shared<test_pictures::Served>();
    // The viewer's texts as the client shows them.
    i18n::Translator translator{std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en"};
    std::vector<MediaViewerItem> items;
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<QWidget> window;
};

namespace {

// A media cache whose reads wait until the test answers them (each read a miss).
class HeldMediaCache final : public media::MediaCache {
public:
    QCoro::Task<std::optional<QByteArray>> get(QString) override {
        auto answer = std::make_shared<net::Completer<bool>>();
        answers.push_back(answer);
        co_await *answer;
        co_return std::nullopt;
    }
    QCoro::Task<> put(QString, QByteArray) override { co_return; }
    QCoro::Task<> clear() override { co_return; }
    QCoro::Task<media::MediaCacheStats> stats() override { co_return media::MediaCacheStats{}; }
    void answerAll() {
        for (const auto& answer : std::exchange(answers, {})) answer->complete(true);
    }
    std::vector<std::shared_ptr<net::Completer<bool>>> answers;
};

}  // namespace

// The account goes (its container disposed and freed) while a photo page waits for its cache read: the
// page's load ends when the read answers, and fetches nothing through the container that went.
TEST_F(PhoneMediaViewerTest, APhotoWhoseAccountWentWhileItsCacheReadWaitedFetchesNothing) {
    auto held = std::make_shared<HeldMediaCache>();
    auto served = this->served;
    media::MediaFetch fetch = [served](QString url) { return test_pictures::serve(served, url); };
    // What the page's own load fetches (after its cache read), apart from the pictures' fetches.
    auto pageServed = std::make_shared<test_pictures::Served>(*served);
    media::MediaFetch pageFetch = [pageServed](QString url) { return test_pictures::serve(pageServed, url); };
    container->dispose();
    container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
        mediaPicturesProvider.overrideWithValue(std::make_shared<MediaPictures>(
            std::make_shared<media::NoopMediaCache>(), fetch, [](const QString& url) { return url; })),
        media::mediaFetchProvider.overrideWithValue(pageFetch),
        media::mediaDownloaderProvider.overrideWithValue(std::shared_ptr<media::MediaDownloader>()),
        media::mediaCacheProvider.overrideWithValue(std::shared_ptr<media::MediaCache>(held)),
        i18n::translatorProvider.overrideWithValue(translator)});
    ui::envOf(window.get()).setContainer(container.get());
    ASSERT_TRUE(open(1));
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !held->answers.empty();
    }));

    ui::envOf(window.get()).setContainer(nullptr);
    container->dispose();
    container.reset();
    held->answerAll();
    settle();
    EXPECT_TRUE(pageServed->asked.isEmpty()) << pageServed->asked.join(u' ').toStdString();
    EXPECT_TRUE(find(QStringLiteral("media-viewer"))) << "the viewer itself stays";

    // The fixture's tear-down disposes a container.
    container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{});
}

TEST_F(PhoneMediaViewerTest, OpensWithPanelsPagesByKeysAndTapsHideThePanels) {
    PhoneMediaViewer* viewer = open(1);
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->index(), 1);
    for (const char* key : {"phone-media-page:p0", "phone-media-page:p1", "phone-media-page:p2"})
        EXPECT_TRUE(find(QString::fromUtf8(key))) << key;
    auto* header = find(QStringLiteral("phone-media-header"));
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->isVisible());
    EXPECT_TRUE(find(QStringLiteral("phone-media-strip"))->isVisible()) << "an album of 3 shows its strip";
    EXPECT_TRUE(find(QStringLiteral("phone-media-caption"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("phone-media-actions"))->isVisible());

    QTest::keyClick(viewer, Qt::Key_Right);
    settle();
    EXPECT_EQ(viewer->index(), 2);
    EXPECT_FALSE(find(QStringLiteral("phone-media-page:p0"))) << "only the pages beside the current one live";

    // A tap on the media hides the panels; another shows them.
    auto* pager = find(QStringLiteral("phone-media-pager"));
    QTest::mouseClick(pager, Qt::LeftButton, {}, QPoint(195, 400));
    settle();
    EXPECT_FALSE(viewer->panelsShown());
    EXPECT_FALSE(header->isVisible());
    QTest::mouseClick(pager, Qt::LeftButton, {}, QPoint(195, 400));
    settle();
    EXPECT_TRUE(header->isVisible());
}

TEST_F(PhoneMediaViewerTest, ASwipePagesAndADownwardDragOfAQuarterCloses) {
    PhoneMediaViewer* viewer = open(0);
    ASSERT_TRUE(viewer);
    auto* pager = find(QStringLiteral("phone-media-pager"));
    QTest::mousePress(pager, Qt::LeftButton, {}, QPoint(300, 400));
    QTest::mouseMove(pager, QPoint(200, 402));
    QTest::mouseMove(pager, QPoint(60, 404));
    QTest::mouseRelease(pager, Qt::LeftButton, {}, QPoint(60, 404));
    settle();
    EXPECT_EQ(viewer->index(), 1) << "a swipe of more than half a page goes to the next";

    // A short pull springs back.
    QTest::mousePress(pager, Qt::LeftButton, {}, QPoint(195, 300));
    QTest::mouseMove(pager, QPoint(195, 320));
    QTest::mouseMove(pager, QPoint(196, 360));
    settle();
    EXPECT_LT(viewer->pose().scale, 1.0) << "the media follows the finger";
    EXPECT_LT(viewer->pose().ground, 1.0);
    QTest::qWait(200);  // slower than a fling
    QTest::mouseMove(pager, QPoint(196, 361));
    QTest::qWait(50);
    QTest::mouseRelease(pager, Qt::LeftButton, {}, QPoint(196, 361));
    settle();
    EXPECT_FALSE(viewer->leaving());
    EXPECT_EQ(viewer->pose(), ViewerPose::rest());

    QPointer<PhoneMediaViewer> guard(viewer);
    QTest::mousePress(pager, Qt::LeftButton, {}, QPoint(195, 300));
    QTest::mouseMove(pager, QPoint(195, 320));
    QTest::mouseMove(pager, QPoint(195, 520));
    QTest::qWait(200);
    QTest::mouseMove(pager, QPoint(195, 521));
    QTest::qWait(50);
    QTest::mouseRelease(pager, Qt::LeftButton, {}, QPoint(195, 521));
    settle();
    EXPECT_TRUE(!guard || guard->isClosed()) << "a pull of a quarter of the height closes";
}

TEST_F(PhoneMediaViewerTest, TheShownMediaIsAirborneWhileOpenAndLandsAfterClosing) {
    const auto registry = container->read(mediaFlightRegistryProvider);
    PhoneMediaViewer* viewer = open(0);
    ASSERT_TRUE(viewer);
    EXPECT_EQ(registry->airborne(), std::optional<QString>(QStringLiteral("p0")));
    QTest::keyClick(viewer, Qt::Key_Right);
    settle();
    EXPECT_EQ(registry->airborne(), std::optional<QString>(QStringLiteral("p1")));
    // The back gesture closes the viewer.
    QTest::keyClick(viewer, Qt::Key_Escape);
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !registry->airborne().has_value();
    }));
    EXPECT_FALSE(window->findChild<PhoneMediaViewer*>(QStringLiteral("media-viewer")) &&
                 !window->findChild<PhoneMediaViewer*>(QStringLiteral("media-viewer"))->isClosed());
}

// One painted row holding one picture tile, as the message list's rows hold theirs.
class TileRow final : public ui::ListItem {
public:
    explicit TileRow(std::shared_ptr<chat::PlaceholderBlock> block) : block_(std::move(block)) {}
    int layout(int) override { return 240; }
    void paint(QPainter& p, const QRect&, const ui::ItemState&, const ui::Tokens& tokens) override {
        block_->paintStatic(p, blockRect(0), tokens);
    }
    QString accessibleName() const override { return QStringLiteral("row"); }
    int blockCount() const override { return 1; }
    const ui::RowBlock* block(int) const override { return block_.get(); }
    QRect blockRect(int) const override { return QRect(20, 10, 300, 200); }

private:
    std::shared_ptr<chat::PlaceholderBlock> block_;
};

class TileSource final : public ui::VirtualListSource {
public:
    explicit TileSource(std::shared_ptr<chat::PlaceholderBlock> block) : block_(std::move(block)) {}
    std::size_t count() const override { return 1; }
    QString keyAt(std::size_t) const override { return QStringLiteral("m1"); }
    std::optional<std::size_t> indexOf(const QString& key) const override {
        return key == QStringLiteral("m1") ? std::optional<std::size_t>(0) : std::nullopt;
    }
    std::unique_ptr<ui::ListItem> makeItem(const QString&) override {
        return std::make_unique<TileRow>(block_);
    }

private:
    std::shared_ptr<chat::PlaceholderBlock> block_;
};

TEST_F(PhoneMediaViewerTest, APaintedTileIsFoundForTheFlightAndHidesWhileAirborne) {
    state::Lifetime life;
    installMediaViews({container.get(), life.token()});
    const auto block = tileOf(0, 12);
    ASSERT_TRUE(block->view());
    TileSource source(block);
    auto* list = new ui::VirtualList(window.get());
    list->setGeometry(window->rect());
    list->setSource(&source);
    list->show();
    settle();
    registerListFlights({container.get(), life.token()}, list);

    const auto registry = container->read(mediaFlightRegistryProvider);
    const auto found = registry->find(QStringLiteral("p0"), QSize(390, 800));
    ASSERT_TRUE(found);
    const QPoint origin = list->viewport()->mapToGlobal(list->itemRect(QStringLiteral("m1")).topLeft());
    EXPECT_EQ(found->rect, QRectF(QPointF(origin + QPoint(20, 10)), QSizeF(300, 200)));
    EXPECT_DOUBLE_EQ(found->radius, 12);
    EXPECT_FALSE(registry->find(QStringLiteral("p1"), QSize(390, 800))) << "a tag the list does not show";
    // A GIF's tile flies too, under its attachment's identity and with its corner.
    chat::RowBlockSpec gifSpec{
        .kind = chat::PlaceholderBlock::Kind::gif,
        .key = QStringLiteral("feed-media:g1"),
        .width = 320.0,
        .height = 240.0,
        .attachment = items[0].attachment.copyWith(
            {.id = QStringLiteral("g1"), .type = QStringLiteral("image/gif"), .gif = true})};
    gifSpec.radii[0] = 9;
    const auto gif = chat::makeRowBlock(gifSpec);
    const auto* gifTile = dynamic_cast<const FlightTile*>(gif->view());
    ASSERT_TRUE(gifTile) << "the GIF tile is a flight tile";
    EXPECT_EQ(gifTile->flightTag(), QStringLiteral("g1"));
    EXPECT_DOUBLE_EQ(gifTile->flightRadius(), 9);

    const auto paintTile = [&] {
        QImage canvas(300, 200, QImage::Format_RGB32);
        canvas.fill(Qt::magenta);
        QPainter p(&canvas);
        block->paintStatic(p, canvas.rect(), ui::Tokens::dark());
        return canvas.pixelColor(150, 100);
    };
    EXPECT_NE(paintTile(), QColor(Qt::magenta)) << "the tile draws itself";
    registry->setAirborne(QStringLiteral("p0"));
    EXPECT_EQ(paintTile(), QColor(Qt::magenta)) << "while its media flies, the tile draws nothing";
    registry->setAirborne(std::nullopt);
    EXPECT_NE(paintTile(), QColor(Qt::magenta));

    // A press on the tile in the phone shell opens the phone viewer, whose media is then airborne.
    conversations::UiMessage message;
    message.id = QStringLiteral("m1");
    message.conversationId = QStringLiteral("c1");
    message.authorId = QStringLiteral("u2");
    message.attachments = {items[0].attachment, items[1].attachment};
    ASSERT_TRUE(chat::mediaOpener);
    EXPECT_TRUE(chat::mediaOpener(list, message, QStringLiteral("p0")));
    PhoneMediaViewer* viewer = nullptr;
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        viewer = window->findChild<PhoneMediaViewer*>(QStringLiteral("media-viewer"));
        return viewer && viewer->opened();
    }));
    EXPECT_EQ(viewer->items().size(), 2u);
    EXPECT_EQ(registry->airborne(), std::optional<QString>(QStringLiteral("p0")));
    EXPECT_EQ(paintTile(), QColor(Qt::magenta)) << "the pressed tile gives its picture to the viewer";
    viewer->closeViewer();
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !registry->airborne().has_value();
    }));
    EXPECT_NE(paintTile(), QColor(Qt::magenta)) << "and takes it back once the viewer is gone";
    delete list;
    uninstallMediaViews();
}

// A picture of a message being sent shows from the bytes it is sent with; without them (or for a file
// that is no picture) the pending plate stays.
TEST_F(PhoneMediaViewerTest, APictureBeingSentShowsFromItsOwnBytes) {
    state::Lifetime life;
    installMediaViews({container.get(), life.token()});
    QImage red(64, 48, QImage::Format_RGB32);
    red.fill(QColor(220, 20, 20));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    container->read(conversations::outboxPreviewsProvider)->holdLocal(QStringLiteral("k1"), png);
    auto pendingTile = [&](const QString& fileKey, const QString& type) {
        const auto a =
            contracts::AttachmentPayload::fromJson(Json{{"url", ("local:" + fileKey).toStdString()},
                                                        {"filename", "shot.png"},
                                                        {"type", type.toStdString()},
                                                        {"size", png.size()},
                                                        {"width", 64},
                                                        {"height", 48}});
        return chat::makeRowBlock({.kind = chat::PlaceholderBlock::Kind::pending,
                                   .key = QStringLiteral("attachment-pending:") + a.url,
                                   .width = 64.0,
                                   .height = 48.0,
                                   .mime = type,
                                   .attachment = a});
    };
    const auto shown = pendingTile(QStringLiteral("k1"), QStringLiteral("image/png"));
    ASSERT_TRUE(shown->view()) << "the picture's own view";
    EXPECT_EQ(shown->sizeFor(550), QSize(64, 48)) << "not enlarged";
    // The bytes are decoded on a worker: the first paint starts it, a later one shows the picture.
    const auto paintedMiddle = [&] {
        QImage canvas(64, 48, QImage::Format_RGB32);
        canvas.fill(Qt::magenta);
        {
            QPainter p(&canvas);
            shown->paintStatic(p, canvas.rect(), ui::Tokens::dark());
        }
        return canvas.pixelColor(32, 24);
    };
    paintedMiddle();
    EXPECT_TRUE(test::spinUntil([&] { return paintedMiddle() == QColor(220, 20, 20); }));
    EXPECT_FALSE(pendingTile(QStringLiteral("gone"), QStringLiteral("image/png"))->view()) << "no bytes";
    EXPECT_FALSE(pendingTile(QStringLiteral("k1"), QStringLiteral("application/pdf"))->view());
    uninstallMediaViews();
}

// A sealed picture or video of a message being sent, with no bytes of its own here, shows the safe's
// placeholder in its box (a muted fill and what it is); a sealed file that is no media keeps the plate.
TEST_F(PhoneMediaViewerTest, ASealedMediaBeingSentShowsTheSafePlaceholder) {
    state::Lifetime life;
    installMediaViews({container.get(), life.token()});
    auto pendingTile = [&](const char* type) {
        const auto a = contracts::AttachmentPayload::fromJson(Json{{"id", "u1"},
                                                                   {"url", "/api/media/u1"},
                                                                   {"filename", "file.vsf"},
                                                                   {"type", type},
                                                                   {"size", 100},
                                                                   {"width", 400},
                                                                   {"height", 300},
                                                                   {"sealed", true}});
        return chat::makeRowBlock({.kind = chat::PlaceholderBlock::Kind::pending,
                                   .key = QStringLiteral("attachment-pending:u1"),
                                   .width = 400.0,
                                   .height = 300.0,
                                   .mime = QString::fromUtf8(type),
                                   .attachment = a});
    };
    const auto tokens = ui::Tokens::dark();
    for (const char* type : {"image/jpeg", "video/mp4"}) {
        const auto tile = pendingTile(type);
        ASSERT_TRUE(tile->view()) << type;
        EXPECT_EQ(tile->sizeFor(550), QSize(400, 300)) << type;
        QImage canvas(400, 300, QImage::Format_RGB32);
        canvas.fill(Qt::magenta);
        {
            QPainter p(&canvas);
            tile->paintStatic(p, canvas.rect(), tokens);
        }
        EXPECT_EQ(canvas.pixelColor(60, 60), tokens.step(700)) << type << ": the muted fill";
        int light = 0;
        for (int y = 139; y < 161; ++y)
            for (int x = 189; x < 211; ++x) light += canvas.pixelColor(x, y).lightness() > 200 ? 1 : 0;
        EXPECT_GT(light, 20) << type << ": the white icon in the middle";
    }
    EXPECT_FALSE(pendingTile("application/pdf")->view()) << "a sealed document keeps the file plate";
    uninstallMediaViews();
}

// A tile decodes its picture near the size it is painted at, not whole.
TEST_F(PhoneMediaViewerTest, AChatTileDecodesItsPictureAtItsOwnSize) {
    state::Lifetime life;
    installMediaViews({container.get(), life.token()});
    const auto block = tileOf(2, 4);
    ASSERT_TRUE(block->view());
    QWidget target;
    target.resize(200, 150);
    const auto pictures = container->read(mediaPicturesProvider);
    const QString url = QStringLiteral("https://media.test/p2.png");
    QColor centre;
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        QPixmap canvas(200, 150);
        canvas.fill(Qt::magenta);
        QPainter p(&canvas);
        block->paintStatic(p, QRect(0, 0, 200, 150), ui::Tokens::dark());
        p.end();
        centre = canvas.toImage().pixelColor(100, 75);
        return pictures->thumbnail(url, pictureCover(QSizeF(200, 150), 1), nullptr).status ==
               MediaPicture::Status::ready;
    }));
    const auto decoded = pictures->thumbnail(url, pictureCover(QSizeF(200, 150), 1), nullptr).decoded;
    EXPECT_LT(decoded->frames.front().width(), 400) << "a 1200-wide picture is not decoded whole for a tile";
    EXPECT_GE(decoded->frames.front().width(), 200);
    uninstallMediaViews();
}

TEST_F(PhoneMediaViewerTest, AVideoPagePlaysFromItsDiscSkipsByDoubleTapsAndFeedsTheBar) {
    PhoneMediaViewer* viewer = openPlayingVideo();
    ASSERT_TRUE(viewer);
    QStringList& log = *fakeLog;
    auto& made = *fakeMade;
    auto* bar = find<ViewerVideoBar>(QStringLiteral("phone-media-bar"));
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->isVisible()) << "the bar follows the active page";
    EXPECT_TRUE(bar->controls());

    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty())
        window->grab().save(dir + QStringLiteral("/phone-viewer-video.png"));
    auto* disc = find(QStringLiteral("phone-media-play"));
    ASSERT_TRUE(disc);
    EXPECT_TRUE(disc->isVisible());
    auto* pager = find(QStringLiteral("phone-media-pager"));
    const QPoint discCentre = disc->mapTo(pager, disc->rect().center());
    QTest::mouseClick(pager, Qt::LeftButton, {}, discCentre);
    settle();
    EXPECT_FALSE(made.front()->state().playing) << "the disc pauses";
    EXPECT_TRUE(viewer->panelsShown()) << "a tap on the disc is not a tap on the page";

    // A double tap in the right third skips ten seconds on and shows its badge.
    made.front()->position_ = std::chrono::milliseconds(3000);
    MediaVideoState s = made.front()->state();
    s.position = std::chrono::milliseconds(3000);
    s.duration = std::chrono::milliseconds(60000);
    made.front()->publish(s);
    log.clear();
    QTest::mouseDClick(pager, Qt::LeftButton, {}, QPoint(350, 400));
    settle();
    EXPECT_TRUE(log.contains(QStringLiteral("seek 13000"))) << log.join(QStringLiteral(", ")).toStdString();
    auto* badge = find(QStringLiteral("phone-media-jump:1"));
    ASSERT_TRUE(badge);
    EXPECT_TRUE(badge->isVisible());
    log.clear();
    QTest::mouseDClick(pager, Qt::LeftButton, {}, QPoint(195, 400));
    settle();
    EXPECT_FALSE(log.join(QLatin1Char(',')).contains(QStringLiteral("seek")))
        << "the middle third does nothing";

    viewer->nextRate();
    EXPECT_DOUBLE_EQ(viewer->rate(), 1.5);

    // Playback that waits for data shows the stall ring after 400 ms; its press pauses, and the page's own
    // pause brings the hidden panels back.
    QTest::mouseClick(pager, Qt::LeftButton, {}, QPoint(195, 150));
    settle();
    ASSERT_FALSE(viewer->panelsShown());
    s = made.front()->state();
    s.playing = s.started = s.buffering = true;
    made.front()->publish(s);
    auto* stall = find(QStringLiteral("phone-media-stall"));
    ASSERT_TRUE(stall);
    EXPECT_FALSE(stall->isVisible());
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return stall->isVisible();
    }));
    QTest::mouseClick(pager, Qt::LeftButton, {}, stall->mapTo(pager, stall->rect().center()));
    settle();
    EXPECT_FALSE(made.front()->state().playing);
    EXPECT_TRUE(viewer->panelsShown()) << "the page paused by itself: the panels come back";
    QTest::keyClick(viewer, Qt::Key_Escape);
    settle();
    window.reset();
    settle();
    EXPECT_TRUE(log.contains(QStringLiteral("dispose"))) << "the page lets its player go";
}

TEST_F(PhoneMediaViewerTest, TwoFingersPinchThePhotoWithARubberBandAndSettleIntoItsRange) {
    const auto [viewer, page, pager, mid] = openDecodedPhoto();
    ASSERT_TRUE(viewer && page && pager);
    const auto scale = [page = page] { return page->property("scale").toDouble(); };
    QPointingDevice* device = QTest::createTouchDevice();
    struct Case {
        double spread;  // the fingers' distance at the end over their distance at the start
        double shown;   // the scale while the fingers are down
        double settled;
    };
    const Case cases[] = {
        {2.0, 2.0, 2.0},
        {7.0, 5.6, 5.0},  // past the largest scale: stretched by 0.3, settles at 5
        {0.6, 0.8, 1.0},  // below 1: stretched by half, settles at 1
    };
    for (const Case& c : cases) {
        // Back to rest between cases.
        if (scale() > 1.01) QTest::mouseDClick(pager, Qt::LeftButton, {}, mid);
        settle();
        const int d = 40;
        QTest::touchEvent(pager, device).press(0, mid - QPoint(d, 0)).press(1, mid + QPoint(d, 0));
        const int to = int(std::lround(d * c.spread));
        QTest::touchEvent(pager, device).move(0, mid - QPoint(to, 0)).move(1, mid + QPoint(to, 0));
        settle();
        EXPECT_NEAR(scale(), c.shown, 0.01) << c.spread;
        EXPECT_EQ(viewer->zoomed(), c.shown > 1.01) << "the pager locks while zoomed";
        QTest::touchEvent(pager, device).release(0, mid - QPoint(to, 0)).release(1, mid + QPoint(to, 0));
        settle();
        EXPECT_NEAR(scale(), c.settled, 0.001) << c.spread;
        EXPECT_TRUE(viewer->panelsShown()) << "a pinch is no tap";
        EXPECT_EQ(viewer->index(), 1) << "a pinch is no page swipe";
    }

    // Lifting one finger ends the pinch and the other pans the zoomed picture at once.
    QTest::touchEvent(pager, device).press(0, mid - QPoint(40, 0)).press(1, mid + QPoint(40, 0));
    QTest::touchEvent(pager, device).move(0, mid - QPoint(100, 0)).move(1, mid + QPoint(100, 0));
    QTest::touchEvent(pager, device).release(0, mid - QPoint(100, 0)).stationary(1);
    settle();
    EXPECT_NEAR(scale(), 2.5, 0.01);
    const QPixmap before = page->grab();
    QTest::touchEvent(pager, device).move(1, mid + QPoint(60, -30));
    QTest::touchEvent(pager, device).release(1, mid + QPoint(60, -30));
    settle();
    EXPECT_NE(page->grab().toImage(), before.toImage()) << "the remaining finger pans";
    EXPECT_EQ(viewer->index(), 1);
}

TEST_F(PhoneMediaViewerTest, AZoomedPhotoPansWithARubberBandAndSettlesInsideItsEdges) {
    const auto [viewer, page, pager, mid] = openDecodedPhoto();
    ASSERT_TRUE(viewer && page && pager);
    QTest::mouseDClick(pager, Qt::LeftButton, {}, mid);
    settle();
    const double scale = page->property("scale").toDouble();
    ASSERT_GT(scale, 1.01);
    const ZoomGeometry geo{QSizeF(page->size()), page->property("natural").toSizeF(), 5, true};
    const double reach = geo.reach(scale).x();
    // The scale chip shows the factor and goes a second after the last change of the scale.
    auto* chip = find(QStringLiteral("phone-media-scale"));
    ASSERT_TRUE(chip);
    EXPECT_TRUE(chip->isVisible());
    ASSERT_TRUE(test::spinUntil(
        [&] {
            settle();
            return !chip->isVisible();
        },
        std::chrono::seconds(3)));

    // A drag to the right far beyond the picture's edge.
    QTest::mousePress(pager, Qt::LeftButton, {}, mid);
    for (int x = 10; x <= 600; x += 10) QTest::mouseMove(pager, mid + QPoint(x, 0));
    settle();
    const double dragged = page->property("offset").toPointF().x();
    EXPECT_GT(dragged, reach) << "past the edge the picture still follows";
    EXPECT_LT(dragged, reach + 600 * 0.5) << "but with a rubber band";
    EXPECT_FALSE(chip->isVisible()) << "a pan changes no scale: the chip stays away";
    QTest::mouseRelease(pager, Qt::LeftButton, {}, mid + QPoint(600, 0));
    settle();
    EXPECT_NEAR(page->property("offset").toPointF().x(), reach, 0.5) << "it settles at its edge";
    EXPECT_EQ(viewer->index(), 1) << "a zoomed picture pans instead of paging";
}

TEST_F(PhoneMediaViewerTest, AVideoPageShowsItsPosterUntilThePlayerHasAFrame) {
    useFakeVideos();
    served->bytes.insert(QStringLiteral("https://media.test/poster.png"),
                         test_pictures::picturePng(1280, 720, QColor(230, 40, 40)));
    auto clip = contracts::AttachmentPayload::fromJson(Json{{"id", "v1"},
                                                            {"url", "https://media.test/clip.mp4"},
                                                            {"thumbUrl", "https://media.test/poster.png"},
                                                            {"filename", "clip.mp4"},
                                                            {"type", "video/mp4"},
                                                            {"size", 1000},
                                                            {"width", 1280},
                                                            {"height", 720}});
    items = {MediaViewerItem{clip, std::nullopt, std::nullopt, std::nullopt, std::nullopt, QString()}};
    ASSERT_TRUE(open(0));
    auto* page = find(QStringLiteral("phone-media-page:v1"));
    ASSERT_TRUE(page);
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !fakeMade->empty() && fakeMade->front();
    }));
    // The player is still opening: nothing has started.
    MediaVideoState opening = fakeMade->front()->state();
    opening.started = false;
    fakeMade->front()->publish(opening);
    QColor beside;
    // The fake player never has a frame: the poster stays, blurred and dimmed, in the video's place,
    // with the load ring at its centre.
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        beside = page->grab().toImage().pixelColor(page->width() / 10, page->height() / 2);
        // (The page grabbed alone lies on the window's light ground, not on the viewer's dark one.)
        return beside.red() > 140 && beside.red() - beside.green() > 80 && beside.red() - beside.blue() > 80;
    })) << "no poster on the page: "
        << beside.name().toStdString();
    auto* ring = find(QStringLiteral("phone-media-load-cancel"));
    ASSERT_TRUE(ring);
    EXPECT_TRUE(ring->isVisible()) << "the video is loading";
    EXPECT_FALSE(find(QStringLiteral("phone-media-play"))->isVisible()) << "no play disc while it loads";
}

TEST_F(PhoneMediaViewerTest, RotateAsksForTheOtherOrientationUntilTheViewerGoes) {
    PhoneMediaViewer* viewer = open(0);
    ASSERT_TRUE(viewer);
    using platform::ScreenOrientation;
    viewer->rotate();
    EXPECT_EQ(platform::PreferredOrientations::current(),
              (QList<ScreenOrientation>{ScreenOrientation::landscapeLeft, ScreenOrientation::landscapeRight}))
        << "a tall viewer asks for landscape";
    window->resize(800, 390);
    settle();
    viewer->rotate();
    EXPECT_EQ(platform::PreferredOrientations::current(),
              QList<ScreenOrientation>{ScreenOrientation::portraitUp});
    QTest::keyClick(viewer, Qt::Key_Escape);
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !window->findChild<PhoneMediaViewer*>(QStringLiteral("media-viewer"));
    }));
    EXPECT_TRUE(platform::PreferredOrientations::current().isEmpty()) << "any orientation again";
}

TEST_F(PhoneMediaViewerTest, AScrubPreviewsInASecondMutedPlayerThatSeeksAtMostEvery120ms) {
    ASSERT_TRUE(openPlayingVideo());
    QStringList& log = *fakeLog;
    auto& made = *fakeMade;
    auto* bar = find<ViewerVideoBar>(QStringLiteral("phone-media-bar"));
    ASSERT_TRUE(bar && bar->controls());
    ViewerVideoControls* controls = bar->controls();
    const QString opened = log.filter(QStringLiteral("open ")).front();
    log.clear();

    controls->scrubTo(std::chrono::milliseconds(10000));
    ASSERT_EQ(made.size(), 2u) << "the first scrub makes the scrub player";
    auto* scrub = made.back().data();
    EXPECT_TRUE(scrub->muted_);
    EXPECT_FALSE(scrub->state().playing) << "opened paused";
    EXPECT_EQ(log, (QStringList{opened, QStringLiteral("seek 10000")}));
    QWidget* frame = controls->buildScrubFrame(window.get());
    ASSERT_TRUE(dynamic_cast<VideoSurface*>(frame));
    EXPECT_EQ(static_cast<VideoSurface*>(frame)->handle(), scrub) << "the preview shows the scrub player";
    delete frame;

    log.clear();
    for (int at : {11000, 12000, 13000}) controls->scrubTo(std::chrono::milliseconds(at));
    settle();
    EXPECT_TRUE(log.isEmpty()) << "no seek before the throttle";
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !log.isEmpty();
    }));
    EXPECT_EQ(log, QStringList{QStringLiteral("seek 13000")}) << "the latest position wins";
    EXPECT_EQ(made.size(), 2u);

    log.clear();
    controls->scrubTo(std::chrono::milliseconds(20000));
    controls->scrubEnd(std::chrono::milliseconds(21000));
    QTest::qWait(200);
    settle();
    EXPECT_EQ(log, QStringList{QStringLiteral("seek 21000")}) << "the end seeks the main player only";
    EXPECT_EQ(made.front()->position_, std::chrono::milliseconds(21000));

    window.reset();
    settle();
    EXPECT_EQ(log.count(QStringLiteral("dispose")), 2) << "both players are let go";
}

TEST_F(PhoneMediaViewerTest, DeletedMessagesLeaveTheQueueAndTheLastOneClosesTheViewer) {
    test::ManualClock clock;
    auto fake = std::make_shared<test::FakeGateway>(clock);
    container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
        mediaPicturesProvider.overrideWithValue(container->read(mediaPicturesProvider)),
        net::gatewayPortProvider.overrideWithValue(std::shared_ptr<net::GatewayPort>(fake))});
    ui::envOf(window.get()).setContainer(container.get());
    items[2].messageId = QStringLiteral("m2");
    QPointer<PhoneMediaViewer> viewer = open(2);
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->current()->attachment.id, std::optional<QString>(QStringLiteral("p2")));
    fake->push(QStringLiteral("message:deleted"), Json{{"id", "m9"}});
    fake->push(QStringLiteral("message:deleted"), Json::array());
    settle();
    EXPECT_EQ(viewer->items().size(), 3u) << "other messages and unreadable payloads change nothing";
    fake->push(QStringLiteral("message:deleted"), Json{{"id", "m2"}});
    settle();
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->items().size(), 2u);
    EXPECT_EQ(viewer->current()->attachment.id, std::optional<QString>(QStringLiteral("p1")))
        << "the viewer shows the new last item";
    EXPECT_TRUE(find(QStringLiteral("phone-media-page:p1")));
    fake->push(QStringLiteral("message:deleted"), Json{{"id", "m1"}});
    settle();
    EXPECT_TRUE(!viewer || viewer->isClosed()) << "no media left: the viewer leaves";
    window.reset();
    settle();
}

TEST_F(PhoneMediaViewerTest, TheMenuOffersTheItemsDeedsAndTheBackGestureClosesTheStripFirst) {
    PhoneMediaViewer* viewer = open(0);
    ASSERT_TRUE(viewer);
    QTest::mouseClick(find(QStringLiteral("phone-media-menu")), Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return find(QStringLiteral("phone-media-menu:share")) != nullptr;
    }));
    for (const char* key :
         {"phone-media-menu:forward", "phone-media-menu:show-in-chat", "phone-media-menu:copy"})
        EXPECT_TRUE(find(QString::fromUtf8(key))) << key;
    EXPECT_FALSE(find(QStringLiteral("phone-media-menu:delete"))) << "another author's message";
    EXPECT_FALSE(find(QStringLiteral("phone-media-menu:open-with")));
    auto* menu = ui::envOf(window.get()).layers().find(QStringLiteral("media-viewer-menu"));
    ASSERT_TRUE(menu);
    menu->close();
    settle();

    QTest::mouseClick(find(QStringLiteral("phone-media-react")), Qt::LeftButton);
    settle();
    EXPECT_TRUE(viewer->reactOpen());
    EXPECT_TRUE(find(QStringLiteral("reaction-strip")));
    QTest::keyClick(viewer, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(viewer->reactOpen());
    EXPECT_FALSE(viewer->leaving()) << "the back gesture closed only the strip";
    QPointer<PhoneMediaViewer> guard(viewer);
    QTest::keyClick(viewer, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(!guard || guard->isClosed()) << "then the viewer";
}

TEST(PhoneViewerPose, BubbleDragAndRates) {
    const ViewerPose flight = bubblePose(QRectF(0, 100, 400, 300), QRectF(50, 600, 200, 150), 12);
    EXPECT_EQ(flight.offset, QPointF(-50, 425));
    EXPECT_DOUBLE_EQ(flight.scale, 0.5);
    EXPECT_DOUBLE_EQ(flight.radius, 12);
    EXPECT_DOUBLE_EQ(flight.ground, 0);

    const ViewerPose pulled = dragPose(QPointF(10, 200), 800);
    EXPECT_DOUBLE_EQ(pulled.scale, 0.85);
    EXPECT_DOUBLE_EQ(pulled.ground, 0.4);
    EXPECT_DOUBLE_EQ(dragPose(QPointF(0, 100), 800).scale, 1 - 0.15 * 0.5);

    struct Case {
        double dy, velocity;
        bool closes;
    };
    for (const Case& c : std::vector<Case>{{200, 0, true},
                                           {100, 0, false},
                                           {100, 800, true},
                                           {100, -800, false},
                                           {0, -900, true},
                                           {100, 600, false}})
        EXPECT_EQ(dismissCloses(c.dy, c.velocity, 800), c.closes) << c.dy << " " << c.velocity;

    double rate = 1;
    std::vector<double> seen;
    for (int i = 0; i < 4; ++i) seen.push_back(rate = nextViewerRate(rate));
    EXPECT_EQ(seen, (std::vector<double>{1.5, 2.0, 0.5, 1.0}));
    EXPECT_EQ(nextViewerRate(3), 1.0);
}

// The viewer at phone size for review, saved when TALEMO_REVIEW_DIR is set.
TEST(ViewerPlates, MegabytesOf) {
    const struct {
        qint64 bytes;
        const char* language;
        const char* text;
    } cases[] = {{0, "en", "0.0"},       {1572864, "en", "1.5"}, {1572864, "ru", "1,5"},
                 {10485760, "en", "10"}, {15728640, "ru", "15"}, {10480000, "en", "10.0"}};
    for (const auto& c : cases)
        EXPECT_EQ(megabytesOf(c.bytes, QString::fromLatin1(c.language)), QString::fromLatin1(c.text))
            << c.bytes << " " << c.language;
}

// A picture that is not in the cache loads with the ring and its megabytes; the ring's cancel shows the
// failure plate, and the cancelled load's late answer changes nothing; Retry loads it again and shows it.
TEST_F(PhoneMediaViewerTest, APhotoLoadsWithARingThatCancelsAndRetries) {
    auto gate = std::make_shared<QObject>();
    gate->setProperty("closed", true);
    auto servedBytes = served;
    media::MediaFetch fetch = [gate, servedBytes](QString url) -> QCoro::Task<QByteArray> {
        if (gate->property("closed").toBool()) co_await qCoro(gate.get(), &QObject::objectNameChanged);
        co_return servedBytes->bytes.value(url);
    };
    container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
        mediaPicturesProvider.overrideWithValue(container->read(mediaPicturesProvider)),
        media::mediaFetchProvider.overrideWithValue(fetch),
        media::mediaDownloaderProvider.overrideWithValue(std::shared_ptr<media::MediaDownloader>()),
        media::mediaCacheProvider.overrideWithValue(
            std::shared_ptr<media::MediaCache>(std::make_shared<media::NoopMediaCache>())),
        i18n::translatorProvider.overrideWithValue(translator)});
    ui::envOf(window.get()).setContainer(container.get());
    ASSERT_TRUE(open(1));
    auto* page = find(QStringLiteral("phone-media-page:p1"));
    ASSERT_TRUE(page);
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return page->property("load").toString() == QStringLiteral("loading");
    }));
    auto* ring = page->findChild<QWidget*>(QStringLiteral("phone-media-load-cancel"));
    ASSERT_TRUE(ring && ring->isVisible());
    auto* caption = page->findChild<QWidget*>(QStringLiteral("phone-media-load-caption"));
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->property("text").toString(), QStringLiteral("0.0 of 0.0 MB"));
    const QString reviewDir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
    if (!reviewDir.isEmpty())
        window->grab().save(reviewDir + QStringLiteral("/phone-viewer-photo-loading.png"));

    auto* pager = find(QStringLiteral("phone-media-pager"));
    QTest::mouseClick(pager, Qt::LeftButton, {}, ring->mapTo(pager, QPoint(ring->width() / 2, 24)));
    settle();
    EXPECT_EQ(page->property("load").toString(), QStringLiteral("failed"));
    auto* failed = page->findChild<QWidget*>(QStringLiteral("phone-media-load-failed"));
    auto* retry = page->findChild<QWidget*>(QStringLiteral("phone-media-load-retry"));
    ASSERT_TRUE(failed && retry && retry->isVisible());
    EXPECT_EQ(failed->property("text").toString(), QStringLiteral("Could not load"));
    EXPECT_FALSE(ring->isVisible());
    if (!reviewDir.isEmpty())
        window->grab().save(reviewDir + QStringLiteral("/phone-viewer-photo-failed.png"));

    // The cancelled load answers late: the page stays failed.
    gate->setProperty("closed", false);
    gate->setObjectName(QStringLiteral("open"));
    settle();
    EXPECT_EQ(page->property("load").toString(), QStringLiteral("failed"));

    QTest::mouseClick(pager, Qt::LeftButton, {}, retry->mapTo(pager, retry->rect().center()));
    EXPECT_TRUE(decodedPhotoPage(QStringLiteral("p1"))) << "Retry did not load the picture";
    EXPECT_EQ(page->property("load").toString(), QStringLiteral("ready"));
    EXPECT_FALSE(retry->isVisible());
}

// The video's load ring puts the load on hold: no playback until the play disc starts it. Hiding the
// application before the first frame holds the load too; the failure plate's Retry opens the video again.
TEST_F(PhoneMediaViewerTest, AVideoLoadOnHoldWaitsForThePlayDiscAndAFailureRetries) {
    PhoneMediaViewer* viewer = openPlayingVideo();
    ASSERT_TRUE(viewer);
    QStringList& log = *fakeLog;
    auto* handle = fakeMade->front().data();
    auto* pager = find(QStringLiteral("phone-media-pager"));
    auto* ring = find(QStringLiteral("phone-media-load-cancel"));
    auto* disc = find(QStringLiteral("phone-media-play"));
    ASSERT_TRUE(ring && disc);
    MediaVideoState s = handle->state();
    s.started = false;
    handle->publish(s);
    settle();
    ASSERT_TRUE(ring->isVisible()) << "a video that has not started shows the load ring";
    if (const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR"); !dir.isEmpty())
        window->grab().save(dir + QStringLiteral("/phone-viewer-video-loading.png"));
    EXPECT_FALSE(disc->isVisible());
    log.clear();
    QTest::mouseClick(pager, Qt::LeftButton, {}, ring->mapTo(pager, QPoint(ring->width() / 2, 24)));
    settle();
    EXPECT_FALSE(ring->isVisible()) << "a held load shows no ring";
    EXPECT_TRUE(disc->isVisible());
    EXPECT_EQ(log, QStringList{QStringLiteral("pause")});
    EXPECT_TRUE(viewer->panelsShown()) << "a tap on the ring is not a tap on the page";
    QTest::mouseClick(pager, Qt::LeftButton, {}, disc->mapTo(pager, disc->rect().center()));
    settle();
    EXPECT_TRUE(handle->state().playing) << "the play disc starts a held load";

    // Hidden before the first frame: paused and held, nothing resumes it.
    s = handle->state();
    s.started = false;
    handle->publish(s);
    settle();
    ASSERT_TRUE(ring->isVisible());
    log.clear();
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationHidden);
    settle();
    EXPECT_TRUE(log.contains(QStringLiteral("pause")));
    EXPECT_FALSE(ring->isVisible());
    EXPECT_TRUE(disc->isVisible());
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    settle();
    EXPECT_FALSE(log.contains(QStringLiteral("play")));

    // A failure: the plate with Retry, which opens the video again.
    s = handle->state();
    s.failed = true;
    handle->publish(s);
    settle();
    auto* retry = find(QStringLiteral("phone-media-load-retry"));
    auto* failed = find(QStringLiteral("phone-media-load-failed"));
    ASSERT_TRUE(retry && failed && retry->isVisible());
    EXPECT_EQ(failed->property("text").toString(), QStringLiteral("Could not load"));
    EXPECT_FALSE(disc->isVisible());
    log.clear();
    QTest::mouseClick(pager, Qt::LeftButton, {}, retry->mapTo(pager, retry->rect().center()));
    EXPECT_TRUE(test::spinUntil([&] {
        settle();
        return log.contains(QStringLiteral("open https://media.test/clip.mp4"));
    })) << log.join(QStringLiteral(", ")).toStdString();
}

// Skips are clamped to the video: not below 0, not past a known end, unclamped while the duration is 0.
TEST_F(PhoneMediaViewerTest, SkipsStayInsideTheVideo) {
    ASSERT_TRUE(openPlayingVideo());
    QStringList& log = *fakeLog;
    auto* handle = fakeMade->front().data();
    auto* pager = find(QStringLiteral("phone-media-pager"));
    const struct {
        int position, duration, x;
        const char* seek;
    } cases[] = {{3000, 60000, 20, "seek 0"},
                 {55000, 60000, 370, "seek 60000"},
                 {3000, 0, 370, "seek 13000"},
                 {30000, 60000, 20, "seek 20000"}};
    for (const auto& c : cases) {
        MediaVideoState s = handle->state();
        s.position = std::chrono::milliseconds(c.position);
        s.duration = std::chrono::milliseconds(c.duration);
        s.failed = false;
        s.started = true;
        handle->publish(s);
        log.clear();
        QTest::mouseDClick(pager, Qt::LeftButton, {}, QPoint(c.x, 400));
        settle();
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.seek)))
            << c.position << "/" << c.duration << ": " << log.join(QStringLiteral(", ")).toStdString();
    }
}

// An album of a video and a photo in one message with a caption: the bottom panel stacks caption, strip,
// video bar and actions with their own gaps; a scrub blanks caption and strip (keeping their room) and shows
// the preview with its time; paging away mid-scrub ends the scrub with its preview.
TEST_F(PhoneMediaViewerTest, TheBottomPanelStacksItsPiecesAndAScrubBlanksCaptionAndStripUntilThePageGoes) {
    PhoneMediaViewer* viewer = openPlaying({clipInMessage(), items[0]});
    ASSERT_TRUE(viewer);
    MediaVideoState playing = fakeMade->front()->state();
    playing.duration = std::chrono::milliseconds(60000);
    fakeMade->front()->publish(playing);
    settle();
    auto* bottom = find(QStringLiteral("phone-media-bottom"));
    auto* caption = find(QStringLiteral("phone-media-caption"));
    auto* strip = find(QStringLiteral("phone-media-strip"));
    auto* bar = find<ViewerVideoBar>(QStringLiteral("phone-media-bar"));
    auto* actions = find(QStringLiteral("phone-media-actions"));
    ASSERT_TRUE(bottom && caption && strip && bar && actions);
    for (QWidget* piece : {caption, strip, static_cast<QWidget*>(bar), actions})
        EXPECT_TRUE(piece->isVisible()) << piece->objectName().toStdString();
    EXPECT_EQ(caption->geometry().top(), 12);
    EXPECT_EQ(strip->geometry().top(), caption->geometry().bottom() + 1 + 10);
    EXPECT_EQ(bar->geometry().top(), strip->geometry().bottom() + 1 + 10);
    EXPECT_EQ(actions->geometry().top(), bar->geometry().bottom() + 1 + 4) << "4 after the video bar";
    EXPECT_EQ(bottom->height(), actions->geometry().bottom() + 1 + 30) << "the panel ends 30 under the row";
    EXPECT_EQ(bottom->geometry().bottom() + 1, window->height());

    // A drag along the track: caption and strip are not drawn but keep their room; the preview's time.
    auto* track = find(QStringLiteral("phone-media-track"));
    ASSERT_TRUE(track);
    const QRect before = strip->geometry();
    bar->scrubToPoint(QPointF(track->mapToGlobal(QPoint(track->width() / 2, track->height() / 2))));
    settle();
    for (QWidget* piece : {caption, strip}) {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(piece->graphicsEffect());
        ASSERT_TRUE(effect) << piece->objectName().toStdString();
        EXPECT_EQ(effect->opacity(), 0.0);
    }
    EXPECT_EQ(strip->geometry(), before);
    auto* preview = find<ViewerScrubPreview>(QStringLiteral("phone-media-scrub"));
    ASSERT_TRUE(preview);
    auto* time = preview->findChild<QWidget*>(QStringLiteral("phone-media-scrub-time"));
    ASSERT_TRUE(time);
    EXPECT_EQ(preview->timeText(), QStringLiteral("0:30"));
    EXPECT_GE(time->geometry().top(), 68 + 8) << "under the frame";

    // Paging to the photo in mid-scrub: the scrub ends with its page.
    viewer->goTo(1);
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return viewer->index() == 1;
    }));
    settle();
    EXPECT_FALSE(find(QStringLiteral("phone-media-scrub"))) << "no preview left over the photo";
    EXPECT_FALSE(caption->graphicsEffect());
    EXPECT_FALSE(strip->graphicsEffect());
    window.reset();
    settle();
}

// In landscape a playing video's bar takes the reply, forward and share buttons (icons 22) and the actions
// row goes; back in portrait the row is back and the bar holds none.
TEST_F(PhoneMediaViewerTest, InLandscapeTheVideoBarHoldsTheMessageActions) {
    ASSERT_TRUE(openPlaying({clipInMessage()}));
    auto* bar = find<ViewerVideoBar>(QStringLiteral("phone-media-bar"));
    auto* actions = find(QStringLiteral("phone-media-actions"));
    ASSERT_TRUE(bar && actions);
    const auto inBar = [&](const char* key) { return bar->findChild<QWidget*>(QString::fromLatin1(key)); };
    EXPECT_FALSE(inBar("phone-media-reply")) << "portrait: none in the bar";
    EXPECT_TRUE(actions->isVisible());

    window->resize(800, 390);
    settle();
    EXPECT_FALSE(actions->isVisible()) << "landscape: the row goes";
    for (const char* key : {"phone-media-reply", "phone-media-forward", "phone-media-share"}) {
        QWidget* button = inBar(key);
        ASSERT_TRUE(button) << key;
        EXPECT_TRUE(button->isVisible()) << key;
        EXPECT_EQ(button->size(), QSize(44, 44)) << key;
    }
    auto* rotate = find(QStringLiteral("phone-media-rotate"));
    ASSERT_TRUE(rotate);
    EXPECT_LE(inBar("phone-media-share")->geometry().right(), rotate->geometry().left())
        << "before the rotate button";
    EXPECT_FALSE(inBar("phone-media-react")) << "no react in the bar";

    window->resize(390, 800);
    settle();
    EXPECT_TRUE(actions->isVisible());
    EXPECT_FALSE(inBar("phone-media-reply"));
    window.reset();
    settle();
}

// The panels fade over 160 ms and take no touch while fading out; the header names another author by the
// user's own nickname for them.
TEST_F(PhoneMediaViewerTest, PanelsFadeAndTheHeaderUsesTheNickname) {
    auto rest = std::make_shared<test::FakeRest>(QStringLiteral("https://api.test"));
    container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
        mediaPicturesProvider.overrideWithValue(container->read(mediaPicturesProvider)),
        i18n::translatorProvider.overrideWithValue(translator),
        net::restPortProvider.overrideWithValue(std::static_pointer_cast<net::RestPort>(rest))});
    ui::envOf(window.get()).setContainer(container.get());
    for (MediaViewerItem& item : items)
        item.author = item.author->copyWith({.avatarId = QStringLiteral("avatars/mira.png")});
    preferences::LocalNicknames::setCurrent(
        preferences::NicknameMap({{QStringLiteral("u2"), QStringLiteral("Aunt Mira")}}));
    PhoneMediaViewer* viewer = open(0);
    ASSERT_TRUE(viewer);
    settle();
    auto* author = find(QStringLiteral("phone-media-author"));
    ASSERT_TRUE(author);
    EXPECT_EQ(author->accessibleName(), QStringLiteral("Aunt Mira")) << "the user's nickname, not \"Mira\"";
    auto* avatar = find<LetterAvatar>(QStringLiteral("phone-media-avatar"));
    ASSERT_TRUE(avatar);
    EXPECT_EQ(avatar->picture(), rest->mediaObjectUrl(QStringLiteral("avatars/mira.png")))
        << "the author's picture from the REST endpoint";
    auto* when = find(QStringLiteral("phone-media-when"));
    ASSERT_TRUE(when);
    EXPECT_EQ(when->accessibleName(),
              ui::formatDayAndTime(translator, QStringLiteral("2026-03-12T14:05:00.000Z")) +
                  QStringLiteral(" · 1 of 3"))
        << "the day as the chat writes it, in the interface language, and the album counter";
    auto* header = find(QStringLiteral("phone-media-header"));
    ASSERT_TRUE(header);
    preferences::LocalNicknames::setCurrent(preferences::NicknameMap());

    ui::setReducedMotion(false);
    viewer->togglePanels();
    QTest::qWait(60);
    EXPECT_TRUE(header->isVisible()) << "still fading";
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(header->graphicsEffect());
    ASSERT_TRUE(effect);
    EXPECT_GT(effect->opacity(), 0.0);
    EXPECT_LT(effect->opacity(), 1.0);
    EXPECT_TRUE(header->testAttribute(Qt::WA_TransparentForMouseEvents)) << "no touch while fading out";
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !header->isVisible();
    }));
    viewer->togglePanels();
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return header->isVisible() && !header->graphicsEffect();
    }));
    EXPECT_FALSE(header->testAttribute(Qt::WA_TransparentForMouseEvents));
    ui::setReducedMotion(true);
}

// A playing video hides the panels 3 s after the last touch: a press anywhere on the viewer (here the video
// bar's empty middle) starts the wait again.
TEST_F(PhoneMediaViewerTest, AnyTouchRestartsThePanelsWait) {
    PhoneMediaViewer* viewer = openPlayingVideo();
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(viewer->panelsShown());
    QTest::qWait(1500);
    auto* bar = find(QStringLiteral("phone-media-bar"));
    ASSERT_TRUE(bar);
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 10));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 10));
    QTest::qWait(1800);
    settle();
    EXPECT_TRUE(viewer->panelsShown()) << "3.3 s after playback began, 1.8 s after the touch";
    EXPECT_TRUE(test::spinUntil(
        [&] {
            settle();
            return !viewer->panelsShown();
        },
        std::chrono::seconds(4)))
        << "then they hide";
    window.reset();
    settle();
}

// The strip's more cell closes the strip and opens the reaction sheet; its pick closes the sheet and
// reacts to the shown message.
TEST_F(PhoneMediaViewerTest, TheStripsMoreCellOpensTheReactionSheetWhosePickReacts) {
    test::ManualClock clock;
    const auto fake = useMessagesController(clock);
    PhoneMediaViewer* viewer = open(0);
    ASSERT_TRUE(viewer);
    QTest::mouseClick(find(QStringLiteral("phone-media-react")), Qt::LeftButton);
    settle();
    auto* more = find(QStringLiteral("reaction-strip-more"));
    ASSERT_TRUE(more) << "every reaction allowed: the strip offers more";
    QTest::mouseClick(more, Qt::LeftButton, {}, more->rect().center());
    settle();
    EXPECT_FALSE(viewer->reactOpen()) << "the more cell closes the strip";
    QPointer<ui::Layer> sheet = ui::envOf(window.get()).layers().find(QStringLiteral("reaction-sheet"));
    ASSERT_TRUE(sheet);
    auto* grid = sheet->findChild<chat::ReactionPickerGrid*>(QStringLiteral("reaction-sheet"));
    ASSERT_TRUE(grid);
    EXPECT_GE(grid->height(), 320);
    EXPECT_LE(grid->height(), 456);
    const QString heart = QString::fromUtf8("\u2764\ufe0f");
    EXPECT_TRUE(grid->pick(heart));
    settle();
    EXPECT_TRUE(!sheet || sheet->isClosed()) << "a pick closes the sheet";
    const auto sent = fake->payloads(QStringLiteral("message:react"));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().at("messageId"), "m1");
    EXPECT_EQ(sent.front().at("emoji"), heart.toStdString());
    EXPECT_FALSE(viewer->leaving()) << "the viewer stays";
    window.reset();
    settle();
}

// Reply to a message that is not loaded: the viewer asks the chat for it, then closes without a reply target.
TEST_F(PhoneMediaViewerTest, ReplyToAMessageNotLoadedClosesWithoutAReplyTarget) {
    test::ManualClock clock;
    const auto fake = useMessagesController(clock);
    QPointer<PhoneMediaViewer> viewer = open(0);
    ASSERT_TRUE(viewer);
    QTest::mouseClick(find(QStringLiteral("phone-media-reply")), Qt::LeftButton);
    settle();
    EXPECT_TRUE(!viewer || viewer->leaving()) << "the viewer closes";
    EXPECT_FALSE(container->read(conversations::messagesControllerProvider).replyingTo)
        << "no message to reply to";
    window.reset();
    settle();
}

// A zoomed photo's pan that ends with a cancelled touch stays where the finger left it; a release of the
// same pan (10 px every 16 ms) flings it on by 0.18 s of its velocity.
TEST_F(PhoneMediaViewerTest, ACancelledPanFlingsNothing) {
    const auto [viewer, page, pager, mid] = openDecodedPhoto();
    ASSERT_TRUE(viewer && page && pager);
    test::ManualClock clock;  // the pan's velocity from steps of known pace
    ui::setKitClock(&clock);
    const std::unique_ptr<void, void (*)(void*)> systemClockAgain(&clock,
                                                                  [](void*) { ui::setKitClock(nullptr); });
    QPointingDevice* device = QTest::createTouchDevice();
    for (const bool cancelled : {true, false}) {
        if (page->property("scale").toDouble() <= 1.01) QTest::mouseDClick(pager, Qt::LeftButton, {}, mid);
        settle();
        const double scale = page->property("scale").toDouble();
        ASSERT_GT(scale, 1.01);
        const ZoomGeometry geo{QSizeF(page->size()), page->property("natural").toSizeF(), 5, true};
        ASSERT_GT(geo.reach(scale).x(), 200);
        QTest::touchEvent(pager, device).press(0, mid);
        for (int x = 10; x <= 60; x += 10) {
            clock.advance(std::chrono::milliseconds(16));
            QTest::touchEvent(pager, device).move(0, mid + QPoint(x, 0));
        }
        const QPointF left = page->property("offset").toPointF();
        if (cancelled) {
            QTouchEvent cancel(QEvent::TouchCancel, device);
            QCoreApplication::sendEvent(pager, &cancel);
        } else {
            QTest::touchEvent(pager, device).release(0, mid + QPoint(60, 0));
        }
        settle();
        const double settledAt = page->property("offset").toPointF().x();
        if (cancelled)
            EXPECT_NEAR(settledAt, left.x(), 0.5) << "no fling after a cancel";
        else
            EXPECT_NEAR(settledAt, settleAfterGesture(geo, left, scale, QPointF(625, 0)).offset.x(), 0.5)
                << "a release flings it on by 0.18 s of 625 px/s";
        QTest::mouseDClick(pager, Qt::LeftButton, {}, mid);  // back to 1×
        settle();
    }
    EXPECT_EQ(viewer->index(), 1);
}

TEST_F(PhoneMediaViewerTest, ReviewPicturesOfTheVideoBar) {
    const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "TALEMO_REVIEW_DIR is not set";
    ASSERT_TRUE(openPlaying({clipInMessage(), items[0], items[1]}));
    MediaVideoState playing = fakeMade->front()->state();
    playing.duration = std::chrono::milliseconds(60000);
    playing.buffered = std::chrono::milliseconds(40000);
    fakeMade->front()->publish(playing);
    settle();
    auto* bar = find<ViewerVideoBar>(QStringLiteral("phone-media-bar"));
    auto* track = find(QStringLiteral("phone-media-track"));
    ASSERT_TRUE(bar && track);
    bar->scrubToPoint(QPointF(track->mapToGlobal(QPoint(track->width() * 2 / 3, track->height() / 2))));
    settle();
    EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/phone-viewer-scrub.png")));
    bar->scrubEndDrag();
    window->resize(800, 390);
    settle();
    EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/phone-viewer-landscape-video.png")));
    window.reset();
    settle();
}

TEST_F(PhoneMediaViewerTest, ReviewPictures) {
    const QString dir = qEnvironmentVariable("TALEMO_REVIEW_DIR");
    if (dir.isEmpty()) GTEST_SKIP() << "TALEMO_REVIEW_DIR is not set";
    PhoneMediaViewer* viewer = open(1);
    ASSERT_TRUE(viewer);
    test::spinUntil(
        [&] {
            settle();
            window->grab();
            return false;
        },
        std::chrono::milliseconds(800));
    EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/phone-viewer-album.png")));
    QTest::mouseClick(find(QStringLiteral("phone-media-pager")), Qt::LeftButton, {}, QPoint(195, 400));
    settle();
    EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/phone-viewer-bare.png")));
    viewer->closeViewer();
    settle();

    // The flight out of a painted tile, caught on its way (motion on).
    state::Lifetime life;
    installMediaViews({container.get(), life.token()});
    const auto block = tileOf(0, 12);
    TileSource source(block);
    auto* list = new ui::VirtualList(window.get());
    list->setGeometry(0, 500, 390, 300);
    list->setSource(&source);
    list->show();
    for (int i = 0; i < 20; ++i) {
        settle();
        list->viewport()->repaint();
        QTest::qWait(10);
    }
    conversations::UiMessage message;
    message.id = QStringLiteral("m1");
    message.conversationId = QStringLiteral("c1");
    message.attachments = {items[0].attachment};
    ui::setReducedMotion(false);
    ASSERT_TRUE(chat::mediaOpener(list, message, QStringLiteral("p0")));
    QTest::qWait(20);
    EXPECT_TRUE(window->grab().save(dir + QStringLiteral("/phone-viewer-flight.png")));
    QTest::qWait(400);
    ui::setReducedMotion(true);
    if (auto* v = window->findChild<PhoneMediaViewer*>(QStringLiteral("media-viewer"))) v->leave();
    settle();
    delete list;
    uninstallMediaViews();
}

}  // namespace
}  // namespace talemo::chat
