// Video stickers (WEBM) play through the client's video handle: muted, from the sticker's file in memory,
// at most as many at once as the sticker budget allows; a view that leaves the screen pauses its player and
// lets it go 30 s later, and its place goes to a view that waited.

#include <gtest/gtest.h>

#include <QPainter>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include "core/media/media_cache.h"
#include "core/state/clock_provider.h"
#include "core/state/provider_container.h"
#include "fake_video_handle.h"
#include "features/chat/media/gif_video_player.h"
#include "features/expressions/expression_pictures.h"
#include "features/expressions/media/expression_media.h"
#include "manual_clock.h"
#include "run_task.h"
#include "sample_webm.h"

namespace talemo::chat {
namespace {

using expressions::AnimationBudget;

constexpr QColor kStickerRed(220, 40, 40);

// A handle whose frames are red once it plays.
class RedStickerHandle final : public test_video::FakeVideoHandle {
public:
    using FakeVideoHandle::FakeVideoHandle;
    QImage frame() const override {
        if (!state().started) return {};
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(kStickerRed);
        return image;
    }
    // A new frame arrives.
    void tick() {
        MediaVideoState s = state();
        s.position += std::chrono::milliseconds(40);
        publish(s);
    }
};

// A row of 64 × 64 sticker views painted as the grids paint them; `shown` limits which are painted.
class StickerVideoRow : public QWidget {
public:
    StickerVideoRow(std::vector<contracts::StickerPayload> stickers, expressions::ExpressionEnv env)
        : stickers_(std::move(stickers)), env_(std::move(env)) {
        resize(64 * int(stickers_.size()), 64);
    }
    std::vector<int> shown;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        for (int i = 0; i < int(stickers_.size()); ++i) {
            if (!shown.empty() && std::find(shown.begin(), shown.end(), i) == shown.end()) continue;
            expressions::paintSticker(painter, QRectF(64 * i, 0, 64, 64), stickers_[std::size_t(i)], env_,
                                      std::nullopt, &stickers_[std::size_t(i)]);
        }
    }

private:
    std::vector<contracts::StickerPayload> stickers_;
    expressions::ExpressionEnv env_;
};

class StickerVideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto media = std::make_shared<expressions::ExpressionMedia>(
            std::make_shared<media::NoopMediaCache>(),
            [](QString) -> QCoro::Task<QByteArray> { co_return QByteArray("webm file"); },
            [](const QString& id) -> std::optional<QString> {
                return QStringLiteral("http://127.0.0.1/m/") + id;
            },
            [](const QString& url) { return url; });
        const MediaVideoFactory factory = [made = made, log = log]() -> std::unique_ptr<MediaVideoHandle> {
            auto handle = std::make_unique<RedStickerHandle>(log.get());
            made->emplace_back(handle.get());
            return handle;
        };
        container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            expressions::expressionMediaProvider.overrideWithValue(media),
            state::clockProvider.overrideWithValue(&clock),
            expressions::stickerVideoMakerProvider.overrideWithValue(stickerVideoMaker(factory)),
        });
        AnimationBudget::instance().reset();
    }
    void TearDown() override {
        row.reset();
        if (container) container->dispose();
        AnimationBudget::instance().reset();
    }
    void make(int count) {
        std::vector<contracts::StickerPayload> stickers(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            stickers[std::size_t(i)].id = QStringLiteral("s%1").arg(i);
            stickers[std::size_t(i)].mediaId = QStringLiteral("m%1").arg(i);
            stickers[std::size_t(i)].format = QStringLiteral("webm");
        }
        row = std::make_unique<StickerVideoRow>(
            std::move(stickers), expressions::ExpressionEnv{container.get(), state::AliveToken(alive)});
        row->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(row.get()));
    }
    // Paints, lets the players' file reads finish, and paints again with their first frames.
    void paint() {
        row->repaint();
        QCoreApplication::processEvents();
        QTest::qWait(20);
        row->repaint();
    }
    bool redAt(int i) { return row->grab().toImage().pixelColor(64 * i + 32, 32) == kStickerRed; }
    int alivePlayers() const {
        return int(
            std::count_if(made->begin(), made->end(), [](const auto& h) { return h && !h->disposed(); }));
    }
    int playingPlayers() const {
        return int(std::count_if(made->begin(), made->end(),
                                 [](const auto& h) { return h && !h->disposed() && h->state().playing; }));
    }

    test::ManualClock clock;
    std::shared_ptr<QStringList> log = std::make_shared<QStringList>();
    std::shared_ptr<std::vector<QPointer<RedStickerHandle>>> made =
        std::make_shared<std::vector<QPointer<RedStickerHandle>>>();
    std::shared_ptr<const bool> alive = std::make_shared<const bool>(true);
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<StickerVideoRow> row;
};

