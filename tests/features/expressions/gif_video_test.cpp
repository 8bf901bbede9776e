// GIFs in messages played as their videos: at most four players at once among the GIFs on screen, the
// poster while a GIF may not play, a pause when the window loses the focus (the player let go after 30 s
// so), and the player let go when the row leaves the screen (a later start plays from the beginning).

#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>
#include <QWidget>

#include "core/media/media_cache.h"
#include "core/platform/window_state.h"
#include "core/state/clock_provider.h"
#include "core/state/provider_container.h"
#include "features/expressions/expression_pictures.h"
#include "features/expressions/gifs/gif_video.h"
#include "features/expressions/media/expression_media.h"
#include "manual_clock.h"
#include "run_task.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::expressions {
namespace {

// What the fakes of one test did.
struct Players {
    int made = 0;
    int alive = 0;
    int playing = 0;
};

class FakeGifPlayer final : public GifVideoPlayer {
public:
    explicit FakeGifPlayer(std::shared_ptr<Players> players) : players_(std::move(players)) {
        ++players_->made;
        ++players_->alive;
    }
    ~FakeGifPlayer() override {
        if (playing_) --players_->playing;
        --players_->alive;
    }
    void play() override {
        if (!playing_) ++players_->playing;
        playing_ = true;
        started_ = true;
    }
    void pause() override {
        if (playing_) --players_->playing;
        playing_ = false;
    }
    bool playing() const override { return playing_; }
    bool started() const override { return started_; }
    bool failed() const override { return false; }
    QImage frame() const override {
        QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(220, 40, 40));
        return image;
    }
    void setFrameSize(QSize) override {}

private:
    std::shared_ptr<Players> players_;
    bool playing_ = false;
    bool started_ = false;
};

// A column of GIF blocks painted as the message list paints them, 100 high each.
class Column : public QWidget {
public:
    explicit Column(std::vector<std::unique_ptr<ui::RowBlock>>* blocks) : blocks_(blocks) {
        resize(120, 100 * int(blocks->size()));
    }
    std::vector<int> shown;  // the blocks painted; all when empty

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        for (int i = 0; i < int(blocks_->size()); ++i) {
            if (!shown.empty() && std::find(shown.begin(), shown.end(), i) == shown.end()) continue;
            (*blocks_)[i]->paintStatic(painter, QRect(0, 100 * i, 120, 100), ui::Tokens::dark());
        }
    }

private:
    std::vector<std::unique_ptr<ui::RowBlock>>* blocks_;
};

class GifVideoTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto media = std::make_shared<ExpressionMedia>(
            std::make_shared<media::NoopMediaCache>(),
            [](QString) -> QCoro::Task<QByteArray> { throw std::runtime_error("404"); },
            [](const QString& id) -> std::optional<QString> { return QStringLiteral("media:") + id; },
            [](const QString& url) { return url; });
        container = std::make_unique<state::ProviderContainer>(
            std::vector<state::Override>{expressionMediaProvider.overrideWithValue(media),
                                         state::clockProvider.overrideWithValue(&clock)});
        env = {container.get(), state::AliveToken(alive)};
        AnimationBudget::instance().reset();
    }
    void TearDown() override {
        blocks.clear();
        if (container) container->dispose();
    }
    void make(int count, bool shown = true) {
        GifBlockSpec spec{QStringLiteral("a1"),
                          QStringLiteral("dance.gif"),
                          QStringLiteral("dance.mp4"),
                          {},
                          240,
                          240,
                          550,
                          12};
        spec.makeVideo = [p = players]() -> std::unique_ptr<GifVideoPlayer> {
            return std::make_unique<FakeGifPlayer>(p);
        };
        for (int i = 0; i < count; ++i) blocks.push_back(makeGifBlock(spec, env));
        column = std::make_unique<Column>(&blocks);
        if (!shown) return;
        column->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(column.get()));
    }
    void paint() { column->repaint(); }
    // The colour painted at the middle of block `i`.
    QColor colourOf(int i) {
        const QImage image = column->grab().toImage();
        return image.pixelColor(60, 100 * i + 50);
    }
    void focus(bool focused) { container->read(platform::windowFocusProvider.notifier()).set(focused); }

    test::ManualClock clock;
    std::shared_ptr<Players> players = std::make_shared<Players>();
    std::shared_ptr<const bool> alive = std::make_shared<const bool>(true);
    std::unique_ptr<state::ProviderContainer> container;
    ExpressionEnv env;
    std::vector<std::unique_ptr<ui::RowBlock>> blocks;
    std::unique_ptr<Column> column;
};

