// Stickers, GIFs, emoji and custom emoji as they are painted: pictures in message text that copy as typed,
// the sticker and GIF blocks, the animation budget and the caps on fetched files; review pictures of them.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QTest>
#include <QWidget>
#include <cmath>
#include <iostream>
#include <nlohmann/json.hpp>

#include "core/media/fetch/attachment_links.h"
#include "core/media/fetch/media_fetch.h"
#include "core/media/media_cache.h"
#include "core/state/provider_container.h"
#include "features/expressions/emoji/emoji_catalog.h"
#include "features/expressions/expression_pictures.h"
#include "features/expressions/media/expression_media.h"
#include "gzip_text.h"
#include "review_support.h"
#include "run_task.h"
#include "shared/markdown_view/markdown_layout.h"
#include "shared/media_image/media_image.h"
#include "shared/widgets/channel_name_text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/virtual_list.h"

namespace talemo::expressions {
namespace {

QByteArray facePng(int edge, QColor colour) {
    QImage image(edge, edge, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(edge * 0.06, edge * 0.06, edge * 0.88, edge * 0.88));
    p.setBrush(QColor(40, 32, 36));
    p.drawEllipse(QPointF(edge * 0.35, edge * 0.4), edge * 0.06, edge * 0.06);
    p.drawEllipse(QPointF(edge * 0.65, edge * 0.4), edge * 0.06, edge * 0.06);
    p.setPen(QPen(QColor(40, 32, 36), edge * 0.05, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(edge * 0.3, edge * 0.35, edge * 0.4, edge * 0.35), 200 * 16, 140 * 16);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The development backend's demo GIF, made by its own generator.
QByteArray demoGif() {
    QProcess node;
    node.start(
        QStringLiteral("node"),
        {QStringLiteral("-e"), QStringLiteral("process.stdout.write(require(process.argv[1]).danceGif(2))"),
         qEnvironmentVariable("TALEMO_SOURCE_DIR") + QStringLiteral("/devserver/lib/expressions.js")});
    node.waitForFinished(20000);
    return node.readAllStandardOutput();
}

struct Served {
    QHash<QString, QByteArray> bytes;
    QStringList asked;
};

QCoro::Task<QByteArray> serve(std::shared_ptr<Served> served, QString url) {
    served->asked << url;
    const auto it = served->bytes.constFind(url);
    if (it == served->bytes.constEnd()) throw std::runtime_error("404");
    co_return *it;
}

class ExpressionViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        served->bytes.insert(QStringLiteral("media:900001"), facePng(256, QColor(250, 180, 60)));
        served->bytes.insert(QStringLiteral("media:910001"), facePng(64, QColor(90, 150, 250)));
        served->bytes.insert(QStringLiteral("media:910003"), facePng(64, QColor(240, 110, 160)));
        served->bytes.insert(QStringLiteral("media:999999"), QByteArray(kMaxStickerBytes + 1, 'x'));
        auto media = std::make_shared<ExpressionMedia>(
            std::make_shared<media::NoopMediaCache>(), [s = served](QString url) { return serve(s, url); },
            [](const QString& id) -> std::optional<QString> { return QStringLiteral("media:") + id; },
            [](const QString& url) { return url; });
        container = std::make_unique<state::ProviderContainer>(
            std::vector<state::Override>{expressionMediaProvider.overrideWithValue(media)});
        env = {container.get(), state::AliveToken(alive)};
        AnimationBudget::instance().reset();
    }
    void TearDown() override {
        markdown::installInlinePictures({});
        if (container) container->dispose();
    }
    std::shared_ptr<ExpressionMedia> media() { return container->read(expressionMediaProvider); }
    bool loaded(const QString& url) {
        return media()->picture(url, nullptr).status != PictureLoad::Status::loading;
    }

    std::shared_ptr<Served> served = std::make_shared<Served>();
    std::shared_ptr<const bool> alive = std::make_shared<const bool>(true);
    std::unique_ptr<state::ProviderContainer> container;
    ExpressionEnv env;
};

contracts::StickerPayload sticker(const char* mediaId, const char* format = "png", bool pending = false) {
    return contracts::StickerPayload::fromJson(Json{{"id", "s1"},
                                                    {"packId", "p"},
                                                    {"mediaId", mediaId},
                                                    {"format", format},
                                                    {"emojis", {"\xF0\x9F\x98\x8A"}},
                                                    {"pending", pending}});
}

TEST_F(ExpressionViewTest, EmojiInTextArePicturesThatCopyAsTyped) {
    installExpressionPictures(env);
    const QString text = QStringLiteral("New faces <:910001:png> try them \U0001F389\U0001F44D\U0001F3FD!");
    markdown::MarkdownLayout withPictures(text, markdown::MarkdownStyle::messageRow());
    markdown::MarkdownStyle plainStyle = markdown::MarkdownStyle::messageRow();
    plainStyle.inlinePictures = markdown::InlinePictureFinder();
    markdown::MarkdownLayout plain(text, plainStyle);
    const ui::Tokens tokens = ui::Tokens::dark();
    withPictures.layout(2000, tokens);
    plain.layout(2000, tokens);
    EXPECT_EQ(withPictures.readingText(), text);
    EXPECT_EQ(withPictures.selectedText(0, int(text.size())), text)
        << "a selection copies the token and emoji";
    // Three pictures of 15 * 1.25 + 1 wide stand where the token's letters were.
    EXPECT_LT(withPictures.lastLineRight(), plain.lastLineRight() - 40);
    const QString plainWord = QStringLiteral("no emoji here");
    markdown::MarkdownLayout a(plainWord, markdown::MarkdownStyle::messageRow());
    markdown::MarkdownLayout b(plainWord, plainStyle);
    a.layout(2000, tokens);
    b.layout(2000, tokens);
    EXPECT_EQ(a.lastLineRight(), b.lastLineRight());
}

TEST_F(ExpressionViewTest, ChannelNamesShowTheirEmojiAsPicturesOfTheSet) {
    const QString name = QStringLiteral("\U0001F389-party \u203C");
    // Before the account's pictures are installed a name is one text.
    const auto plain = emojiSpansOf(ExpressionEnv{}, name);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].kind, EmojiSpan::Kind::text);
    EXPECT_EQ(plain[0].text, name);

