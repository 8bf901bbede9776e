// Pictures as a user meets them: the album near the end of #general opens full-window from the list, pages
// with the arrow keys and the strip, and closes with Escape.
#include <gtest/gtest.h>

#include <QTest>

#include "features/media/media_viewer.h"
#include "features/messages/list/message_list_view.h"
#include "journey_fixture.h"
#include "shared/widgets/virtual_list.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class MediaJourney : public JourneyTest {
protected:
    messages::MessageListView* list() const {
        return findAs<messages::MessageListView>(QStringLiteral("message-list"));
    }
};

}  // namespace

TEST_F(MediaJourney, OpensTheAlbumFromTheListPagesAndCloses) {
    window()->resize(1400, 900);
    signIn(kAnna);
    openServer(kBigServer);
    ASSERT_TRUE(waitShown(QStringLiteral("channel-row:233")));
    tap(QStringLiteral("channel-row:233"));
    ASSERT_TRUE(waitShown(QStringLiteral("message-list")));

    // The album's first picture, scrolled into full view.
    const QString tile = QStringLiteral("feed-media:seed-10400-0");
    ASSERT_TRUE(spinUntil(
        [&] {
            if (!list()) return false;
            const QRect r = list()->elementRect(tile);
            const QRect view = list()->scroll()->viewport()->geometry();
            if (!r.isNull() && view.contains(r)) return true;
            list()->scrollBy(r.isNull() || r.top() < view.top() ? -160 : 160);
            return false;
        },
        kShowWait))
        << "the album is not in the list";
    QWidget* viewport = list()->scroll()->viewport();
    const QPoint at = viewport->mapFrom(list(), list()->elementRect(tile).center());
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);

    ASSERT_TRUE(waitShown(QStringLiteral("media-viewer")));
    auto* viewer = findAs<media_ui::MediaViewer>(QStringLiteral("media-viewer"));
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->count(), 6);
    EXPECT_EQ(viewer->index(), 0);
    ASSERT_TRUE(waitShown(QStringLiteral("media-viewer-page-0")));
    QTest::keyClick(viewer, Qt::Key_Right);
    EXPECT_EQ(viewer->index(), 1);
    ASSERT_TRUE(waitShown(QStringLiteral("media-viewer-page-1")));
    tap(QStringLiteral("media-viewer-thumb-4"));
    EXPECT_EQ(viewer->index(), 4);
    ASSERT_TRUE(waitShown(QStringLiteral("media-viewer-page-4")));

    QTest::keyClick(viewer, Qt::Key_Escape);
    EXPECT_TRUE(waitGone(QStringLiteral("media-viewer")));
}
