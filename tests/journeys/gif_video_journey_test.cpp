// A GIF in a message as a user sees it: the server's video of the GIF plays over its poster in the row (the
// demo video is a white ball on black; the GIF itself never shows pure black).
#include <gtest/gtest.h>

#include <QTest>

#include "journey_fixture.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class GifVideoJourney : public JourneyTest {};

// The darkest pixel of the widget's picture inside `box`.
int darkestIn(QWidget* painted, const QRect& box) {
    const QImage picture = painted->grab(box).toImage();
    int darkest = 255;
    for (int y = 0; y < picture.height(); y += 3)
        for (int x = 0; x < picture.width(); x += 3) {
            const QColor c = picture.pixelColor(x, y);
            darkest = std::min(darkest, std::max({c.red(), c.green(), c.blue()}));
        }
    return darkest;
}

}  // namespace

TEST_F(GifVideoJourney, AGifPlaysAsItsVideoInTheMessageList) {
    window()->resize(1400, 900);
    signIn(kAnna);
    openServer(kBigServer);
    tap(QStringLiteral("channel-row:233"));
    ASSERT_TRUE(waitShown(QStringLiteral("message-list")));
    const auto posted = backend().control(QStringLiteral("/messages/post"),
                                          {{"conversationId", "conv-233"},
                                           {"authorId", kAnna.userId},
                                           {"attachments",
                                            {{{"id", "video-gif-1"},
                                              {"url", "/api/media/objects/seed/dance-1.gif"},
                                              {"videoUrl", "/api/media/objects/seed/dance-1.mp4"},
                                              {"filename", "dance.gif"},
                                              {"type", "image/gif"},
                                              {"width", 240},
                                              {"height", 240},
                                              {"thumbUrl", "/api/media/objects/seed/dance-1.gif"},
                                              {"gif", true}}}}});
    ASSERT_TRUE(posted.contains("id")) << posted.dump();
    const QString key = QStringLiteral("gif-attachment:video-gif-1");
    ASSERT_TRUE(waitShown(key));
    QWidget* overlay = find(key);
    ASSERT_TRUE(overlay && overlay->parentWidget());
    QWidget* list = overlay->parentWidget();
    // Away from the plaque and the star: the lower left quarter of the GIF.
    const QRect box = overlay->geometry();
    const QRect sample(box.left() + 4, box.center().y(), box.width() / 2 - 8, box.height() / 2 - 8);
    int darkest = 255;
    EXPECT_TRUE(spinUntil(
        [&] {
            list->update();
            darkest = darkestIn(list, sample);
            return darkest < 12;
        },
        kShowWait))
        << "the video never showed; darkest " << darkest;
}