    installExpressionPictures(env);
    ASSERT_TRUE(
        test::spinUntil([&] { return loadedCatalog(container->read(emojiCatalogProvider)) != nullptr; }));
    const auto spans = emojiSpansOf(env, name);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].kind, EmojiSpan::Kind::emoji);
    EXPECT_EQ(spans[0].key, QStringLiteral("1f389"));
    EXPECT_EQ(spans[1].text, QStringLiteral("-party \u203C")) << "U+203C stays text";
    // The names of channel rows and headers take the same pictures, 1.25 times their size.
    const auto found = ui::nameEmojiOf(name);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].start, 0);
    EXPECT_EQ(found[0].length, 2);
    const ui::TextStyle style = ui::TextStyle::of(16).lines(1);
    const auto pieces = ui::layOutName(name, style);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_TRUE(pieces[0].emoji);
    EXPECT_EQ(pieces[0].text, QStringLiteral("\U0001F389")) << "a picture keeps its characters";
    EXPECT_DOUBLE_EQ(pieces[0].width, 16 * 1.25 + 1);
    EXPECT_FALSE(pieces[1].emoji);
    EXPECT_DOUBLE_EQ(pieces[1].x, pieces[0].width);
}

TEST_F(ExpressionViewTest, StickerFilesPastTheirCapShowTheErrorLook) {
    media()->picture(QStringLiteral("media:999999"), nullptr);
    media()->picture(QStringLiteral("media:900001"), nullptr);
    ASSERT_TRUE(test::spinUntil(
        [&] { return loaded(QStringLiteral("media:999999")) && loaded(QStringLiteral("media:900001")); }));
    EXPECT_EQ(media()->picture(QStringLiteral("media:999999"), nullptr).status, PictureLoad::Status::failed);
    EXPECT_EQ(media()->picture(QStringLiteral("media:900001"), nullptr).status, PictureLoad::Status::ready);
    EXPECT_EQ(served->asked.count(QStringLiteral("media:900001")), 1) << "one fetch per file";
    const auto pending = makeStickerBlock(sticker("900001", "png", true), env);
    QImage image(160, 160, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    pending->paintStatic(painter, QRect(0, 0, 160, 160), ui::Tokens::dark());
    EXPECT_EQ(served->asked.size(), 2) << "a pending sticker fetches nothing";
}

// A view that asked for a picture: repainted when its load ends.
class Asker : public QWidget {
public:
    Asker() {
        resize(10, 10);
        show();
    }
    int painted = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++painted; }
};

