// The server sidebar of a server with hundreds of channels: rows are made as they come into view, yet the
// scroll range, the rows' looks, Tab and the channel drag behave as if every row existed.
#include <gtest/gtest.h>

#include "bulk_channels.h"
#include "features/shell/home_coin.h"
#include "read_states.h"
#include "server_sidebar_fixture.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/virtual_list.h"

using namespace talemo;
using namespace talemo::servers;

namespace {

constexpr int kBulk = 300;

QString bulkId(int i) {
    return test::bulkChannelId(i);
}

class ServerSidebarRows : public test::ServerSidebarTest {
protected:
    void SetUp() override {
        test::ServerSidebarTest::SetUp();
        if (HasFatalFailure()) return;
        // The Talk category (221) gets 300 more text channels, which push the later categories far down.
        test::addBulkChannels(container->read(servers::serverChannelsProvider.notifier()), kBulk,
                              QStringLiteral("221"));
        settle();
    }
    // Whether the channel's row has been made (laid out at least once).
    bool made(const QString& id) const { return sidebar->itemsMade(QStringLiteral("ch:") + id) > 0; }
    int madeRows() const {
        int made = 0;
        for (const SidebarEntry& e : sidebar->entries())
            made += e.kind == SidebarEntry::Kind::channel && sidebar->itemsMade(e.key) > 0 ? 1 : 0;
        return made;
    }
    bool inViewport(const QString& key) const {
        const auto p = painted(key);
        if (!p) return false;
        QWidget* viewport = sidebar->list()->viewport();
        return QRect(viewport->mapTo(window.get(), QPoint()), viewport->size()).contains(p->rect);
    }
    // The channel keys of the list, top to bottom.
    QStringList channelIds() const {
        QStringList out;
        for (const SidebarEntry& e : sidebar->entries()) {
            if (e.kind == SidebarEntry::Kind::channel) out.push_back(e.channel.id);
        }
        return out;
    }
};

}  // namespace

TEST_F(ServerSidebarRows, MakesTheRowsInViewAndReachesEveryRow) {
    const QStringList ids = channelIds();
    ASSERT_GT(ids.size(), kBulk);
    // A 900 high window shows some 25 rows: only those and a margin are made.
    EXPECT_LT(madeRows(), 50);
    EXPECT_FALSE(made(bulkId(kBulk - 1)));
    // The look of a row not made is known without making it.
    ASSERT_TRUE(sidebar->lookOf(bulkId(150)));
    EXPECT_EQ(sidebar->lookOf(bulkId(150))->id, bulkId(150));
    EXPECT_FALSE(made(bulkId(150)));

    // The last channel scrolls into view and is made there.
    ChannelRowItem* last = sidebar->revealRow(bulkId(kBulk - 1));
    ASSERT_TRUE(last);
    settle();
    EXPECT_TRUE(inViewport(QStringLiteral("channel-row:") + bulkId(kBulk - 1)));
    EXPECT_EQ(last->look().id, bulkId(kBulk - 1));
    sidebar->list()->ensureVisible(QStringLiteral("empty:225"));  // and what lies below it
    settle();
    EXPECT_TRUE(shown("category-empty:225"));

    // Every row can be reached.
    for (const QString& id : ids) ASSERT_TRUE(sidebar->revealRow(id)) << id.toStdString();
    settle();
    EXPECT_EQ(madeRows(), ids.size());
    EXPECT_FALSE(sidebar->revealRow(QStringLiteral("no-such-channel")));
}

TEST_F(ServerSidebarRows, RowsMadeLaterShowTheStateOfNow) {
    const QString far = bulkId(200);
    ASSERT_FALSE(made(far));
    container->read(conversations::readStateControllerProvider.notifier()).setState([&] {
        conversations::ReadStateState s;
        test::putRead(s, QStringLiteral("conv-") + far, 3, 1);
        return s;
    }());
    settle();
    ChannelRowItem* row = sidebar->revealRow(far);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->look().state, ChannelRowState::unread);
    EXPECT_EQ(row->look().mentions, 1);
    EXPECT_EQ(sidebar->itemsMade(QStringLiteral("ch:") + far), 1);

    // Once made, a change makes only that row again.
    const int farMade = sidebar->itemsMade(QStringLiteral("ch:") + far);
    const QString near = channelIds()[channelIds().indexOf(far) - 1];
    ASSERT_TRUE(sidebar->rowOf(near));
    const int nearMade = sidebar->itemsMade(QStringLiteral("ch:") + near);
    container->read(conversations::readStateControllerProvider.notifier()).setState([&] {
        conversations::ReadStateState s;
        test::putRead(s, QStringLiteral("conv-") + far, 4);
        return s;
    }());
    settle();
    EXPECT_EQ(sidebar->itemsMade(QStringLiteral("ch:") + far), farMade + 1);
    EXPECT_EQ(sidebar->rowOf(far)->look().mentions, 0);
    EXPECT_EQ(sidebar->itemsMade(QStringLiteral("ch:") + near), nearMade);

    // Scrolling to the end makes the rows it uncovers.
    sidebar->list()->scrollToBottom();
    settle();
    EXPECT_TRUE(made(bulkId(kBulk - 1)));
    EXPECT_TRUE(shown(QStringLiteral("channel-row:") + bulkId(kBulk - 1)));
}

