// The chat's decoded pictures when memory turns short (a call shows video): what a hidden view asked for is
// let go, from the chat's pictures and from the process's image memory, while what a shown view shows
// stays; once the memory is no longer short, the view shown again gets its picture from a new decode.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>

#include "core/media/fetch/cached_media_image.h"
#include "core/media/media_cache.h"
#include "core/state/memory_pressure.h"
#include "features/chat/media/media_pictures.h"
#include "media_test_pictures.h"
#include "run_task.h"

namespace talemo::chat {
namespace {

using test_pictures::picturePng;
using test_pictures::Served;

TEST(MediaPicturesMemory, AShortMemoryLetsGoOfWhatNoShownViewShowsAndItComesBackAfter) {
    media::MediaImageMemory::instance().clear();
    auto served = std::make_shared<Served>();
    const QString chatUrl = QStringLiteral("https://media.test/chat.png");
    const QString besideUrl = QStringLiteral("https://media.test/beside.png");
    served->bytes[chatUrl] = picturePng(640, 480, Qt::red);
    served->bytes[besideUrl] = picturePng(320, 240, Qt::blue);
    MediaPictures pictures(std::make_shared<media::NoopMediaCache>(),
                           [served](QString url) { return test_pictures::serve(served, std::move(url)); },
                           {});
    QWidget window;
    window.resize(400, 300);
    auto* chat = new QWidget(&window);
    auto* beside = new QWidget(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto ready = [&](const QString& url, QWidget* view) {
        return pictures.picture(url, view).status == MediaPicture::Status::ready;
    };
    ASSERT_TRUE(test::spinUntil([&] { return ready(chatUrl, chat) && ready(besideUrl, beside); }));
    ASSERT_EQ(media::MediaImageMemory::instance().size(), 2u);

    // The call's view takes the chat's place.
    chat->hide();
    auto shortMemory = state::MemoryPressure::hold();
    EXPECT_FALSE(pictures.standIn(chatUrl)) << "the hidden chat's picture is let go";
    EXPECT_TRUE(pictures.standIn(besideUrl)) << "the shown one stays";
    EXPECT_TRUE(test::spinUntil([&] { return media::MediaImageMemory::instance().size() == 1u; }))
        << "the decoded memory keeps only what is shown";

    shortMemory.reset();
    served->asked.clear();
    chat->show();
    ASSERT_TRUE(test::spinUntil([&] { return ready(chatUrl, chat); }));
    EXPECT_EQ(served->asked, QStringList{chatUrl}) << "shown again, it is read and decoded again";
    EXPECT_TRUE(pictures.standIn(besideUrl));
    media::MediaImageMemory::instance().clear();
}

}  // namespace
}  // namespace talemo::chat