TEST_F(ExpressionViewTest, AFailedStickerIsTriedAgainAfterAPauseAndWhenTheNetworkIsBack) {
    qint64 now = 0;
    media()->setClockForTests([&] { return now; });
    const QString url = QStringLiteral("media:920001");
    const auto status = [&] { return media()->picture(url, nullptr).status; };
    // Offline for a moment: the fetch fails and the error look shows.
    media()->picture(url, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return loaded(url); }));
    EXPECT_EQ(status(), PictureLoad::Status::failed);
    served->bytes.insert(url, facePng(64, QColor(90, 200, 120)));
    // Within the pause it is not fetched again, however often it is painted.
    now += ExpressionMedia::kRetryFirstMs - 1;
    EXPECT_EQ(status(), PictureLoad::Status::failed);
    EXPECT_EQ(served->asked.count(url), 1);
    // After the pause, the next ask fetches it again.
    now += 1;
    media()->picture(url, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return loaded(url); }));
    EXPECT_EQ(status(), PictureLoad::Status::ready);
    EXPECT_EQ(served->asked.count(url), 2);

    // A second sticker fails twice: its pause doubles; the network coming back tries it at once, and
    // the view that showed its error look is repainted to ask again.
    const QString other = QStringLiteral("media:920002");
    for (int i = 0; i < 2; ++i) {
        media()->picture(other, nullptr);
        ASSERT_TRUE(test::spinUntil([&] { return loaded(other); }));
        now += ExpressionMedia::kRetryFirstMs;
    }
    EXPECT_EQ(served->asked.count(other), 2);
    EXPECT_EQ(media()->picture(other, nullptr).status, PictureLoad::Status::failed) << "the pause doubled";
    Asker view;
    QCoreApplication::processEvents();
    media()->picture(other, &view);
    view.painted = 0;
    served->bytes.insert(other, facePng(64, QColor(200, 90, 120)));
    media()->retryFailed();
    ASSERT_TRUE(test::spinUntil([&] { return view.painted > 0; }));
    media()->picture(other, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return loaded(other); }));
    EXPECT_EQ(media()->picture(other, nullptr).status, PictureLoad::Status::ready);
    media()->setClockForTests({});
}

// A GIF or sticker whose address the fetch guard refuses (plain http outside the backend, a private host, a
// local file) fails without a connection and is never asked again: not after the pauses of failed loads,
// nor when the network is back. An address made empty (a refused one) fails at once without a fetch.
TEST(ExpressionMediaRefusals, ARefusedAddressIsNeverAskedAgain) {
    const media::MediaFetch guarded = media::mediaFetch(
        std::make_shared<media::AttachmentLinks>(nullptr),
        std::make_shared<media::MediaHttp>(media::MediaHttp::Options::forKind(media::FetchKind::expression)));
    auto asked = std::make_shared<QStringList>();
    ExpressionMedia refusing(
        std::make_shared<media::NoopMediaCache>(),
        [guarded, asked](QString url) {
            *asked << url;
            return guarded(std::move(url));
        },
        nullptr, nullptr);
    qint64 now = 0;
    refusing.setClockForTests([&] { return now; });
    const QStringList refused{QStringLiteral("http://gifs.example.test/a.gif"),
                              QStringLiteral("https://10.0.0.7/b.gif"), QStringLiteral("file:///etc/passwd")};
    const auto failedAll = [&] {
        for (const QString& url : refused)
            if (refusing.picture(url, nullptr).status != PictureLoad::Status::failed) return false;
        return true;
    };
    ASSERT_TRUE(test::spinUntil(failedAll));
    EXPECT_EQ(*asked, refused);
    for (int i = 0; i < 3; ++i) {
        now += ExpressionMedia::kRetryMaxMs;
        EXPECT_TRUE(failedAll());
    }
    refusing.retryFailed();
    EXPECT_TRUE(failedAll());
    test::spinUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(*asked, refused) << "a refused address was asked again";
    EXPECT_EQ(refusing.picture(QString(), nullptr).status, PictureLoad::Status::failed);
    EXPECT_EQ(*asked, refused);
}