TEST_F(GifVideoTest, FourOfFiveGifsPlayTheirVideosAndTheFifthStartsWhenAPlaceFrees) {
    make(5);
    paint();
    EXPECT_EQ(players->made, 4);
    EXPECT_EQ(players->playing, 4);
    EXPECT_EQ(colourOf(0), QColor(220, 40, 40)) << "a playing GIF shows its video";
    EXPECT_NE(colourOf(4), QColor(220, 40, 40)) << "the fifth shows its poster";

    // The first one's row leaves the screen: its player is let go, and its place goes to the fifth.
    blocks[0]->unbindLive(nullptr);
    EXPECT_EQ(players->playing, 3);
    QTest::qWait(450);
    column->shown = {1, 2, 3, 4};
    paint();
    EXPECT_EQ(players->playing, 4);
    EXPECT_EQ(colourOf(4), QColor(220, 40, 40));
    EXPECT_EQ(players->made, 5);
    QCoreApplication::processEvents();
    EXPECT_EQ(players->alive, 4) << "no paused player is kept for a GIF off screen";
}

// Rows scrolled past quickly are painted no more but are not let go of at once: a player made for a GIF that
// comes into view lets go of the player of the GIF painted least recently, so no more than the budget's
// players and two are ever alive.
TEST_F(GifVideoTest, GifsScrolledPastHoldNoMorePlayersThanTheBudget) {
    make(12);
    for (int i = 0; i < 12; ++i) {
        column->shown = {i};
        QTest::qWait(450);  // the one painted before gives up its place
        paint();
        QCoreApplication::processEvents();
        EXPECT_LE(players->alive, AnimationBudget::kGifBudget + 2) << "after GIF " << i;
    }
    EXPECT_EQ(players->made, 12);
    EXPECT_EQ(colourOf(11), QColor(220, 40, 40));
    EXPECT_LE(GifPlayback::livePlayers(false), AnimationBudget::kGifBudget + 2);
}

TEST_F(GifVideoTest, LosingTheFocusPausesThePlayersAndThirtySecondsLaterLetsThemGo) {
    make(2);
    paint();
    ASSERT_EQ(players->playing, 2);
    focus(false);
    EXPECT_EQ(players->playing, 0) << "paused, not disposed";
    EXPECT_EQ(players->alive, 2);
    paint();
    EXPECT_EQ(players->playing, 0) << "an unfocused window plays no GIF";
    EXPECT_EQ(colourOf(0), QColor(220, 40, 40)) << "the paused video keeps its frame";

    // Back within 30 s: the same players resume.
    clock.advance(std::chrono::seconds(20));
    focus(true);
    paint();
    EXPECT_EQ(players->playing, 2);
    EXPECT_EQ(players->made, 2);

    // Away for 30 s: the players go, and the focus brings new ones.
    focus(false);
    clock.advance(std::chrono::seconds(30));
    EXPECT_EQ(players->alive, 0);
    focus(true);
    paint();
    EXPECT_EQ(players->playing, 2);
    EXPECT_EQ(players->made, 4);
}

TEST_F(GifVideoTest, APictureOfTheRowStartsNoPlayer) {
    make(1, false);
    QImage image(120, 100, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    blocks[0]->paintStatic(painter, QRect(0, 0, 120, 100), ui::Tokens::dark());
    EXPECT_EQ(players->made, 0);
}

}  // namespace
}  // namespace talemo::expressions
