// The virtual list as a console feed uses it: heights a source estimates per item, a short list that sits
// at the bottom, a zone near the end inside which the list still sticks, and a repaint of named items.
#include <gtest/gtest.h>

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include "kit_fixture.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/virtual_list.h"

using namespace talemo;

namespace {

// An item of a fixed height.
class FixedItem final : public ui::ListItem {
public:
    explicit FixedItem(int height) : height_(height) {}
    int layout(int) override { return height_; }
    void paint(QPainter& p, const QRect& r, const ui::ItemState&, const ui::Tokens& t) override {
        p.fillRect(r.adjusted(0, 0, 0, -1), t.step(800));
    }
    QString accessibleName() const override { return QStringLiteral("item"); }

private:
    int height_;
};

// Keys "k0" ... with their heights; `estimates` tells the list each item's height ahead of layout.
class HeightsSource final : public ui::VirtualListSource {
public:
    std::vector<int> heights;
    bool estimates = true;
    std::size_t count() const override { return heights.size(); }
    QString keyAt(std::size_t i) const override { return QStringLiteral("k%1").arg(i); }
    std::optional<std::size_t> indexOf(const QString& key) const override {
        bool ok = false;
        const auto i = key.mid(1).toULongLong(&ok);
        if (!ok || i >= heights.size()) return std::nullopt;
        return static_cast<std::size_t>(i);
    }
    std::unique_ptr<ui::ListItem> makeItem(const QString& key) override {
        const auto i = indexOf(key);
        return i ? std::make_unique<FixedItem>(heights[*i]) : nullptr;
    }
    int estimatedHeightAt(std::size_t i) const override { return estimates ? heights[i] : 0; }
};

class PaintRegions : public QObject {
public:
    QRegion painted;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(e)->region();
        return false;
    }
};

class ListZoneTest : public test::KitTest {
protected:
    void build(std::vector<int> heights) {
        source.heights = std::move(heights);
        list = new ui::VirtualList(window.get());
        list->setGeometry(0, 0, 400, 300);
        list->setGround([](const ui::Tokens& t) { return t.bg; });
        list->show();
        list->setSource(&source);
        settle();
    }
    void add(int height) {
        source.heights.push_back(height);
        state::KeyedChanges<QString> c;
        c.inserted.push_back(source.keyAt(source.heights.size() - 1));
        list->apply(c);
        settle();
    }
    HeightsSource source;
    ui::VirtualList* list = nullptr;
};

}  // namespace

TEST_F(ListZoneTest, TheScrollRangeFollowsTheHeightsTheSourceEstimates) {
    // One tall chunk among short rows: 600 + 9 × 20 = 780 in all.
    std::vector<int> heights(10, 20);
    heights[3] = 600;
    build(heights);
    const int vh = list->viewport()->height();
    EXPECT_EQ(list->estimatedTotalHeight(), 780);
    EXPECT_EQ(list->verticalScrollBar()->maximum(), 780 - vh);
    // Dragging the bar to just below the chunk's top puts the chunk at the top of the viewport.
    list->verticalScrollBar()->setValue(3 * 20 + 100);
    settle();
    EXPECT_EQ(list->position().anchor, QStringLiteral("k3"));
    EXPECT_EQ(list->position().offset, 100);
}

TEST_F(ListZoneTest, AShortListSitsAtTheBottomWhenAskedTo) {
    build({20, 20, 20});
    const int vh = list->viewport()->height();
    EXPECT_EQ(list->itemRect("k0").top(), 0);
    list->setBottomAligned(true);
    settle();
    EXPECT_EQ(list->itemRect("k2").bottom() + 1, vh);
    EXPECT_EQ(list->itemRect("k0").top(), vh - 60);
    EXPECT_TRUE(list->atBottom());
    // A new line comes in at the bottom and pushes the others up.
    add(20);
    EXPECT_EQ(list->itemRect("k3").bottom() + 1, vh);
    EXPECT_EQ(list->itemRect("k0").top(), vh - 80);
}

TEST_F(ListZoneTest, WithinTheStickZoneArrivalsAreFollowedAndBeyondItTheyAreNot) {
    build(std::vector<int>(60, 20));
    list->setStickToBottom(true);
    list->setStickZone(48);
    std::vector<bool> reported;
    list->onAtBottomChanged = [&](bool at) { reported.push_back(at); };
    settle();
    ASSERT_TRUE(list->atBottom());
    const int vh = list->viewport()->height();

    // 40 px up is still inside the zone: a new line brings the list to its end.
    list->scrollBy(-40);
    settle();
    EXPECT_TRUE(list->atBottom());
    add(20);
    EXPECT_EQ(list->itemRect("k60").bottom() + 1, vh);
    EXPECT_TRUE(reported.empty());

    // 100 px up leaves it: new lines do not move what is read.
    list->scrollBy(-100);
    settle();
    EXPECT_FALSE(list->atBottom());
    ASSERT_EQ(reported, std::vector<bool>{false});
    const auto reading = list->position();
    add(20);
    EXPECT_EQ(list->position(), reading);
    EXPECT_TRUE(list->itemRect("k61").isNull());

    // Back into the zone: at the end again, reported once.
    list->scrollBy(80);
    settle();
    EXPECT_TRUE(list->atBottom());
    EXPECT_EQ(reported, (std::vector<bool>{false, true}));
}

TEST_F(ListZoneTest, RepaintingNamedItemsPaintsOnlyTheirRectangles) {
    build(std::vector<int>(20, 20));
    PaintRegions log;
    list->viewport()->installEventFilter(&log);
    list->repaintItems({"k2", "k5", "k19"});  // k19 is off screen
    settle();
    EXPECT_EQ(log.painted, QRegion(list->itemRect("k2")) + QRegion(list->itemRect("k5")));
    list->viewport()->removeEventFilter(&log);
}