TEST_F(ExpressionViewTest, StickersDecodeAtTheirDrawnSizeAndTheHeldFramesKeepToTheirBudget) {
    for (const char* id : {"900002", "900003"})
        served->bytes.insert(QStringLiteral("media:") + id, facePng(256, QColor(120, 200, 90)));
    const auto url = [](const char* id) { return QStringLiteral("media:") + id; };
    const auto ask = [&](const char* id) { return media()->picture(url(id), nullptr, kMaxStickerBytes, 70); };
    // Asked once, by a view that is then repainted: no second ask before the load has ended.
    const auto askOnce = [&](const char* id) {
        Asker view;
        QCoreApplication::processEvents();
        view.painted = 0;
        media()->picture(url(id), &view, kMaxStickerBytes, 70);
        EXPECT_TRUE(test::spinUntil([&] { return view.painted > 0; })) << id << " never arrived";
    };
    // The asks come a moment apart, so that none counts as on screen when another's frames arrive.
    qint64 nowMs = 0;
    media()->setClockForTests([&nowMs] { return nowMs += ExpressionMedia::kShownMs; });
    // Drawn 70 pixels wide: decoded at 80 (a step of 16), not at its own 256.
    askOnce("900001");
    const auto small = ask("900001");
    ASSERT_EQ(small.status, PictureLoad::Status::ready);
    EXPECT_EQ(small.decoded->frames.front().size(), QSize(80, 80));
    const qint64 one = small.decoded->frames.front().sizeInBytes();
    EXPECT_EQ(media()->decodedBytes(), one) << "counted when its load ends";
    // Room for two: the third sticker lets the one asked for least recently go, as soon as it has loaded.
    media()->setDecodedBudget(2 * one + one / 2);
    askOnce("900002");
    EXPECT_EQ(media()->decodedBytes(), 2 * one) << "a picture nobody asks for again still counts";
    const auto second = ask("900002");
    ASSERT_EQ(second.status, PictureLoad::Status::ready);
    ask("900001");  // asked again: now the most recent
    askOnce("900003");
    EXPECT_EQ(media()->decodedBytes(), 2 * one);
    const auto first = ask("900001");
    ASSERT_EQ(first.status, PictureLoad::Status::ready);
    EXPECT_EQ(first.decoded, small.decoded) << "the sticker asked for most recently is kept";
    // Asked again, the one let go is decoded anew (at once when its decode ends before it is awaited).
    const auto again = ask("900002");
    EXPECT_TRUE(again.status == PictureLoad::Status::loading || again.decoded != second.decoded)
        << "the sticker asked for least recently is decoded again";
    EXPECT_LE(media()->decodedBytes(), 2 * one + one / 2);
    media()->setClockForTests({});
}

// A square turning a quarter over `frames` frames (one second unless told) at `fps` frames a second, as a
// TGS file.
QByteArray turningTgs(int fps, int frames = 0) {
    const QString lottie = QStringLiteral(
        R"({"v":"5.5.2","fr":%1,"ip":0,"op":%2,"w":100,"h":100,"layers":[{"ddd":0,"ind":1,"ty":4,"sr":1,)"
        R"("ao":0,"bm":0,"ip":0,"op":%2,"st":0,"ks":{"o":{"a":0,"k":100},"p":{"a":0,"k":[50,50,0]},)"
        R"("a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]},"r":{"a":1,"k":[{"t":0,"s":[0],"e":[90],)"
        R"("i":{"x":[0.5],"y":[0.5]},"o":{"x":[0.5],"y":[0.5]}},{"t":%2,"s":[90]}]}},"shapes":[{"ty":"gr",)"
        R"("it":[{"ty":"rc","d":1,"s":{"a":0,"k":[60,60]},"p":{"a":0,"k":[0,0]},"r":{"a":0,"k":0}},)"
        R"({"ty":"fl","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100}},{"ty":"tr","p":{"a":0,"k":[0,0]},)"
        R"("a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100}}]}]}]})");
    return test::gzipText(lottie.arg(fps).arg(frames > 0 ? frames : fps).toUtf8());
}

