// The shared frame source: frames pushed from another thread reach the UI thread as one wake carrying the
// newest picture, and listening ends safely on either side.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <thread>

#include "features/voice/transport/video_frame_source.h"

namespace talemo::voice {
namespace {

QImage filled(int w, int h, QColor c) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(c);
    return image;
}

TEST(VideoFrameSourceTest, PushesFromAnotherThreadFoldIntoOneWakeWithTheNewestFrame) {
    auto source = std::make_shared<VideoFrameSource>();
    int wakes = 0;
    QColor seen;
    auto stop = source->listen([&] {
        ++wakes;
        seen = source->latest().pixelColor(0, 0);
    });
    std::thread producer([&] {
        source->push(filled(4, 2, Qt::red));
        source->push(filled(4, 2, Qt::green));
        source->push(filled(8, 6, Qt::blue));
    });
    producer.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(seen, QColor(Qt::blue));
    EXPECT_EQ(source->frameSize(), QSize(8, 6));
    EXPECT_EQ(source->frameCount(), 3u);

    source->push(filled(8, 6, Qt::white));
    QCoreApplication::processEvents();
    EXPECT_EQ(wakes, 2);
    stop();
    source->end();
    QCoreApplication::processEvents();
    EXPECT_EQ(wakes, 2);
    EXPECT_TRUE(source->ended());
}

TEST(VideoFrameSourceTest, ListeningEndedAfterTheSourceIsGoneAndAWakeForAGoneSourceDoNothing) {
    std::function<void()> stop;
    {
        auto source = std::make_shared<VideoFrameSource>();
        stop = source->listen([] { FAIL() << "a gone source woke its listener"; });
        source->push(filled(2, 2, Qt::red));
    }
    QCoreApplication::processEvents();
    stop();
}

}  // namespace
}  // namespace talemo::voice