TEST_F(StickerVideoTest, PlayersOnlyWithinTheBudgetAndAViewOffScreenGivesItsBack) {
    const int budget = AnimationBudget::kStickerBudget;
    make(budget + 2);
    paint();
    ASSERT_EQ(int(made->size()), budget) << "one player per sticker within the budget";
    EXPECT_EQ(playingPlayers(), budget);
    EXPECT_EQ(log->count(QStringLiteral("open bytes 9")), budget) << "each opened the sticker's file";
    EXPECT_EQ(log->count(QStringLiteral("prefer hardware decoding")), budget)
        << "animated stickers may decode on the graphics hardware";
    for (const auto& handle : *made) EXPECT_TRUE(handle->muted_);
    EXPECT_TRUE(redAt(0)) << "a playing sticker shows its video";
    EXPECT_FALSE(redAt(budget)) << "past the budget the first frame stays";
    EXPECT_FALSE(redAt(budget + 1));

    // The first two scroll away: on their next frames they pause, and their places go to the two waiting.
    row->shown.clear();
    for (int i = 2; i < budget + 2; ++i) row->shown.push_back(i);
    paint();
    QTest::qWait(450);
    (*made)[0]->tick();
    (*made)[1]->tick();
    QCoreApplication::processEvents();
    // Off screen, the players are let go at once: never more than the budget alive, however far one
    // scrolls.
    EXPECT_FALSE((*made)[0] && !(*made)[0]->disposed()) << "a player off screen was kept";
    EXPECT_FALSE((*made)[1] && !(*made)[1]->disposed());
    paint();
    EXPECT_EQ(int(made->size()), budget + 2);
    EXPECT_EQ(playingPlayers(), budget);
    EXPECT_EQ(alivePlayers(), budget);
    EXPECT_TRUE(redAt(budget + 1));
}

TEST(StickerVideo, AWebmStickerPlaysThroughTheVideoPlayer) {
    // The sticker's file from the account's fetch, played from memory by the client's own video handle.
    auto media = std::make_shared<expressions::ExpressionMedia>(
        std::make_shared<media::NoopMediaCache>(),
        [](QString) -> QCoro::Task<QByteArray> { co_return test::greenWebm(); },
        [](const QString& id) -> std::optional<QString> {
            return QStringLiteral("http://127.0.0.1/m/") + id;
        },
        [](const QString& url) { return url; });
    auto handles = std::make_shared<std::vector<QPointer<MediaVideoHandle>>>();
    const MediaVideoFactory factory = [handles]() -> std::unique_ptr<MediaVideoHandle> {
        auto handle = makeMpvVideoHandle();
        handles->emplace_back(handle.get());
        return handle;
    };
    state::ProviderContainer container(std::vector<state::Override>{
        expressions::expressionMediaProvider.overrideWithValue(media),
        expressions::stickerVideoMakerProvider.overrideWithValue(stickerVideoMaker(factory)),
    });
    AnimationBudget::instance().reset();
    contracts::StickerPayload sticker;
    sticker.id = QStringLiteral("s1");
    sticker.mediaId = QStringLiteral("m1");
    sticker.format = QStringLiteral("webm");
    auto alive = std::make_shared<const bool>(true);
    {
        StickerVideoRow row({sticker}, expressions::ExpressionEnv{&container, state::AliveToken(alive)});
        row.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
        row.repaint();
        ASSERT_EQ(handles->size(), 1u);
        const QPointer<MediaVideoHandle> handle = handles->front();
        ASSERT_TRUE(
            test::spinUntil([&] { return handle && (handle->state().started || handle->state().failed); },
                            std::chrono::seconds(15)));
        EXPECT_FALSE(handle->state().failed);
        EXPECT_TRUE(handle->state().playing);
        ASSERT_TRUE(test::spinUntil([&] { return !handle->frame().isNull(); }, std::chrono::seconds(5)));
        row.repaint();
        const QColor middle = row.grab().toImage().pixelColor(32, 32);
        EXPECT_GT(middle.green(), 150) << "the video's green frame";
        EXPECT_LT(middle.red(), 100);
    }
    container.dispose();
    AnimationBudget::instance().reset();
}

}  // namespace
}  // namespace talemo::chat