TEST_F(ExpressionViewTest, AnimatedStickersPlayAtTheirOwnFrameRate) {
    // Most animated stickers are made at 60 frames a second: one second of animation takes one second,
    // in a sticker tab cell and in a message alike (the GIF rule for very short frames is not theirs).
    for (const int fps : {60, 30}) {
        const QString url = QStringLiteral("media:tgs-") + QString::number(fps);
        served->bytes.insert(url, turningTgs(fps));
        for (const int pixels : {80, 160}) {
            Asker view;
            media()->vectorSticker(url, &view, pixels);
            ASSERT_TRUE(test::spinUntil([&] {
                return media()->vectorSticker(url, nullptr, pixels).status != PictureLoad::Status::loading;
            }));
            const PictureLoad load = media()->vectorSticker(url, nullptr, pixels);
            ASSERT_EQ(load.status, PictureLoad::Status::ready) << fps;
            ASSERT_EQ(int(load.decoded->frames.size()), fps) << "every frame fits at " << pixels;
            EXPECT_NEAR(AnimationBudget::periodMs(*load.decoded), 1000, 40) << fps << " fps at " << pixels;
            EXPECT_EQ(AnimationBudget::frameAt(*load.decoded, 510), std::size_t(fps / 2)) << fps;
        }
    }
}

QCoro::Task<> takeStillTurn(std::shared_ptr<std::vector<int>> started, int n) {
    co_await StillLine::instance().turn();
    started->push_back(n);
}