TEST_F(ServerSidebarRows, TheKeysWalkTheRowsInListOrderAndMakeThem) {
    const QStringList all = channelIds();
    // From the first added channel on, the rows follow one another without a header between them.
    const QStringList ids = all.mid(all.indexOf(bulkId(0)));
    ASSERT_TRUE(sidebar->revealRow(ids.front()));
    sidebar->list()->setFocus(Qt::TabFocusReason);
    sidebar->list()->setCurrentKey(QStringLiteral("ch:") + ids.front());
    settle();
    // Forty steps go well past the rows made at the start.
    const int steps = 40;
    for (int i = 1; i <= steps; ++i) {
        QTest::keyClick(sidebar->list(), Qt::Key_Down);
        settle();
        ASSERT_EQ(sidebar->list()->currentKey(), QStringLiteral("ch:") + ids[i]) << i;
        EXPECT_TRUE(inViewport(QStringLiteral("channel-row:") + ids[i])) << i;
    }
    QTest::keyClick(sidebar->list(), Qt::Key_Up);
    settle();
    EXPECT_EQ(sidebar->list()->currentKey(), QStringLiteral("ch:") + ids[steps - 1]);
    // Enter opens the current channel.
    QTest::keyClick(sidebar->list(), Qt::Key_Return);
    settle();
    EXPECT_EQ(container->read(view::viewControllerProvider).channelId,
              std::optional<QString>(ids[steps - 1]));
}

TEST_F(ServerSidebarRows, AChannelDragScrollsOverRowsNotMadeYet) {
    const QString moved = bulkId(5);
    ASSERT_TRUE(sidebar->revealRow(moved));
    settle();
    QStringList madeBefore;
    for (const QString& id : channelIds()) {
        if (made(id)) madeBefore.push_back(id);
    }
    QWidget* grabbed = sidebar->list()->viewport();
    const QPoint start = centreOf(QStringLiteral("channel-row:") + moved);
    const QPoint edge(start.x(), height - 4);  // the flight sticks out below the viewport
    QTest::mousePress(grabbed, Qt::LeftButton, {}, grabbed->mapFrom(window.get(), start));
    const auto moveTo = [&](QPoint at) {
        QMouseEvent move(QEvent::MouseMove, QPointF(grabbed->mapFrom(window.get(), at)),
                         QPointF(grabbed->mapToGlobal(grabbed->mapFrom(window.get(), at))), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(grabbed, &move);
        settle();
    };
    for (int i = 1; i <= 8; ++i) moveTo(start + (edge - start) * i / 8);
    ASSERT_TRUE(sidebar->list()->reorderDragging());
    const QString topBefore = sidebar->list()->visibleKeys().front();
    // The list scrolls a step every 20 ms; the rows it uncovers are made while the drag goes on.
    for (int i = 0; i < 60; ++i) {
        clock.advance(std::chrono::milliseconds(20));
        settle();
    }
    ASSERT_TRUE(sidebar->list()->reorderDragging());
    const QStringList keys = [&] {
        QStringList out;
        for (const SidebarEntry& e : sidebar->entries()) out.push_back(e.key);
        return out;
    }();
    EXPECT_GT(keys.indexOf(sidebar->list()->visibleKeys().front()), keys.indexOf(topBefore) + 15);
    QTest::mouseRelease(grabbed, Qt::LeftButton, {}, grabbed->mapFrom(window.get(), edge));
    for (int i = 0; i < 5; ++i) {
        clock.advance(std::chrono::milliseconds(300));
        settle();
    }
    // It is sent to land among channels whose rows did not exist when the drag began. (The backend does not
    // know the added channels and refuses the move a moment later: the layout sent is what counts.)
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        return !received(QStringLiteral("channels:arrange")).empty();
    }));
    QStringList talk;
    const Json sent = received(QStringLiteral("channels:arrange"));
    for (const auto& section : sent.front()["payload"]["layout"]) {
        if (section["categoryId"].is_string() && section["categoryId"].get<std::string>() == "221") {
            for (const auto& id : section["channelIds"])
                talk.push_back(QString::fromStdString(id.get<std::string>()));
        }
    }
    const int at = static_cast<int>(talk.indexOf(moved));
    ASSERT_GT(at, 0);
    EXPECT_FALSE(madeBefore.contains(talk[at - 1])) << talk[at - 1].toStdString();
}

TEST_F(ServerSidebarRows, FoldingACategoryKeepsTheOtherRows) {
    ASSERT_TRUE(sidebar->rowOf(QStringLiteral("231")));  // in Info (220)
    ASSERT_TRUE(sidebar->rowOf(bulkId(3)));              // in Talk (221)
    const int topBefore = painted(QStringLiteral("channel-row:") + bulkId(3))->rect.top();
    click(QStringLiteral("cat:220"), Qt::LeftButton, QPoint(60, 20));
    EXPECT_FALSE(sidebar->lookOf(QStringLiteral("231")));
    EXPECT_FALSE(shown(QStringLiteral("channel-row:231")));
    // The rows below moved up with the same looks; the rows that came into view are made.
    ASSERT_TRUE(sidebar->rowOf(bulkId(3)));
    EXPECT_LT(painted(QStringLiteral("channel-row:") + bulkId(3))->rect.top(), topBefore);
    int below = 0;
    for (const QString& id : channelIds()) {
        if (made(id) && inViewport(QStringLiteral("channel-row:") + id)) ++below;
    }
    EXPECT_GT(below, 15);
}

TEST_F(ServerSidebarRows, TheRailsScrollToTopRequestBringsTheChannelsBackToTheTop) {
    sidebar->list()->scrollToBottom();
    settle();
    ASSERT_FALSE(shown(QStringLiteral("channel-row:233")));
    // What a tap on the open server's rail button asks for.
    container->read(shell::serverScrollTopProvider.notifier()).request();
    for (int i = 0; i < 3; ++i) {
        clock.advance(std::chrono::milliseconds(150));
        settle();
    }
    EXPECT_EQ(sidebar->list()->visibleKeys().front(), sidebar->entries().front().key);
    EXPECT_TRUE(shown(QStringLiteral("channel-row:233")));
}
