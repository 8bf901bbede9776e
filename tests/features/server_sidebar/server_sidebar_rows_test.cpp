// The server sidebar of a server with hundreds of channels: rows are made as they come into view, yet the
// scroll range, the rows' looks, Tab and the channel drag behave as if every row existed.
#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>

#include "bulk_channels.h"
#include "features/shell/home_coin.h"
#include "read_states.h"
#include "server_sidebar_fixture.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/reorderable_list.h"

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
        test::addBulkChannels(controller(), kBulk, QStringLiteral("221"));
        settle();
    }
    // The channel's row if it has been made (rowOf would make it).
    QWidget* made(const QString& id) const { return find(QStringLiteral("ch:") + id); }
    int madeRows() const {
        int made = 0;
        for (QWidget* w : window->findChildren<QWidget*>()) made += dynamic_cast<ChannelRow*>(w) ? 1 : 0;
        return made;
    }
    bool inViewport(QWidget* w) const {
        QWidget* viewport = sidebar->scroll()->viewport();
        const QRect box(w->mapTo(viewport, QPoint()), w->size());
        return viewport->rect().contains(box);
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

TEST_F(ServerSidebarRows, MakesTheRowsInViewAndKeepsTheWholeScrollRange) {
    const QStringList ids = channelIds();
    ASSERT_GT(ids.size(), kBulk);
    // A 900 high window shows some 25 rows: only those and a margin are made.
    EXPECT_LT(madeRows(), 50);
    EXPECT_FALSE(made(bulkId(kBulk - 1)));
    const int extent = sidebar->list()->height();
    EXPECT_GT(extent, 38 * kBulk);

    // Asking for a row makes it where it lies, without scrolling.
    ChannelRow* middle = sidebar->rowOf(bulkId(150));
    ASSERT_TRUE(middle);
    EXPECT_EQ(made(bulkId(150)), middle);
    EXPECT_EQ(sidebar->scroll()->verticalScrollBar()->value(), 0);
    EXPECT_GT(middle->y(), height);

    // The last channel scrolls into view and is made there.
    ChannelRow* last = sidebar->revealRow(bulkId(kBulk - 1));
    ASSERT_TRUE(last);
    EXPECT_TRUE(inViewport(last->button()));
    EXPECT_EQ(last->objectName(), QStringLiteral("ch:") + bulkId(kBulk - 1));
    EXPECT_TRUE(find("category-empty:225"));  // what lies below it is made too

    // With every row made, the list is exactly as high as it was with the rows' places only.
    for (const QString& id : ids) ASSERT_TRUE(sidebar->revealRow(id)) << id.toStdString();
    settle();
    EXPECT_EQ(madeRows(), ids.size());
    EXPECT_EQ(sidebar->list()->height(), extent);
    EXPECT_FALSE(sidebar->revealRow(QStringLiteral("no-such-channel")));
}

TEST_F(ServerSidebarRows, RowsMadeLaterShowTheStateOfNow) {
    const QString far = bulkId(200);
    ASSERT_FALSE(made(far));
    container->read(messages::readStateControllerProvider.notifier()).setState([&] {
        messages::ReadStateState s;
        test::putRead(s, QStringLiteral("conv-") + far, 3, 1);
        return s;
    }());
    settle();
    ChannelRow* row = sidebar->revealRow(far);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->look().state, ChannelRowState::unread);
    EXPECT_EQ(row->look().mentions, 1);
    EXPECT_EQ(row->looksApplied(), 1);

    // Once made, a change restyles only that row.
    ChannelRow* top = sidebar->rowOf(QStringLiteral("233"));
    ASSERT_TRUE(top);
    const int topLooks = top->looksApplied();
    container->read(messages::readStateControllerProvider.notifier()).setState([&] {
        messages::ReadStateState s;
        test::putRead(s, QStringLiteral("conv-") + far, 4);
        return s;
    }());
    settle();
    EXPECT_EQ(row->looksApplied(), 2);
    EXPECT_EQ(top->looksApplied(), topLooks);

    // Scrolling by the bar makes the rows it uncovers.
    QScrollBar* bar = sidebar->scroll()->verticalScrollBar();
    bar->setValue(bar->maximum());
    settle();
    QWidget* bottom = made(bulkId(kBulk - 1));
    ASSERT_TRUE(bottom);
    EXPECT_TRUE(bottom->isVisibleTo(window.get()));
}