// Video sticker stills are made one at a time in the order asked; a still that waits is woken only when
// the one before it is done (no clock wakes it meanwhile).
TEST(StillLineTest, StillsTakeTurnsInTheOrderAskedAndWakeWhenTheOneBeforeIsDone) {
    StillLine& line = StillLine::instance();
    ASSERT_FALSE(line.busy());
    auto started = std::make_shared<std::vector<int>>();
    std::vector<QCoro::Task<>> tasks;
    for (int n = 1; n <= 3; ++n) tasks.push_back(takeStillTurn(started, n));
    EXPECT_EQ(*started, (std::vector<int>{1}));
    EXPECT_EQ(line.waiting(), 2);
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(*started, (std::vector<int>{1})) << "the others wait while the first holds the turn";
    line.pass();
    ASSERT_TRUE(test::spinUntil([&] { return started->size() == 2; }));
    EXPECT_EQ(*started, (std::vector<int>{1, 2}));
    line.pass();
    ASSERT_TRUE(test::spinUntil([&] { return started->size() == 3; }));
    EXPECT_EQ(*started, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(line.busy());
    line.pass();
    EXPECT_FALSE(line.busy()) << "the line is free once the last one is done";
}

// A sticker tab of 30 animated vector stickers (3 s at 60 fps) in 67 px cells, at a device pixel ratio of
// 1 and of 2: every cell loads once and stays loaded while it is on screen (no cell is let go and drawn
// again in a loop), the moving cells (the sticker budget) hold every frame and the others their first one.
TEST_F(ExpressionViewTest, AVisibleGridOfAnimatedStickersLoadsOnceAtEitherPixelRatio) {
    constexpr int kCells = 30;
    constexpr int kCell = 67;
    std::vector<contracts::StickerPayload> cells;
    for (int i = 0; i < kCells; ++i) {
        const QString id = QStringLiteral("tgs-grid-%1").arg(i);
        served->bytes.insert(QStringLiteral("media:") + id, turningTgs(60, 180));
        auto one = sticker("x", "tgs");
        one.mediaId = id;
        cells.push_back(one);
    }
    for (const qreal ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        AnimationBudget::instance().reset();
        const qint64 before = media()->decodedBytes();
        QImage canvas(QSize(6 * kCell, 5 * kCell) * ratio, QImage::Format_ARGB32_Premultiplied);
        canvas.setDevicePixelRatio(ratio);
        const auto paintGrid = [&] {
            QPainter p(&canvas);
            for (int i = 0; i < kCells; ++i)
                paintSticker(p, QRectF((i % 6) * kCell, (i / 6) * kCell, kCell, kCell), cells[std::size_t(i)],
                             env, std::nullopt, &cells[std::size_t(i)]);
        };
        const auto loadOf = [&](int i, bool all) {
            const auto url = QStringLiteral("media:") + cells[std::size_t(i)].mediaId;
            const int pixels = int(std::ceil(kCell * ratio));
            return all ? media()->vectorSticker(url, nullptr, pixels)
                       : media()->vectorStill(url, nullptr, pixels);
        };
        const auto moving = [&](int i) {
            return AnimationBudget::instance().hold(AnimationBudget::Kind::sticker, &cells[std::size_t(i)]);
        };
        // Painted as a grid is, again and again, until every cell shows its sticker.
        ASSERT_TRUE(test::spinUntil(
            [&] {
                paintGrid();
                for (int i = 0; i < kCells; ++i)
                    if (loadOf(i, moving(i)).status != PictureLoad::Status::ready) return false;
                return true;
            },
            std::chrono::seconds(60)));
        std::vector<std::shared_ptr<const media::DecodedMedia>> shown;
        for (int i = 0; i < kCells; ++i) shown.push_back(loadOf(i, moving(i)).decoded);
        for (int round = 0; round < 5; ++round) {
            paintGrid();
            QCoreApplication::processEvents();
        }
        int full = 0;
        for (int i = 0; i < kCells; ++i) {
            const PictureLoad load = loadOf(i, moving(i));
            ASSERT_EQ(load.status, PictureLoad::Status::ready) << "cell " << i << " was let go while shown";
            EXPECT_EQ(load.decoded, shown[std::size_t(i)]) << "cell " << i << " was drawn again";
            if (load.decoded->frames.size() > 1) ++full;
        }
        EXPECT_EQ(full, AnimationBudget::kStickerBudget) << "only the moving cells hold every frame";
        const qint64 frame = qint64(ExpressionMedia::decodeSide(int(std::ceil(kCell * ratio)))) *
                             ExpressionMedia::decodeSide(int(std::ceil(kCell * ratio))) * 4;
        const qint64 held = media()->decodedBytes() - before;
        EXPECT_LE(held, frame * (AnimationBudget::kStickerBudget * 180 + kCells));
        std::cout << "[ measured ] 30 animated stickers of 180 frames at a pixel ratio of " << ratio << ": "
                  << held / (1024 * 1024) << " MiB of decoded frames" << std::endl;
    }
}

TEST_F(ExpressionViewTest, AGifFrameOfNoDelayLastsATenthOfASecondAndOthersKeepTheirs) {
    // A 1 × 1 GIF of two frames: the first asks for no delay, the second for 50 ms.
    QByteArray gif = QByteArray::fromHex("47494638396101000100800000") + QByteArray::fromHex("ffffff000000");
    gif += QByteArray::fromHex("21ff0b") + "NETSCAPE2.0" + QByteArray::fromHex("0301000000");
    for (const char* delay : {"0000", "0500"}) {
        gif += QByteArray::fromHex(QByteArray("21f90400") + delay + "0000");
        gif += QByteArray::fromHex("2c000000000100010000") + QByteArray::fromHex("0202440100");
    }
    gif += QByteArray::fromHex("3b");
    served->bytes.insert(QStringLiteral("media:gif"), gif);
    media()->picture(QStringLiteral("media:gif"), nullptr, kMaxGifBytes);
    ASSERT_TRUE(test::spinUntil([&] { return loaded(QStringLiteral("media:gif")); }));
    const PictureLoad load = media()->picture(QStringLiteral("media:gif"), nullptr, kMaxGifBytes);
    ASSERT_EQ(load.status, PictureLoad::Status::ready);
    EXPECT_EQ(AnimationBudget::frameDelays(*load.decoded), (std::vector<int>{100, 50}));
}

TEST_F(ExpressionViewTest, AStickerThatDoesNotLoopStaysOnItsLastFrameAndAStillOneOnItsFirst) {
    media::DecodedMedia clip;
    for (const QColor colour : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)}) {
        QImage frame(4, 4, QImage::Format_ARGB32_Premultiplied);
        frame.fill(colour);
        clip.frames.push_back(frame);
        clip.delaysMs.push_back(30);
    }
    auto& budget = AnimationBudget::instance();
    const int once = 0, still = 0;
    EXPECT_EQ(budget.frameFor(clip, AnimationBudget::Kind::sticker, &once, nullptr, true).pixelColor(0, 0),
              QColor(Qt::red));
    QTest::qWait(120);
    // Played once: the last frame, however long it is painted after.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(
            budget.frameFor(clip, AnimationBudget::Kind::sticker, &once, nullptr, true).pixelColor(0, 0),
            QColor(Qt::blue));
        QTest::qWait(40);
    }
    // A still view shows the first frame and takes no place of the budget.
    const int before = budget.animating(AnimationBudget::Kind::sticker);
    EXPECT_EQ(
        budget.frameFor(clip, AnimationBudget::Kind::sticker, &still, nullptr, false, true).pixelColor(0, 0),
        QColor(Qt::red));
    EXPECT_EQ(budget.animating(AnimationBudget::Kind::sticker), before);
}

