// Server icons: the letter of a name (whole graphemes, so an emoji is never cut in half), the picture that
// arrives later over the letter tile, and the letter kept when the picture fails.
#include "shared/widgets/server_icon.h"

#include <QImage>
#include <QPainter>

#include "kit_fixture.h"
#include "run_task.h"
#include "shared/widgets/avatar_motion.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/color_from_id.h"

namespace talemo::test {
namespace {

using namespace ui;

TEST(ServerIconLetter, FirstGraphemeUpperCased) {
    const QString dice = QString::fromUtf8("\xF0\x9F\x8E\xB2");  // outside the basic plane: two UTF-16 units
    const QString family = QString::fromUtf8("👨‍👩‍👧");
    const QString accented = QString::fromUtf8("e\xCC\x81");
    const std::pair<QString, QString> cases[] = {
        {"workshop", "W"},
        {"  news", "N"},
        {"", "?"},
        {"   ", "?"},
        {dice + " Dice night", dice},
        {family + " home", family},
        {accented + "cole", QString::fromUtf8("E\xCC\x81")},
        {QString::fromUtf8("ёлка"), QString::fromUtf8("Ё")},
    };
    for (const auto& [name, want] : cases) EXPECT_EQ(ServerIcon::letterOf(name), want) << name.toStdString();
}

class ServerIcons : public KitTest {
protected:
    void TearDown() override {
        avatarPictureLoader.reset();
        avatarAnimationLoader.reset();
        setAvatarsAnimate(true);
        KitTest::TearDown();
    }
    // The colour at the middle of what the icon paints.
    static QColor middleOf(QWidget& w) {
        QImage shot(w.size(), QImage::Format_ARGB32_Premultiplied);
        shot.fill(Qt::transparent);
        w.render(&shot);
        return shot.pixelColor(w.width() / 2, w.height() / 4);
    }
};

TEST_F(ServerIcons, PictureReplacesTheLetterWhenItArrives) {
    std::vector<std::pair<QString, std::function<void(QImage)>>> pending;
    avatarPictureLoader.set([&](const QString& url, int, std::function<void(QImage)> done) {
        pending.emplace_back(url, std::move(done));
    });
    ServerIcon icon({.serverId = "200", .name = "Workshop", .imageUrl = "icons/a.png", .size = 48},
                    window.get());
    EXPECT_EQ(icon.shownLetter(), "W");
    EXPECT_EQ(middleOf(icon), avatarColorsFor("200").bg);  // the letter tile while the picture loads
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].first, "icons/a.png");

    QImage green(64, 64, QImage::Format_ARGB32);
    green.fill(QColor(0, 200, 0));
    pending[0].second(green);
    EXPECT_TRUE(icon.hasPicture());
    EXPECT_EQ(icon.shownLetter(), "");
    EXPECT_EQ(middleOf(icon), QColor(0, 200, 0));

    // A second tile of the same picture takes it without asking again.
    ServerIcon again({.serverId = "200", .name = "Workshop", .imageUrl = "icons/a.png", .size = 48},
                     window.get());
    middleOf(again);
    EXPECT_EQ(pending.size(), 1u);
    EXPECT_TRUE(again.hasPicture());
}

TEST_F(ServerIcons, FailedPictureAndNoAddressShowTheLetter) {
    avatarPictureLoader.set([](const QString&, int, std::function<void(QImage)> done) { done(QImage()); });
    ServerIcon failed({.serverId = "7", .name = "Quiet", .imageUrl = "icons/missing.png", .size = 36},
                      window.get());
    middleOf(failed);
    EXPECT_EQ(failed.shownLetter(), "Q");
    EXPECT_EQ(middleOf(failed), avatarColorsFor("7").bg);
    ServerIcon plain({.serverId = "8", .name = "", .imageUrl = "", .size = 36}, window.get());
    EXPECT_EQ(plain.shownLetter(), "?");
}

// A picture that failed (the network was down) is asked for again after a pause, not on every paint.
TEST_F(ServerIcons, AFailedPictureIsAskedForAgainAfterAPause) {
    int asked = 0;
    bool serverBack = false;
    avatarPictureLoader.set([&](const QString&, int, std::function<void(QImage)> done) {
        ++asked;
        QImage green(64, 64, QImage::Format_ARGB32);
        green.fill(QColor(0, 200, 0));
        done(serverBack ? green : QImage());
    });
    ServerIcon icon({.serverId = "9", .name = "Flaky", .imageUrl = "icons/flaky.png", .size = 36},
                    window.get());
    middleOf(icon);
    middleOf(icon);
    EXPECT_EQ(asked, 1) << "a failure is not asked for again at once";
    EXPECT_EQ(icon.shownLetter(), "F");
    serverBack = true;
    clock.advance(std::chrono::seconds(30));
    middleOf(icon);
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(icon.hasPicture());
    EXPECT_EQ(middleOf(icon), QColor(0, 200, 0));
}

TEST_F(ServerIcons, PaintedTilesShowThePictureOnceItArrived) {
    std::function<void(QImage)> answer;
    avatarPictureLoader.set(
        [&](const QString&, int, std::function<void(QImage)> done) { answer = std::move(done); });
    QWidget host(window.get());
    host.resize(20, 20);
    QImage shot(20, 20, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&shot);
        paintServerIcon(p, QRectF(0, 0, 16, 16), {.serverId = "9", .name = "Owls", .imageUrl = "icons/o.png"},
                        &host);
    }
    ASSERT_TRUE(answer);
    QImage blue(16, 16, QImage::Format_ARGB32);
    blue.fill(QColor(0, 0, 220));
    answer(blue);
    shot.fill(Qt::transparent);
    {
        QPainter p(&shot);
        paintServerIcon(p, QRectF(0, 0, 16, 16), {.serverId = "9", .name = "Owls", .imageUrl = "icons/o.png"},
                        &host);
    }
    EXPECT_EQ(shot.pixelColor(8, 8), QColor(0, 0, 220));
}

// A server's animated icon plays on its tile while the user lets avatars and server icons move, and stops
// on the still picture when they turn it off.
TEST_F(ServerIcons, AnAnimatedIconPlaysOnlyWhileIconsMayMove) {
    auto filled = [](const QColor& c) {
        QImage image(8, 8, QImage::Format_ARGB32);
        image.fill(c);
        return image;
    };
    avatarPictureLoader.set(
        [&](const QString&, int, std::function<void(QImage)> done) { done(filled(Qt::red)); });
    avatarAnimationLoader.set(
        [&](const QString&, int, std::function<void(std::shared_ptr<const AvatarAnimation>)> done) {
            auto animation = std::make_shared<AvatarAnimation>();
            animation->frames = {filled(Qt::red), filled(Qt::blue)};
            animation->delaysMs = {30, 30};
            done(animation);
        });
    ServerIcon icon({.serverId = "s1", .name = "Workshop", .imageUrl = "/media/icon.gif"}, window.get());
    icon.show();
    ASSERT_TRUE(test::spinUntil([&] { return icon.animationFrame() == 1; }));
    EXPECT_EQ(middleOf(icon), QColor(Qt::blue));
    setAvatarsAnimate(false);
    EXPECT_FALSE(icon.animating());
    EXPECT_EQ(middleOf(icon), QColor(Qt::red));
}

}  // namespace
}  // namespace talemo::test
