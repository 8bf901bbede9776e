// Avatars: letters, colours, dots, the self avatar, pictures and the voice corner badge.
#include "shared/widgets/avatars.h"
#include <QClipboard>
#include <QGuiApplication>
#include "kit_fixture.h"
#include "run_task.h"
#include "shared/widgets/avatar_motion.h"

#include "core/contracts/social.gen.h"
#include "shared/widgets/color_from_id.h"
#include "shared/widgets/copyable_tag.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::test {
namespace {

using namespace ui;

// A look built field by field (designated initialisers would have to name every member).
AvatarSpec look(const QString& name, const QString& userId, qreal size,
                std::function<void(AvatarSpec&)> more = {}) {
    AvatarSpec s;
    s.name = name;
    s.userId = userId;
    s.size = size;
    if (more) more(s);
    return s;
}
VoiceCornerAvatar::Spec corner(qreal size, bool inVoice, const QString& status) {
    VoiceCornerAvatar::Spec s;
    s.size = size;
    s.cutoutColor = Qt::black;
    s.inVoice = inVoice;
    s.name = "A";
    s.status = status;
    return s;
}

TEST(AvatarLetters, FallbackText) {
    const QString combining = QString::fromUtf8(
        "e\xCC\x81"
        "a\xCC\x80");  // two letters with accents
    const QString family = QString::fromUtf8("👨‍👩‍👧");
    const std::tuple<QString, int, QString> cases[] = {
        {"Ann Lee", 2, "An"}, {"Ann Lee", 1, "A"},       {"   ", 2, "?"},           {"", 1, "?"},
        {" b o", 2, "bo"},    {family + "x", 1, family}, {combining, 2, combining},
    };
    for (const auto& [name, letters, want] : cases)
        EXPECT_EQ(Avatar::fallbackText(name, letters), want) << name.toStdString();
}

TEST(AvatarLetters, DotSizes) {
    EXPECT_EQ(Avatar::desktopDotSize(32), 11);
    EXPECT_DOUBLE_EQ(Avatar::desktopDotSize(33), 10.56);
    EXPECT_EQ(Avatar::desktopDotSize(100), 16);
    EXPECT_EQ(Avatar::desktopDotSize(88.4), 20);
    EXPECT_EQ(Avatar::defaultDotSize(10), 8);
}

class Avatars : public KitTest {
protected:
    void TearDown() override {
        avatarPictureLoader.reset();
        avatarAnimationLoader.reset();
        setAvatarsAnimate(true);
        KitTest::TearDown();
    }
};

TEST_F(Avatars, LettersColoursAndDots) {
    const Tokens& t = tokensOf(window.get());
    Avatar small(look("Mia Doe", "bob", 30), window.get());
    Avatar large(look("Mia Doe", "bob", 31, [](AvatarSpec& a) { a.status = "idle"; }), window.get());
    EXPECT_EQ(small.shownLetters(), "M");
    EXPECT_EQ(large.shownLetters(), "Mi");
    EXPECT_EQ(large.shownColours(), std::make_pair(avatarColorsFor("bob").bg, avatarColorsFor("bob").fg));
    EXPECT_EQ(large.dotColour(), t.idleDot);
    Avatar offline(look("x", "", 40, [](AvatarSpec& a) { a.status = "offline"; }), window.get());
    EXPECT_EQ(offline.dotColour(), std::nullopt);
    EXPECT_EQ(offline.shownColours(), std::make_pair(t.step(800), t.step(200)));  // no id: neutral

    envOf(window.get()).setSelfUserId("bob");
    Avatar self(look("Mia Doe", "bob", 64, [](AvatarSpec& a) { a.letters = 2; }), window.get());
    EXPECT_EQ(self.shownLetters(), "M");  // one letter whatever the size
    EXPECT_EQ(self.shownColours(), std::make_pair(t.accent800, t.accent100));

    Avatar gone(look("Z", "", 40,
                     [](AvatarSpec& a) {
                         a.imageUrl = "https://x/a.png";
                         a.status = "online";
                         a.speaking = true;
                         a.deleted = true;
                     }),
                window.get());
    EXPECT_EQ(gone.shownLetters(), "");
    EXPECT_EQ(gone.dotColour(), std::nullopt);
}

TEST_F(Avatars, PicturesArriveLaterAndStaleAnswersAreIgnored) {
    std::vector<std::pair<QString, std::function<void(QImage)>>> pending;
    avatarPictureLoader.set([&](const QString& url, int, std::function<void(QImage)> done) {
        pending.emplace_back(url, std::move(done));
    });
    auto* avatar =
        new Avatar(look("Ann", "u", 40, [](AvatarSpec& a) { a.imageUrl = "a.png"; }), window.get());
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_FALSE(avatar->hasPicture());
    avatar->setSpec(look("Ann", "u", 40, [](AvatarSpec& a) { a.imageUrl = "b.png"; }));
    ASSERT_EQ(pending.size(), 2u);
    QImage red(8, 8, QImage::Format_ARGB32);
    red.fill(Qt::red);
    pending[0].second(red);  // the old picture: ignored
    EXPECT_FALSE(avatar->hasPicture());
    pending[1].second(red);
    EXPECT_TRUE(avatar->hasPicture());
    delete avatar;
    pending[1].second(red);  // after the avatar went away: nothing happens
}

TEST_F(Avatars, APictureThatCannotBeLoadedShowsTheLetters) {
    std::function<void(QImage)> answer;
    avatarPictureLoader.set(
        [&](const QString&, int, std::function<void(QImage)> done) { answer = std::move(done); });
    Avatar avatar(look("Ann Lee", "u", 40, [](AvatarSpec& a) { a.imageUrl = "gone.png"; }), window.get());
    EXPECT_EQ(avatar.shownLetters(), "");  // loading: the fill alone
    ASSERT_TRUE(answer);
    answer(QImage());  // the loader could not load it
    EXPECT_FALSE(avatar.hasPicture());
    EXPECT_EQ(avatar.shownLetters(), "An");
    const QImage shot = avatar.grab().toImage();
    const QColor fill = shot.pixelColor(6, shot.height() / 2);
    EXPECT_EQ(fill, avatarColorsFor("u").bg);  // the letters' fill, not the blank disc
    // A new picture loads again and a good answer replaces the letters.
    avatar.setSpec(look("Ann Lee", "u", 40, [](AvatarSpec& a) { a.imageUrl = "new.png"; }));
    EXPECT_EQ(avatar.shownLetters(), "");
    QImage red(8, 8, QImage::Format_ARGB32);
    red.fill(Qt::red);
    answer(red);
    EXPECT_TRUE(avatar.hasPicture());
}

TEST_F(Avatars, VoiceCornerBadgeOnlyAtDesktopSizes) {
    VoiceCornerAvatar at40(corner(40, true, "online"), window.get());
    EXPECT_TRUE(at40.showsBadge());
    EXPECT_EQ(at40.avatar()->dotColour(), std::nullopt);  // the badge replaces the dot
    VoiceCornerAvatar at36(corner(36, true, "online"), window.get());
    EXPECT_FALSE(at36.showsBadge());
    EXPECT_TRUE(at36.avatar()->dotColour());
    EXPECT_EQ(at36.avatar()->look().dotBorderWidth, 2.5);
    VoiceCornerAvatar at88(corner(88, false, "dnd"), window.get());
    EXPECT_EQ(at88.avatar()->look().dotSize, 20);
    EXPECT_EQ(at88.avatar()->look().dotBorderWidth, 3);
}

TEST_F(Avatars, CopyableTagSplitsUserTagsAndKeepsTheCheckAfterTheLastPress) {
    const std::pair<QString, bool> cases[] = {
        {"ann#0420", true}, {"a#b#1234", true}, {"bob#0000", false}, {"#1234", false}, {"plain", false}};
    for (const auto& [text, split] : cases) {
        CopyableTag tag(text, std::nullopt, TextStyle::of(13), false, false, window.get());
        EXPECT_EQ(tag.split(), split) << text.toStdString();
        if (split) {
            EXPECT_EQ(tag.findChild<TextBox*>("tag-code")->text(), text.mid(text.lastIndexOf('#')));
        }
    }
    CopyableTag tag("ann#0420", QString("ann#0420 (copied)"), TextStyle::of(13), false, false, window.get());
    tag.activate();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "ann#0420 (copied)");
    EXPECT_TRUE(tag.copied());
    EXPECT_NE(tag.findChild<QWidget*>("tag-copied"), nullptr);
    clock.advance(std::chrono::milliseconds(1000));
    tag.activate();
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_TRUE(tag.copied()) << "1500 ms after the second press";
    clock.advance(std::chrono::milliseconds(500));
    EXPECT_FALSE(tag.copied());
    EXPECT_NE(tag.findChild<QWidget*>("tag-copy"), nullptr);
}