// A GIF in a message takes the box of other media: 320 x 200 when its size is unknown, no side under 48.
TEST(GifBox, UnknownSizesAndTinyGifsAsOtherMedia) {
    EXPECT_EQ(gifBoxSize(std::nullopt, std::nullopt, 550), QSizeF(320, 200));
    EXPECT_EQ(gifBoxSize(0, 120, 280), QSizeF(280, 200));
    EXPECT_EQ(gifBoxSize(10, 8, 550), QSizeF(48, 48));
    EXPECT_EQ(gifBoxSize(800, 600, 400), QSizeF(400, 300));
    EXPECT_EQ(gifBoxSize(400, 1000, 550), QSizeF(140, 350));
}

// Until its poster and frames are in, a GIF in a message stands on the loading plate of pictures (the
// poster's look while it loads), not on a dark box.
TEST_F(ExpressionViewTest, AGifWhosePosterIsLoadingShowsTheLoadingPlate) {
    GifBlockSpec gif{QStringLiteral("a2"),
                     QStringLiteral("slow.gif"),
                     {},
                     QStringLiteral("slow-poster.png"),
                     200,
                     150,
                     550,
                     12};
    const auto block = makeGifBlock(gif, env);
    QImage image(200, 150, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    const ui::Tokens tokens = ui::Tokens::dark();
    block->paintStatic(painter, QRect(0, 0, 200, 150), tokens);
    painter.end();
    EXPECT_EQ(QColor(image.pixel(100, 75)), media::mediaPlateColour(tokens));
}

TEST_F(ExpressionViewTest, AtMostFourGifsAnimateAmongTwoHundred) {
    const QByteArray gif = demoGif();
    ASSERT_GT(gif.size(), 1000) << "node runs the development backend's generator";
    served->bytes.insert(QStringLiteral("dance.gif"), gif);
    GifBlockSpec spec{QStringLiteral("a1"), QStringLiteral("dance.gif"), {}, {}, 200, 150, 550, 12};
    std::vector<std::unique_ptr<ui::RowBlock>> blocks;
    for (int i = 0; i < 200; ++i) blocks.push_back(makeGifBlock(spec, env));
    media()->picture(QStringLiteral("dance.gif"), nullptr, kMaxGifBytes);
    ASSERT_TRUE(test::spinUntil([&] { return loaded(QStringLiteral("dance.gif")); }));
    const auto load = media()->picture(QStringLiteral("dance.gif"), nullptr, kMaxGifBytes);
    ASSERT_EQ(load.status, PictureLoad::Status::ready);
    EXPECT_EQ(load.decoded->frames.size(), 12u) << "the demo GIF is animated";
    QImage image(200, 150, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    for (const auto& block : blocks) block->paintStatic(painter, QRect(0, 0, 200, 150), ui::Tokens::dark());
    EXPECT_EQ(AnimationBudget::instance().animating(AnimationBudget::Kind::gif), AnimationBudget::kGifBudget);
    // Views that are not painted any more give their places to those that are.
    QTest::qWait(450);
    for (int i = 100; i < 110; ++i)
        blocks[i]->paintStatic(painter, QRect(0, 0, 200, 150), ui::Tokens::dark());
    EXPECT_EQ(AnimationBudget::instance().animating(AnimationBudget::Kind::gif), AnimationBudget::kGifBudget);
}

// A message column as the message list paints it: text with emoji and custom emoji, a large emoji-only
// message, a sticker and a GIF.
class ReviewCanvas : public QWidget {
public:
    ReviewCanvas(ExpressionEnv env, QByteArray) : env_(env) {
        const auto style = markdown::MarkdownStyle::messageRow();
        texts_.push_back(std::make_unique<markdown::MarkdownLayout>(
            QStringLiteral(
                "New faces pack <:910001:png> <:910003:png> \u2014 try them \U0001F389\U0001F44D\U0001F3FD "
                "and the flags \U0001F1FA\U0001F1E6\U0001F1E9\U0001F1EA, keycap 1\uFE0F\u20E3, "
                "family \U0001F468\u200D\U0001F469\u200D\U0001F467 \u2764\uFE0F\u200D\U0001F525"),
            style));
        auto big = style;
        big.fontSize = 32;
        texts_.push_back(std::make_unique<markdown::MarkdownLayout>(
            QStringLiteral("\U0001F600\u2764\uFE0F\U0001F525"), big));
        stickerBlock_ = makeStickerBlock(sticker("900001"), env_);
        gifBlock_ = makeGifBlock(
            {QStringLiteral("a1"), QStringLiteral("dance.gif"), {}, {}, 200, 150, 550, 12}, env_);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& tokens = ui::tokensOf(this);
        QPainter p(this);
        p.fillRect(rect(), tokens.bg);
        qreal y = 16;
        for (const auto& text : texts_) {
            const int h = text->layout(width() - 32, tokens);
            text->paint(p, QPointF(16, y), tokens);
            y += h + 16;
        }
        const QSize s = stickerBlock_->sizeFor(width() - 32);
        stickerBlock_->paintStatic(p, QRect(QPoint(16, int(y)), s), tokens);
        const QSize g = gifBlock_->sizeFor(width() - 32);
        gifBlock_->paintStatic(p, QRect(QPoint(16 + s.width() + 16, int(y)), g), tokens);
    }

private:
    ExpressionEnv env_;
    std::vector<std::unique_ptr<markdown::MarkdownLayout>> texts_;
    std::unique_ptr<ui::RowBlock> stickerBlock_;
    std::unique_ptr<ui::RowBlock> gifBlock_;
};

class ExpressionReview : public ExpressionViewTest {
protected:
    void SetUp() override {
        TALEMO_REVIEW_SETUP(dir);
        ExpressionViewTest::SetUp();
    }
    QString dir;
};

TEST_F(ExpressionReview, StickerGifAndEmojiMessages) {
    served->bytes.insert(QStringLiteral("dance.gif"), demoGif());
    installExpressionPictures(env);
    ReviewCanvas canvas(env, {});
    canvas.resize(560, 400);
    canvas.show();
    ASSERT_TRUE(test::spinUntil([&] {
        canvas.repaint();
        return loaded(QStringLiteral("dance.gif")) && loaded(QStringLiteral("media:900001")) &&
               loaded(QStringLiteral("media:910001")) && loaded(QStringLiteral("media:910003"));
    }));
    QTest::qWait(120);
    ASSERT_TRUE(test::writeReviewPicture(canvas.grab(), dir, QStringLiteral("expressions-messages")));
}

}  // namespace
}  // namespace talemo::expressions
