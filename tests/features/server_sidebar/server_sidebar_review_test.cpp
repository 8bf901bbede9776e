// Review pictures of the server sidebar over the demo world, for a person to look at (not compared by the
// test). Written only when TALEMO_REVIEW_DIR is set: the CTest entry serverside.review runs this suite under
// Xvfb.
#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>

#include "bulk_channels.h"
#include "features/servers/sidebar/room_dialogs.h"
#include "read_states.h"
#include "review_support.h"
#include "server_sidebar_fixture.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

using namespace talemo;
using namespace talemo::servers;

namespace {

class ServerSidebarReview : public test::ServerSidebarTest {
protected:
    void SetUp() override {
        TALEMO_REVIEW_SETUP(dir);
        test::ServerSidebarTest::SetUp();
        window->resize(560, height);
        test::addReviewGround(window.get());
        settle();
    }
    void save(const QString& name, bool wide = false) {
        for (int i = 0; i < 3; ++i) {
            settle();
            QTest::qWait(50);
        }
        const QRect area = wide ? window->rect() : QRect(0, 0, width, window->height());
        ASSERT_TRUE(test::writeReviewPicture(window->grab(area), dir, name));
    }
    QString dir;
};

}  // namespace

TEST_F(ServerSidebarReview, BigServerAndItsMenus) {
    save(QStringLiteral("serverside-sidebar"));

    // Marks: unread with mentions, a muted channel, people in a voice channel and in the room.
    container->read(conversations::readStateControllerProvider.notifier())
        .setState(test::readStates({{"conv-233", 5, 2}, {"conv-232", 1}}));
    auto mutes = container->read(conversations::mutesControllerProvider);
    mutes.mutes.push_back(test::muteOf(contracts::MuteSourceType::channel, QStringLiteral("234")));
    container->read(conversations::mutesControllerProvider.notifier()).setState(mutes);
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(clock.wallNowMs(), Qt::UTC);
    VoicePresenceState presence;
    presence.participants[QStringLiteral("236")] = {
        {.userId = QStringLiteral("1001"), .joinedAt = now.addSecs(-247).toString(Qt::ISODateWithMs)},
        {.userId = QStringLiteral("1002")}};
    presence.participants[QStringLiteral("238")] = {{.userId = QStringLiteral("1001")},
                                                    {.userId = QStringLiteral("1003")}};
    setPresence(presence);
    save(QStringLiteral("serverside-sidebar-marks"));

    sidebar->header()->openMenu();
    save(QStringLiteral("serverside-server-menu"), true);
    ui::closeCurrentMenu();
    settle();

    rightClick(QStringLiteral("channel-row:233"));
    save(QStringLiteral("serverside-channel-menu"), true);
    ui::closeCurrentMenu();
    settle();

    rightClick(QStringLiteral("category:221"));
    save(QStringLiteral("serverside-category-menu"), true);
    ui::closeCurrentMenu();
    settle();

    rightClick(QStringLiteral("channel-row:238"));
    save(QStringLiteral("serverside-room-menu"), true);
}

TEST_F(ServerSidebarReview, LongListScrolledFarDown) {
    // Rows made only as the list scrolls to them look as the ones made at the start.
    test::addBulkChannels(container->read(servers::serverChannelsProvider.notifier()), 300,
                          QStringLiteral("221"));
    settle();
    container->read(conversations::readStateControllerProvider.notifier()).setState([] {
        conversations::ReadStateState s;
        test::putRead(s, QStringLiteral("conv-") + test::bulkChannelId(290), 2, 1);
        return s;
    }());
    settle();
    ASSERT_TRUE(sidebar->revealRow(test::bulkChannelId(299)));
    save(QStringLiteral("serverside-sidebar-scrolled"));
}

TEST_F(ServerSidebarReview, AChannelDraggedDown) {
    // off-topic lifted and carried below the next channel: the rows make room where it would land.
    QWidget* button = sidebar->list()->viewport();
    const QPoint at = button->mapFrom(window.get(), centreOf(QStringLiteral("channel-row:234")));
    QTest::mousePress(button, Qt::LeftButton, {}, at);
    for (int dy = 4; dy <= 44; dy += 4) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(0, dy)),
                         QPointF(button->mapToGlobal(at + QPoint(0, dy))), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(button, &move);
        clock.advance(std::chrono::milliseconds(100));
        settle();
    }
    clock.advance(std::chrono::milliseconds(500));
    save(QStringLiteral("serverside-channel-drag"));
    QTest::keyClick(window.get(), Qt::Key_Escape);
    settle();
}

namespace {

// The phone layout at the phone's size: the list and a channel's menu as a sheet.
class ServerSidebarPhoneReview : public ServerSidebarReview {
protected:
    void SetUp() override {
        usePhone();
        ServerSidebarReview::SetUp();
        if (IsSkipped() || !window) return;
        window->resize(width, height);
        for (QWidget* w : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (dynamic_cast<test::ReviewGround*>(w)) w->setGeometry(window->rect());
        }
        settle();
    }
};

}  // namespace

TEST_F(ServerSidebarPhoneReview, SidebarAndAChannelMenuSheet) {
    container->read(conversations::readStateControllerProvider.notifier())
        .setState(test::readStates({{"conv-233", 5, 2}, {"conv-232", 1}}));
    VoicePresenceState presence;
    presence.participants[QStringLiteral("236")] = {{.userId = QStringLiteral("1001")},
                                                    {.userId = QStringLiteral("1002")}};
    setPresence(presence);
    save(QStringLiteral("serverside-phone-sidebar"));

    // A temporary room held by a finger draws shrunk until it is let go.
    QWidget* viewport = sidebar->list()->viewport();
    const QPoint held = sidebar->list()->itemRect(QStringLiteral("ch:238")).center();
    QTest::mousePress(viewport, Qt::LeftButton, {}, held);
    for (int ms = 0; ms < 300; ms += 50) {
        clock.advance(std::chrono::milliseconds(50));
        settle();
    }
    save(QStringLiteral("serverside-phone-held-room"));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, held);
    for (int ms = 0; ms < 600; ms += 50) {
        clock.advance(std::chrono::milliseconds(50));
        settle();
    }
    for (auto* layer : window->findChildren<ui::Layer*>()) layer->close();
    settle();

    ASSERT_TRUE(sidebar->rowOf(QStringLiteral("233")));
    sidebar->openMenuOf(QStringLiteral("ch:233"), std::nullopt);
    save(QStringLiteral("serverside-phone-channel-menu"));
    ui::closeCurrentMenu();
    for (auto* layer : window->findChildren<ui::Layer*>()) layer->close();
    settle();

    // A dialog rises as a sheet.
    auto room = channelOf(QStringLiteral("238"));
    ASSERT_TRUE(room);
    showRenameRoomDialog(window.get(), *room, QStringLiteral("200"));
    save(QStringLiteral("serverside-phone-rename-room"));
}