TEST_F(Avatars, SelfChatDisc) {
    contracts::DmPayload untitled;
    untitled.conversationId = "c-1";
    std::unique_ptr<QWidget> disc(makeSelfChatDisc(untitled, 44, std::nullopt, window.get()));
    EXPECT_EQ(disc->objectName(), "favorites-avatar");
    contracts::DmPayload titled = untitled;
    titled.title = QString("Plans");
    std::unique_ptr<QWidget> named(makeSelfChatDisc(titled, 44, std::nullopt, window.get()));
    auto* avatar = dynamic_cast<Avatar*>(named.get());
    ASSERT_NE(avatar, nullptr);
    EXPECT_EQ(avatar->objectName(), "self-chat-disc:c-1");
    EXPECT_EQ(avatar->shownLetters(), "P");
    EXPECT_EQ(avatar->shownColours().first, avatarColorsFor("c-1").bg);
}

QImage filled(const QColor& colour) {
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// In painted lists an animated avatar gives its frame of the moment on the kit clock while avatars may
// move, and its still picture when they may not.
TEST_F(Avatars, APaintedAnimatedAvatarGivesItsFrameOfTheMoment) {
    avatarPictureLoader.set(
        [](const QString&, int, std::function<void(QImage)> done) { done(filled(Qt::red)); });
    avatarAnimationLoader.set(
        [](const QString&, int, std::function<void(std::shared_ptr<const AvatarAnimation>)> done) {
            auto animation = std::make_shared<AvatarAnimation>();
            animation->frames = {filled(Qt::red), filled(Qt::green)};
            animation->delaysMs = {40, 40};
            done(animation);
        });
    QWidget list(window.get());
    const QString url = QStringLiteral("painted-moving.gif");
    EXPECT_EQ(paintedAvatarPicture(url, 40, &list).pixelColor(0, 0), QColor(Qt::red));
    clock.advance(std::chrono::milliseconds(40));
    EXPECT_EQ(paintedAvatarPicture(url, 40, &list).pixelColor(0, 0), QColor(Qt::green));
    clock.advance(std::chrono::milliseconds(40));
    EXPECT_EQ(paintedAvatarPicture(url, 40, &list).pixelColor(0, 0), QColor(Qt::red)) << "it loops";
    clock.advance(std::chrono::milliseconds(40));
    setAvatarsAnimate(false);
    EXPECT_EQ(paintedAvatarPicture(url, 40, &list).pixelColor(0, 0), QColor(Qt::red)) << "the still picture";
}

// The presence dot is keyed "avatar-status-dot" while it shows, over the avatar's bottom-right corner.
TEST_F(Avatars, ThePresenceDotIsKeyedWhileItShows) {
    auto* area = new QWidget(window.get());
    area->setGeometry(0, 0, 200, 200);
    area->show();
    Avatar avatar(look("Ann", "u", 40, [](AvatarSpec& a) { a.status = "online"; }), area);
    avatar.move(20, 20);
    avatar.show();
    settle();
    auto* dot = area->findChild<QWidget*>("avatar-status-dot");
    ASSERT_NE(dot, nullptr);
    EXPECT_TRUE(dot->isVisible());
    EXPECT_TRUE(dot->geometry().contains(avatar.geometry().bottomRight()));
    avatar.setSpec(look("Ann", "u", 40, [](AvatarSpec& a) { a.status = "offline"; }));
    EXPECT_EQ(area->findChild<QWidget*>("avatar-status-dot"), nullptr) << "no dot, no key";
}

// An animated picture plays over its still first frame while the user lets avatars move; turning the
// setting off stops it on the still picture, turning it on plays it again, and a picture made while it is
// off asks for no frames.
TEST_F(Avatars, AnAnimatedPicturePlaysOnlyWhileAvatarsMayMove) {
    avatarPictureLoader.set(
        [](const QString&, int, std::function<void(QImage)> done) { done(filled(Qt::red)); });
    int asked = 0;
    avatarAnimationLoader.set(
        [&](const QString& url, int, std::function<void(std::shared_ptr<const AvatarAnimation>)> done) {
            ++asked;
            EXPECT_EQ(url, "a.gif");
            auto animation = std::make_shared<AvatarAnimation>();
            animation->frames = {filled(Qt::red), filled(Qt::green)};
            animation->delaysMs = {30, 30};
            done(animation);
        });
    auto middle = [](Avatar& a) {
        const QImage shot = a.grab().toImage();
        return shot.pixelColor(shot.width() / 2, shot.height() / 2);
    };
    Avatar avatar(look("Ann", "u", 40, [](AvatarSpec& a) { a.imageUrl = "a.gif"; }), window.get());
    avatar.show();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(avatar.animating());
    ASSERT_TRUE(test::spinUntil([&] { return avatar.animationFrame() == 1; }));
    EXPECT_EQ(middle(avatar), QColor(Qt::green));

    setAvatarsAnimate(false);
    EXPECT_FALSE(avatar.animating());
    EXPECT_EQ(middle(avatar), QColor(Qt::red));  // the still picture
    setAvatarsAnimate(true);
    EXPECT_TRUE(avatar.animating());

    setAvatarsAnimate(false);
    Avatar still(look("Bo", "v", 40, [](AvatarSpec& a) { a.imageUrl = "a.gif"; }), window.get());
    EXPECT_TRUE(still.hasPicture());
    EXPECT_EQ(asked, 1);  // no frames asked for
    EXPECT_FALSE(still.animating());
}

// A hidden animated picture stops its clock, also under a hidden parent, and goes on when shown again.
TEST_F(Avatars, AHiddenAnimatedPictureRestsUntilItShowsAgain) {
    avatarPictureLoader.set(
        [](const QString&, int, std::function<void(QImage)> done) { done(filled(Qt::red)); });
    avatarAnimationLoader.set(
        [](const QString&, int, std::function<void(std::shared_ptr<const AvatarAnimation>)> done) {
            auto animation = std::make_shared<AvatarAnimation>();
            animation->frames = {filled(Qt::red), filled(Qt::green)};
            animation->delaysMs = {30, 30};
            done(animation);
        });
    auto* area = new QWidget(window.get());
    area->setGeometry(0, 0, 200, 200);
    area->show();
    Avatar avatar(look("Ann", "u", 40, [](AvatarSpec& a) { a.imageUrl = "a.gif"; }), area);
    avatar.show();
    ASSERT_TRUE(avatar.animating());
    avatar.hide();
    EXPECT_FALSE(avatar.animating());
    avatar.show();
    EXPECT_TRUE(avatar.animating());
    area->hide();
    EXPECT_FALSE(avatar.animating()) << "under a hidden parent";
    area->show();
    EXPECT_TRUE(avatar.animating());
    // A picture made hidden asks for its frames but starts only when it shows.
    auto* hidden = new Avatar(look("Bo", "v", 40, [](AvatarSpec& a) { a.imageUrl = "a.gif"; }), area);
    hidden->hide();
    EXPECT_FALSE(hidden->animating());
    hidden->show();
    EXPECT_TRUE(hidden->animating());
}

}  // namespace
}  // namespace talemo::test