TEST_F(ServerSidebarRows, TabWalksTheRowsInListOrderAndMakesThem) {
    const QStringList all = channelIds();
    // From the first added channel on, the rows follow one another without a header between them.
    const QStringList ids = all.mid(all.indexOf(bulkId(0)));
    ChannelRow* first = sidebar->rowOf(ids.front());
    ASSERT_TRUE(first);
    first->button()->setFocus(Qt::TabFocusReason);
    settle();
    // Forty steps go well past the rows made at the start.
    const int steps = 40;
    for (int i = 1; i <= steps; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        settle();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        ASSERT_EQ(focus->objectName(), QStringLiteral("channel-row:") + ids[i]) << i;
        EXPECT_TRUE(inViewport(focus)) << i;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    settle();
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("channel-row:") + ids[steps - 1]);
}

TEST_F(ServerSidebarRows, AChannelDragScrollsOverRowsNotMadeYet) {
    const QString moved = bulkId(5);
    ChannelRow* row = sidebar->rowOf(moved);
    ASSERT_TRUE(row);
    QStringList madeBefore;
    for (const QString& id : channelIds()) {
        if (made(id)) madeBefore.push_back(id);
    }
    QWidget* grabbed = row->button();
    const QPoint start = grabbed->mapTo(window.get(), grabbed->rect().center());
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
    ASSERT_TRUE(sidebar->list()->dragging());
    // The list scrolls a step every 20 ms; the rows it uncovers are made while the drag goes on.
    for (int i = 0; i < 60; ++i) {
        clock.advance(std::chrono::milliseconds(20));
        settle();
    }
    ASSERT_TRUE(sidebar->list()->dragging());
    EXPECT_GT(sidebar->scroll()->verticalScrollBar()->value(), 600);
    QTest::mouseRelease(grabbed, Qt::LeftButton, {}, grabbed->mapFrom(window.get(), edge));
    for (int i = 0; i < 5; ++i) {
        clock.advance(std::chrono::milliseconds(300));
        settle();
    }
    // It lands among channels whose rows did not exist when the drag began.
    ASSERT_TRUE(test::spinUntil([&] {
        settle();
        const QStringList ids = channelIds();
        const int at = static_cast<int>(ids.indexOf(moved));
        return at > 0 && !madeBefore.contains(ids[at - 1]);
    }));
    EXPECT_FALSE(received(QStringLiteral("channels:arrange")).empty());
}

TEST_F(ServerSidebarRows, FoldingACategoryKeepsTheOtherRows) {
    ChannelRow* rules = sidebar->rowOf(QStringLiteral("231"));  // in Info (220)
    ChannelRow* bulk = sidebar->rowOf(bulkId(3));               // in Talk (221)
    ASSERT_TRUE(rules && bulk);
    const int bulkLooks = bulk->looksApplied();
    QTest::mouseClick(find("cat:220"), Qt::LeftButton, {}, QPoint(60, 20));
    settle();
    EXPECT_FALSE(made(QStringLiteral("231")));
    // The rows below moved up, the same widgets with the same looks; the rows that came into view are made.
    EXPECT_EQ(sidebar->rowOf(bulkId(3)), bulk);
    EXPECT_EQ(bulk->looksApplied(), bulkLooks);
    int below = 0;
    for (const QString& id : channelIds()) {
        QWidget* row = made(id);
        if (row && row->isVisibleTo(window.get()) && inViewport(row)) ++below;
    }
    EXPECT_GT(below, 15);
}

TEST_F(ServerSidebarRows, TheRailsScrollToTopRequestBringsTheChannelsBackToTheTop) {
    QScrollBar* bar = sidebar->scroll()->verticalScrollBar();
    bar->setValue(bar->maximum());
    settle();
    ASSERT_GT(bar->value(), 600);
    // What a tap on the open server's rail button asks for.
    container->read(shell::serverScrollTopProvider.notifier()).request();
    for (int i = 0; i < 3; ++i) {
        clock.advance(std::chrono::milliseconds(150));
        settle();
    }
    EXPECT_EQ(bar->value(), 0);
    EXPECT_TRUE(sidebar->rowOf(QStringLiteral("233"))->isVisibleTo(window.get()));
}
