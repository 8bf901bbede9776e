// The virtual list over a keyed store: the reading position holds when items arrive above, sticking to the
// bottom follows arrivals, a change repaints only its item, live block widgets exist only while visible,
// and keyboard, selection, context menus and accessibility work per item.
#include "shared/widgets/virtual_list.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <map>

#include "kit_fixture.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

using namespace talemo;

namespace {

constexpr state::ChangeFlags kText = 1u << 0;

struct Row {
    QString text;
    qint64 at = 0;
    bool player = false;  // carries a block with a live widget
    bool inked = false;   // says how far right it paints
};
using Store = state::KeyedStore<QString, Row>;

QString key(int i) {
    return QStringLiteral("r%1").arg(i, 5, 10, QLatin1Char('0'));
}

// A block whose live widget is a plain keyed widget that remembers the row it shows.
class PlayerBlock final : public ui::RowBlock {
public:
    explicit PlayerBlock(QString row) : row_(std::move(row)) {}
    QSize sizeFor(int width) const override { return {std::min(width, 160), 40}; }
    void paintStatic(QPainter& p, const QRect& r, const ui::Tokens& t) const override {
        p.fillRect(r, t.step(700));
    }
    ui::ItemHit hitTest(QPoint) const override { return {Qt::PointingHandCursor, "Play", 0}; }
    QString liveKind() const override { return "player"; }
    QWidget* createLive(QWidget* parent) const override {
        auto* w = new QWidget(parent);
        w->setObjectName("live-player");
        // Opaque, in a colour of its own, so a picture of the list shows where it stands.
        QPalette palette = w->palette();
        palette.setColor(QPalette::Window, QColor(200, 40, 40));
        w->setPalette(palette);
        w->setAutoFillBackground(true);
        ++created;
        return w;
    }
    void bindLive(QWidget* w) const override { w->setProperty("row", row_); }
    void unbindLive(QWidget* w) const override { w->setProperty("row", QVariant()); }
    static inline int created = 0;

private:
    QString row_;
};

class TextItem final : public ui::ListItem {
public:
    TextItem(const Row& row) : row_(row) {
        if (row.player) block_ = std::make_unique<PlayerBlock>(row.text);
    }
    int layout(int width) override {
        const QSizeF text = ui::measureText(row_.text, style(), width - 24);
        textHeight_ = static_cast<int>(text.height());
        textRight_ = 12 + static_cast<int>(std::ceil(text.width())) + 2;
        return 8 + textHeight_ + (block_ ? 48 : 0) + 8;
    }
    int inkRight(int width) const override {
        if (!row_.inked) return width;
        return block_ ? std::max(textRight_, blockRect(0).right() + 1) : textRight_;
    }
    void paint(QPainter& p, const QRect& r, const ui::ItemState& s, const ui::Tokens& t) override {
        if (s.hovered || s.selected) p.fillRect(r, t.step(800));
        ui::paintText(p, QRectF(12, 8, r.width() - 24, textHeight_), row_.text, style(), t.text);
        if (block_) block_->paintStatic(p, blockRect(0), t);
    }
    QString accessibleName() const override { return row_.text; }
    int blockCount() const override { return block_ ? 1 : 0; }
    const ui::RowBlock* block(int) const override { return block_.get(); }
    QRect blockRect(int) const override {
        return QRect(QPoint(12, 8 + textHeight_ + 4), block_->sizeFor(200));
    }

private:
    static ui::TextStyle style() { return ui::TextStyle::of(14, 400, 1.3); }
    Row row_;
    int textHeight_ = 0;
    int textRight_ = 0;
    std::unique_ptr<PlayerBlock> block_;
};

// Paint regions the viewport received.
class PaintLog : public QObject {
public:
    std::vector<QRegion> regions;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) regions.push_back(static_cast<QPaintEvent*>(e)->region());
        return false;
    }
};

class VirtualListTest : public test::KitTest {
protected:
    void build(int count, std::function<Row(int)> row = {}) {
        std::vector<std::pair<QString, Row>> items;
        for (int i = 0; i < count; ++i) {
            Row r = row ? row(i) : Row{QStringLiteral("Row %1").arg(i), i * 10};
            if (r.at == 0) r.at = i * 10;
            items.emplace_back(key(i), r);
        }
        store.insertRange(std::move(items));
        list = new ui::VirtualList(window.get());
        list->setObjectName("virtual-list");
        list->setGeometry(0, 0, 400, 500);
        list->show();
        source = std::make_unique<ui::KeyedListSource<Row>>(
            list, store, order, [](const QString&, const Row& r) { return std::make_unique<TextItem>(r); });
        settle();
    }
    void put(const QString& k, const QString& text, qint64 at, bool player = false) {
        store.upsert(k, Row{text, at, player});
    }

    Store store;
    const state::KeyedOrder<QString>& order = store.makeOrder([](const Row& r) { return r.at; });
    ui::VirtualList* list = nullptr;
    std::unique_ptr<ui::KeyedListSource<Row>> source;
};

}  // namespace

TEST_F(VirtualListTest, ItemsArrivingAboveOrBelowKeepTheReadingPosition) {
    build(300, [](int i) {
        return Row{
            QString("Row %1").arg(i) +
                (i % 7 == 0 ? " with a longer text that wraps over more than one line of the list" : ""),
            0};
    });
    list->scrollTo(key(150), 12);
    settle();
    const QRect before = list->itemRect(key(150));
    ASSERT_FALSE(before.isNull());
    EXPECT_EQ(before.top(), -12);
    for (int i = 0; i < 5; ++i) put(QString("above%1").arg(i), "An earlier row\nof two lines", 5 + i);
    put("below", "A later row", 100000);
    store.patch(
        key(10),
        [](const Row& r) {
            return Row{r.text + "\nnow taller\nand taller", r.at, r.player};
        },
        kText);
    settle();
    EXPECT_EQ(list->itemRect(key(150)), before);
    EXPECT_EQ(list->position(), (ui::VirtualList::Position{key(150), 12}));
    EXPECT_FALSE(list->atBottom());
}

TEST_F(VirtualListTest, StickingToTheBottomFollowsArrivalsUntilScrolledAway) {
    build(100);
    list->setStickToBottom(true);
    settle();
    const int bottom = list->viewport()->height();
    ASSERT_TRUE(list->atBottom());
    EXPECT_EQ(list->itemRect(key(99)).bottom() + 1, bottom);

    put("new1", "A new message that arrived", 5000);
    settle();
    EXPECT_EQ(list->itemRect("new1").bottom() + 1, bottom);
    EXPECT_TRUE(list->atBottom());

    list->scrollBy(-300);
    settle();
    EXPECT_FALSE(list->atBottom());
    const auto reading = list->position();
    put("new2", "Another one", 6000);
    settle();
    EXPECT_TRUE(list->itemRect("new2").isNull());
    EXPECT_EQ(list->position(), reading);
}

TEST_F(VirtualListTest, AChangeRepaintsOnlyItsItem) {
    build(200);
    list->scrollTo(key(40));
    settle();
    PaintLog log;
    list->viewport()->installEventFilter(&log);
    // The same height: only that row.
    store.patch(
        key(43),
        [](const Row& r) {
            return Row{"Row 43 edited", r.at, r.player};
        },
        kText);
    settle();
    ASSERT_FALSE(log.regions.empty());
    QRegion painted;
    for (const QRegion& r : log.regions) painted += r;
    EXPECT_EQ(painted, QRegion(list->itemRect(key(43))));

    // Off screen: nothing is painted.
    log.regions.clear();
    store.patch(
        key(150),
        [](const Row& r) {
            return Row{"far away", r.at, r.player};
        },
        kText);
    store.patch(
        key(2),
        [](const Row& r) {
            return Row{"above, taller\nsecond line", r.at, r.player};
        },
        kText);
    settle();
    EXPECT_TRUE(log.regions.empty());
    list->viewport()->removeEventFilter(&log);
}

// A list with a ground of its own moves the painted pixels when it scrolls and paints only what came into
// view or changed; after every kind of move what the window shows is what a full repaint paints.
TEST_F(VirtualListTest, AMovedPictureMatchesAFullRepaintAfterEveryStep) {
    build(400, [](int i) {
        return Row{
            QString("Row %1").arg(i) +
                (i % 5 == 0 ? " with a longer text that wraps over more than one line of the list" : ""),
            0, i % 9 == 4};
    });
    list->setGround([](const ui::Tokens& t) { return t.bg; });
    list->setStickToBottom(true);
    settle();
    QWidget* port = list->viewport();
    ASSERT_EQ(test::shownOnScreen(port), test::repaintedWhole(port));
    PaintLog log;
    port->installEventFilter(&log);

    struct Step {
        const char* name;
        std::function<void()> act;
    };
    int arrivals = 0;
    const std::vector<Step> steps = {
        {"a row arrives and is followed",
         [&] { put(QString("new%1").arg(arrivals++), "Just arrived", 90000); }},
        {"a taller row arrives", [&] { put("tall", "One\ntwo\nthree\nfour", 90001); }},
        {"a row with a live block arrives", [&] { put("live", "With a player", 90002, true); }},
        {"scrolled up a little", [&] { list->scrollBy(-37); }},
        {"scrolled up by most of a screen", [&] { list->scrollBy(-430); }},
        {"scrolled down", [&] { list->scrollBy(120); }},
        {"a row on screen changes height while scrolling",
         [&] {
             const auto keys = list->visibleKeys();
             store.patch(
                 keys[keys.size() / 2],
                 [](const Row& r) {
                     return Row{r.text + "\nand more", r.at, r.player};
                 },
                 kText);
             list->scrollBy(-25);
         }},
        {"a row on screen goes", [&] { store.erase(list->visibleKeys()[1]); }},
        {"scrolled by more than a screen", [&] { list->scrollBy(-1400); }},
        {"back to the bottom", [&] { list->scrollToBottom(); }},
        {"arrival at the bottom again", [&] { put(QString("new%1").arg(arrivals++), "Later still", 90010); }},
        {"a row arrives while the rows above it change",
         [&] {
             const auto keys = list->visibleKeys();
             for (const QString& k : {keys[2], keys[keys.size() - 1]})
                 store.patch(
                     k,
                     [](const Row& r) {
                         return Row{r.text + " (edited)", r.at, r.player};
                     },
                     kText);
             put(QString("new%1").arg(arrivals++), "Last one", 90020);
         }},
    };
    int partial = 0;
    for (const Step& step : steps) {
        log.regions.clear();
        step.act();
        settle();
        const QImage shown = test::shownOnScreen(port);
        QRegion painted;
        for (const QRegion& r : log.regions) painted += r;
        if (!painted.isEmpty() && painted != QRegion(port->rect())) ++partial;
        EXPECT_EQ(shown, test::repaintedWhole(port)) << step.name;
    }
    // The small moves painted only a part of the viewport.
    EXPECT_GE(partial, 5);
}

// Rows that say how far right they paint: a move copies only the pixels left of the farthest of them (the
// ground right of it stays), and the window still shows what a full repaint paints, also when a row is
// hovered (its tint spans the row), a wider row arrives, a live block shows and the rows move both ways.
TEST_F(VirtualListTest, AMoveOfRowsThatSayWhereTheyPaintMatchesAFullRepaint) {
    build(300, [](int i) {
        return Row{QString("Row %1").arg(i) + (i % 4 == 0 ? " is a little longer" : ""), 0, false, true};
    });
    list->setGround([](const ui::Tokens& t) { return t.bg; });
    list->setStickToBottom(true);
    settle();
    QWidget* port = list->viewport();
    ASSERT_EQ(test::shownOnScreen(port), test::repaintedWhole(port));
    int arrivals = 0;
    const auto arrive = [&](const QString& text, bool player = false) {
        store.upsert(QString("new%1").arg(arrivals), Row{text, 90000 + arrivals, player, true});
        ++arrivals;
    };
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    const std::vector<Step> steps = {
        {"a short row arrives", [&] { arrive("Short"); }},
        {"a wider row arrives", [&] { arrive("A row wider than every row above it, nearly to the edge"); }},
        {"a short row arrives under the wide one", [&] { arrive("Short again"); }},
        {"a row arrives while one is hovered",
         [&] {
             const QPointF at = QRectF(list->itemRect(list->visibleKeys()[3])).center();
             QMouseEvent move(QEvent::MouseMove, at, port->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                              Qt::NoModifier);
             QApplication::sendEvent(port, &move);
             ASSERT_FALSE(list->hoveredKey().isEmpty());
             arrive("Under a hovered row");
         }},
        {"the hover ends",
         [&] {
             QEvent leave(QEvent::Leave);
             QApplication::sendEvent(port, &leave);
         }},
        {"a row with a live block arrives", [&] { arrive("With a player", true); }},
        {"a row arrives under the live block", [&] { arrive("After the player"); }},
        {"scrolled up", [&] { list->scrollBy(-260); }},
        {"scrolled down a little", [&] { list->scrollBy(40); }},
        {"back to the bottom", [&] { list->scrollToBottom(); }},
        {"a last row arrives", [&] { arrive("Last"); }},
    };
    for (const Step& step : steps) {
        step.act();
        settle();
        EXPECT_EQ(test::shownOnScreen(port), test::repaintedWhole(port)) << step.name;
    }
}

// What the window's backing store holds of `widget` now, without painting what is pending.
QImage backingStoreOf(QWidget* widget) {
    QWidget* window = widget->window();
    const QPoint at = widget->mapTo(window, QPoint(0, 0));
    return window->screen()
        ->grabWindow(window->winId(), at.x(), at.y(), widget->width(), widget->height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
}

// Moves whose pixels wait for the window's frame: the rows have their new places at once, several moves in
// one frame make one, a row repainted or hovered meanwhile is painted where it now stands, and after each
// frame the window shows what a full repaint paints (also when a live block makes the list move at once).
TEST_F(VirtualListTest, PixelsMovedAtTheFrameMatchAFullRepaint) {
    build(300, [](int i) {
        return Row{QString("Row %1").arg(i) + (i % 4 == 0 ? " is a little longer" : ""), 0, false,
                   i % 3 == 0};
    });
    list->setGround([](const ui::Tokens& t) { return t.bg; });
    list->setStickToBottom(true);
    list->setMovePixelsAtFrame(true);
    settle();
    QWidget* port = list->viewport();
    ASSERT_EQ(test::shownOnScreen(port), test::repaintedWhole(port));
    PaintLog log;
    port->installEventFilter(&log);
    int arrivals = 0;
    const auto arrive = [&](const QString& text, bool player = false) {
        const QString k = QString("new%1").arg(arrivals);
        store.upsert(k, Row{text, 90000 + arrivals, player, true});
        ++arrivals;
        state::drainMicrotasks();
        return k;
    };
    const auto hover = [&](int row) {
        const QPointF at =
            QRectF(list->itemRect(list->visibleKeys()[static_cast<std::size_t>(row)])).center();
        QMouseEvent move(QEvent::MouseMove, at, port->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(port, &move);
    };
    struct Step {
        const char* name;
        std::function<void()> act;
    };
    const std::vector<Step> steps = {
        {"a row arrives",
         [&] {
             const QImage before = backingStoreOf(port);
             const QString k = arrive("Short");
             // Placed before any paint, while the pixels wait for the frame.
             EXPECT_FALSE(list->itemRect(k).isNull());
             EXPECT_TRUE(log.regions.empty());
             EXPECT_EQ(backingStoreOf(port), before);
         }},
        {"three rows in one frame",
         [&] {
             arrive("One");
             arrive("A row wider than every row above it, nearly to the edge");
             arrive("Three");
         }},
        {"a row repainted, then one arrives",
         [&] {
             list->repaintItems({list->visibleKeys()[4]});
             arrive("After a repaint");
         }},
        {"a row hovered, then one arrives",
         [&] {
             hover(3);
             ASSERT_FALSE(list->hoveredKey().isEmpty());
             arrive("Under a hovered row");
         }},
        {"a row arrives, then another is hovered",
         [&] {
             arrive("Before the hover moves");
             hover(6);
         }},
        {"a row arrives, then the hover ends",
         [&] {
             arrive("After the hover");
             QEvent leave(QEvent::Leave);
             QApplication::sendEvent(port, &leave);
         }},
        {"a row arrives, then one with a live block",
         [&] {
             arrive("Before the player");
             arrive("With a player", true);
         }},
        {"scrolled up, then a row arrives",
         [&] {
             list->scrollBy(-20);
             arrive("Unseen");
         }},
        {"scrolled twice in one frame",
         [&] {
             list->scrollBy(-30);
             list->scrollBy(-45);
         }},
        {"back to the bottom", [&] { list->scrollToBottom(); }},
        {"a last row arrives", [&] { arrive("Last"); }},
        {"scrolled up by more than a screen past a live block",
         [&] {
             list->scrollBy(-600);
             arrive("While far up");
         }},
        {"back to the bottom from far up", [&] { list->scrollToBottom(); }},
    };
    int partial = 0;
    for (const Step& step : steps) {
        settle();
        log.regions.clear();
        step.act();
        state::drainMicrotasks();
        const QImage shown = test::shownOnScreen(port);

        QRegion painted;
        for (const QRegion& r : log.regions) painted += r;
        if (!painted.isEmpty() && painted != QRegion(port->rect())) ++partial;
        EXPECT_EQ(shown, test::repaintedWhole(port)) << step.name;
    }
    // Most moves painted only what came into view or changed.
    EXPECT_GE(partial, 5);
}

TEST_F(VirtualListTest, ALiveBlockWidgetExistsOnlyWhileItsRowIsVisible) {
    PlayerBlock::created = 0;
    build(400, [](int i) { return Row{QString("Row %1").arg(i), 0, i % 10 == 3}; });
    auto boundRows = [&] {
        std::vector<QString> rows;
        for (QWidget* w : list->viewport()->findChildren<QWidget*>("live-player"))
            if (w->isVisible()) rows.push_back(w->property("row").toString());
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    auto visiblePlayers = [&] {
        std::vector<QString> rows;
        for (const QString& k : list->visibleKeys())
            if (store.at(k).player) rows.push_back(store.at(k).text);
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    ASSERT_FALSE(visiblePlayers().empty());
    EXPECT_EQ(boundRows(), visiblePlayers());
    // The block's live widget lies over its static place in the row.
    QWidget* first = list->viewport()->findChild<QWidget*>("live-player");
    ASSERT_NE(first, nullptr);
    const QString row3 = "Row 3";
    for (QWidget* w : list->viewport()->findChildren<QWidget*>("live-player"))
        if (w->property("row").toString() == row3) {
            EXPECT_TRUE(list->itemRect(key(3)).contains(w->geometry()));
        }

    for (int step = 0; step < 40; ++step) {
        list->scrollBy(137);
        settle();
        EXPECT_EQ(boundRows(), visiblePlayers()) << step;
    }
    EXPECT_EQ(list->liveWidgetCount(), static_cast<int>(visiblePlayers().size()));
    // Widgets are recycled: never more made than are on screen at once plus the pool's spares.
    EXPECT_LE(PlayerBlock::created, 12);
}

TEST_F(VirtualListTest, KeyboardSelectionActivationAndContextMenusAreByItem) {
    build(100);
    std::vector<QString> activated;
    std::vector<QString> menus;
    list->onActivated = [&](const QString& k) { activated.push_back(k); };
    list->onContextMenu = [&](const QString& k, QPoint) { menus.push_back(k); };
    list->setFocus();
    settle();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentKey(), key(0));
    for (int i = 0; i < 30; ++i) QTest::keyClick(list, Qt::Key_Down);
    settle();
    EXPECT_EQ(list->currentKey(), key(30));
    const QRect current = list->itemRect(key(30));
    ASSERT_FALSE(current.isNull());  // scrolled into view
    EXPECT_LE(current.bottom(), list->viewport()->height());
    EXPECT_TRUE(list->selectedKeys().count(key(30)));
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(activated, std::vector<QString>{key(30)});

    const QRect other = list->itemRect(key(28));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, other.center());
    EXPECT_EQ(list->currentKey(), key(28));
    EXPECT_EQ(list->selectedKeys().size(), 1u);
    EXPECT_EQ(activated.back(), key(28));
    QContextMenuEvent menu(QContextMenuEvent::Mouse, list->itemRect(key(29)).center(),
                           list->viewport()->mapToGlobal(list->itemRect(key(29)).center()));
    QCoreApplication::sendEvent(list->viewport(), &menu);
    EXPECT_EQ(menus, std::vector<QString>{key(29)});

    list->setSelectionMode(ui::VirtualList::Selection::multi);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list->itemRect(key(27)).center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list->itemRect(key(26)).center());
    // The earlier selection stays; each ctrl-click adds its row.
    EXPECT_EQ(list->selectedKeys(), (std::unordered_set<QString>{key(26), key(27), key(28)}));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list->itemRect(key(27)).center());
    EXPECT_EQ(list->selectedKeys(), (std::unordered_set<QString>{key(26), key(28)}));
}

TEST_F(VirtualListTest, EachVisibleItemIsAnAccessibleListItem) {
    build(50);
    list->scrollTo(key(10));
    settle();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::List);
    const auto keys = list->visibleKeys();
    ASSERT_EQ(iface->childCount(), static_cast<int>(keys.size()));
    QAccessibleInterface* first = iface->child(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->role(), QAccessible::ListItem);
    EXPECT_EQ(first->text(QAccessible::Name), "Row 10");
    EXPECT_EQ(first->parent(), iface);
    EXPECT_EQ(iface->indexOfChild(first), 0);
    EXPECT_EQ(first->rect().size(), list->itemRect(key(10)).size());
    list->setSelected(key(10), true);
    EXPECT_TRUE(first->state().selected);
    // Scrolled out, its interface goes.
    list->scrollTo(key(40));
    settle();
    EXPECT_EQ(iface->child(0)->text(QAccessible::Name),
              QString("Row %1").arg(list->visibleKeys().front().mid(1).toInt()));
}

TEST_F(VirtualListTest, ARemovedAnchorHandsItsPlaceToTheNextItem) {
    build(100);
    list->scrollTo(key(20), 5);
    settle();
    const int top = list->itemRect(key(20)).top();
    store.erase(key(20));
    settle();
    EXPECT_EQ(list->position().anchor, key(21));
    EXPECT_EQ(list->itemRect(key(21)).top(), top);
}

namespace {

// Drives a press, moves and a release on the list's viewport as the pointer would.
class ReorderDrive {
public:
    explicit ReorderDrive(ui::VirtualList* list) : list_(list) {}
    void press(QPoint at) { QTest::mousePress(list_->viewport(), Qt::LeftButton, {}, at); }
    void moveTo(QPoint at) {
        QWidget* v = list_->viewport();
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(v->mapToGlobal(at)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(v, &move);
        QCoreApplication::processEvents();
    }
    void release(QPoint at) { QTest::mouseRelease(list_->viewport(), Qt::LeftButton, {}, at); }

private:
    ui::VirtualList* list_;
};

struct Reordered {
    QString key;
    std::size_t from = 0;
    std::size_t insert = 0;
};

}  // namespace

TEST_F(VirtualListTest, AReorderDragOpensAGapAndScrollsPastTheEdgeOverItemsNotLaidOutBefore) {
    build(300);
    std::vector<Reordered> reports;
    list->canReorder = [](const QString&) { return true; };
    list->onReorder = [&](const QString& k, std::size_t from, std::size_t insert) {
        reports.push_back({k, from, insert});
    };
    const std::vector<QString> before = list->visibleKeys();
    ASSERT_LT(before.size(), 30u);
    const QRect grabbed = list->itemRect(key(5));
    const QPoint start = grabbed.center();
    ReorderDrive drive(list);
    drive.press(start);
    for (int i = 1; i <= 4; ++i) drive.moveTo(start + QPoint(0, 60 * i));
    ASSERT_TRUE(list->reorderDragging());
    // A picture of the item follows the pointer; the item's place has closed and a gap as high as the item
    // lies where it would land.
    QWidget* flight = find("drag-flight");
    ASSERT_TRUE(flight);
    EXPECT_EQ(flight->height(), grabbed.height());
    EXPECT_TRUE(list->itemRect(key(5)).isEmpty());
    const auto insert = list->reorderInsertIndex();
    ASSERT_TRUE(insert);
    EXPECT_GT(*insert, 6u);
    const QRect above = list->itemRect(key(static_cast<int>(*insert) - 1));
    const QRect below = list->itemRect(key(static_cast<int>(*insert)));
    EXPECT_EQ(below.top() - above.bottom() - 1, grabbed.height());
    EXPECT_EQ(flight->geometry().center().y(),
              list->viewport()->mapTo(window.get(), QPoint(0, start.y() + 240)).y() - start.y() +
                  grabbed.center().y());

    // Held at the bottom edge, the list steps every 20 ms of the kit clock.
    const QPoint edge(start.x(), list->viewport()->height() - 4);
    drive.moveTo(edge);
    for (int i = 0; i < 80; ++i) {
        clock.advance(std::chrono::milliseconds(20));
        settle();
    }
    ASSERT_TRUE(list->reorderDragging());
    const auto far = list->reorderInsertIndex();
    ASSERT_TRUE(far);
    EXPECT_GT(*far, 40u);
    EXPECT_TRUE(std::find(before.begin(), before.end(), key(static_cast<int>(*far))) == before.end());
    drive.release(edge);
    settle();
    EXPECT_FALSE(list->reorderDragging());
    EXPECT_FALSE(find("drag-flight"));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].key, key(5));
    EXPECT_EQ(reports[0].from, 5u);
    EXPECT_EQ(reports[0].insert, *far);
}

TEST_F(VirtualListTest, EscapeEndsAReorderDragWithoutAMoveAndAStillPressStaysAClick) {
    build(100);
    std::vector<Reordered> reports;
    std::vector<QString> activated;
    list->canReorder = [](const QString& k) { return k != key(2); };
    list->onReorder = [&](const QString& k, std::size_t from, std::size_t insert) {
        reports.push_back({k, from, insert});
    };
    list->onActivated = [&](const QString& k) { activated.push_back(k); };
    const QRect rest = list->itemRect(key(4));
    ReorderDrive drive(list);
    drive.press(rest.center());
    drive.moveTo(rest.center() + QPoint(0, 30));
    drive.moveTo(rest.center() + QPoint(0, 120));
    ASSERT_TRUE(list->reorderDragging());
    QTest::keyClick(list, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(list->reorderDragging());
    EXPECT_FALSE(find("drag-flight"));
    EXPECT_EQ(list->itemRect(key(4)), rest);
    drive.release(rest.center() + QPoint(0, 120));
    settle();
    EXPECT_TRUE(reports.empty());

    // A press and a release without a move activate the item.
    drive.press(rest.center());
    drive.release(rest.center());
    settle();
    EXPECT_EQ(activated, std::vector<QString>{key(4)});
    // An item the list may not reorder does not lift.
    const QRect fixed = list->itemRect(key(2));
    drive.press(fixed.center());
    drive.moveTo(fixed.center() + QPoint(0, 100));
    EXPECT_FALSE(list->reorderDragging());
    drive.release(fixed.center() + QPoint(0, 100));
    settle();
    EXPECT_TRUE(reports.empty());
}

TEST_F(VirtualListTest, WithAHoldAPressLiftsItsItemOnlyOnceHeldAndAnEarlyMoveScrolls) {
    build(100);
    std::vector<Reordered> reports;
    list->canReorder = [](const QString&) { return true; };
    list->reorderHold = std::chrono::milliseconds(500);
    list->onReorder = [&](const QString& k, std::size_t from, std::size_t insert) {
        reports.push_back({k, from, insert});
    };
    const QRect rest = list->itemRect(key(3));
    ReorderDrive drive(list);
    // Moved before the hold: no lift.
    drive.press(rest.center());
    drive.moveTo(rest.center() + QPoint(0, 40));
    clock.advance(std::chrono::milliseconds(600));
    settle();
    EXPECT_FALSE(list->reorderDragging());
    drive.release(rest.center() + QPoint(0, 40));
    settle();

    // Held still: the item lifts, then follows the pointer and lands two places down.
    drive.press(rest.center());
    clock.advance(std::chrono::milliseconds(499));
    settle();
    EXPECT_FALSE(list->reorderDragging());
    clock.advance(std::chrono::milliseconds(1));
    settle();
    ASSERT_TRUE(list->reorderDragging());
    const QPoint to = rest.center() + QPoint(0, rest.height() * 2 + 2);
    drive.moveTo(to);
    EXPECT_EQ(list->reorderInsertIndex(), std::optional<std::size_t>(6));
    drive.release(to);
    settle();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].key, key(3));
    EXPECT_EQ(reports[0].insert, 6u);
}

namespace {

// A block over the whole item whose live widget holds two buttons keyed by the item ("<key>:a", ":b").
class ButtonsBlock final : public ui::RowBlock {
public:
    explicit ButtonsBlock(QString key) : key_(std::move(key)) {}
    QSize sizeFor(int width) const override { return {width, 40}; }
    void paintStatic(QPainter&, const QRect&, const ui::Tokens&) const override {}
    QString liveKind() const override { return "buttons"; }
    QWidget* createLive(QWidget* parent) const override {
        auto* w = new QWidget(parent);
        auto* row = new QHBoxLayout(w);
        row->addWidget(new QPushButton("a", w));
        row->addWidget(new QPushButton("b", w));
        for (auto* b : w->findChildren<QPushButton*>()) b->setFocusPolicy(Qt::StrongFocus);
        return w;
    }
    void bindLive(QWidget* w) const override {
        const auto buttons = w->findChildren<QPushButton*>();
        buttons[0]->setObjectName(key_ + ":a");
        buttons[1]->setObjectName(key_ + ":b");
    }

private:
    QString key_;
};

class ButtonsItem final : public ui::ListItem {
public:
    explicit ButtonsItem(QString key) : block_(std::move(key)) {}
    int layout(int width) override {
        width_ = width;
        return 40;
    }
    void paint(QPainter&, const QRect&, const ui::ItemState&, const ui::Tokens&) override {}
    QString accessibleName() const override { return {}; }
    int blockCount() const override { return 1; }
    const ui::RowBlock* block(int) const override { return &block_; }
    QRect blockRect(int) const override { return {0, 0, width_, 40}; }

private:
    ButtonsBlock block_;
    int width_ = 0;
};

}  // namespace

TEST_F(VirtualListTest, TabWalksTheLiveWidgetsInListOrderBringingEachIntoView) {
    std::vector<std::pair<QString, Row>> items;
    for (int i = 0; i < 300; ++i) items.emplace_back(key(i), Row{QString::number(i), i + 1});
    store.insertRange(std::move(items));
    list = new ui::VirtualList(window.get());
    list->setGeometry(0, 0, 400, 500);
    auto* after = new QPushButton("after", window.get());
    after->setObjectName("after-list");
    after->setGeometry(0, 520, 100, 30);
    list->show();
    after->show();
    source = std::make_unique<ui::KeyedListSource<Row>>(
        list, store, order, [](const QString& k, const Row&) { return std::make_unique<ButtonsItem>(k); });
    settle();
    auto* first = find(key(0) + ":a");
    ASSERT_TRUE(first);
    first->setFocus(Qt::TabFocusReason);
    settle();
    const auto inView = [&](QWidget* w) {
        return list->viewport()->rect().contains(QRect(w->mapTo(list->viewport(), QPoint()), w->size()));
    };
    // Forty stops: twenty items, well past the dozen in view at the start.
    for (int i = 1; i <= 40; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        settle();
        QWidget* focus = QApplication::focusWidget();
        ASSERT_TRUE(focus);
        ASSERT_EQ(focus->objectName(), key(i / 2) + (i % 2 ? ":b" : ":a")) << i;
        EXPECT_TRUE(inView(focus)) << i;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    settle();
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_EQ(QApplication::focusWidget()->objectName(), key(19) + ":b");

    // A focused live widget scrolled away hands the focus to the list; from the last item's last stop, Tab
    // leaves the list.
    list->scrollToBottom();
    settle();
    EXPECT_EQ(QApplication::focusWidget(), list);
    auto* last = find(key(299) + ":b");
    ASSERT_TRUE(last);
    last->setFocus(Qt::TabFocusReason);
    QTest::keyClick(last, Qt::Key_Tab);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), after);
}

TEST_F(VirtualListTest, AReorderableItemOffersItsMovesToAssistiveTechnology) {
    build(20);
    std::vector<Reordered> reports;
    list->canReorder = [](const QString& k) { return k != key(2); };
    list->onReorder = [&](const QString& k, std::size_t from, std::size_t insert) {
        reports.push_back({k, from, insert});
    };
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(iface, nullptr);
    const auto actionsOf = [&](int index) -> QAccessibleActionInterface* {
        QAccessibleInterface* item = iface->child(index);
        return item ? item->actionInterface() : nullptr;
    };
    ASSERT_TRUE(actionsOf(0));
    EXPECT_EQ(actionsOf(0)->actionNames(), QStringList({"kit.reorder.down", "kit.reorder.toEnd"}));
    EXPECT_TRUE(actionsOf(2)->actionNames().isEmpty());  // not reorderable
    EXPECT_EQ(actionsOf(3)->actionNames(), QStringList({"kit.reorder.toStart", "kit.reorder.up",
                                                        "kit.reorder.down", "kit.reorder.toEnd"}));
    actionsOf(3)->doAction("kit.reorder.up");
    actionsOf(3)->doAction("kit.reorder.toEnd");
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].key, key(3));
    EXPECT_EQ(reports[0].insert, 2u);
    EXPECT_EQ(reports[1].insert, 20u);
}

namespace {

// A block whose height the test sets by row (a player that grows while it plays), and which may keep its
// live widget through an update of its row. Its widget counts its bindings.
class GrowBlock final : public ui::RowBlock {
public:
    GrowBlock(QString row, const std::map<QString, int>* heights, bool rebinds)
        : row_(std::move(row)), heights_(heights), rebinds_(rebinds) {}
    QSize sizeFor(int width) const override {
        auto found = heights_->find(row_);
        return {std::min(width, 160), found == heights_->end() ? 40 : found->second};
    }
    void paintStatic(QPainter&, const QRect&, const ui::Tokens&) const override {}
    QString liveKind() const override { return "grower"; }
    QWidget* createLive(QWidget* parent) const override {
        auto* w = new QWidget(parent);
        w->setObjectName("live-grower");
        return w;
    }
    void bindLive(QWidget* w) const override {
        w->setProperty("row", row_);
        w->setProperty("binds", w->property("binds").toInt() + 1);
    }
    void unbindLive(QWidget* w) const override {
        w->setProperty("row", QVariant());
        w->setProperty("unbinds", w->property("unbinds").toInt() + 1);
    }
    bool rebindsLive() const override { return rebinds_; }

private:
    QString row_;
    const std::map<QString, int>* heights_;
    bool rebinds_;
};

class GrowItem final : public ui::ListItem {
public:
    GrowItem(const Row& row, const std::map<QString, int>* heights)
        : block_(row.text, heights, row.at % 20 == 0) {}
    // Kept for its width, as the message rows keep theirs, until told to forget.
    int layout(int width) override {
        if (width != width_) size_ = block_.sizeFor(width);
        width_ = width;
        return 8 + size_.height() + 8;
    }
    void forgetLayout() override { width_ = -1; }
    void paint(QPainter&, const QRect&, const ui::ItemState&, const ui::Tokens&) override {}
    QString accessibleName() const override { return {}; }
    int blockCount() const override { return 1; }
    const ui::RowBlock* block(int) const override { return &block_; }
    QRect blockRect(int) const override { return QRect(QPoint(12, 8), size_); }

private:
    GrowBlock block_;
    QSize size_;
    int width_ = -1;
};

class GrowingRowsTest : public VirtualListTest {
protected:
    void buildGrowing(int count) {
        std::vector<std::pair<QString, Row>> items;
        for (int i = 0; i < count; ++i)
            items.emplace_back(key(i), Row{QStringLiteral("Row %1").arg(i), i * 10});
        store.insertRange(std::move(items));
        list = new ui::VirtualList(window.get());
        list->setGeometry(0, 0, 400, 500);
        list->show();
        source = std::make_unique<ui::KeyedListSource<Row>>(
            list, store, order,
            [this](const QString&, const Row& r) { return std::make_unique<GrowItem>(r, &heights); });
        settle();
    }
    QWidget* widgetOf(const QString& text) const {
        for (QWidget* w : list->viewport()->findChildren<QWidget*>("live-grower"))
            if (w->isVisible() && w->property("row").toString() == text) return w;
        return nullptr;
    }
    std::map<QString, int> heights;
};

}  // namespace

// A live widget asks its row to be measured again: the row grows in place, the widget stays bound and
// takes the new size, the rows above keep their places and those below move down by the growth.
TEST_F(GrowingRowsTest, ARowMeasuredAgainGrowsInPlaceWithItsWidgetAndTheAnchorKept) {
    buildGrowing(60);
    list->scrollTo(key(3), 10);
    settle();
    QWidget* w = widgetOf("Row 5");
    ASSERT_NE(w, nullptr);
    const QRect above = list->itemRect(key(4));
    const QRect below = list->itemRect(key(6));
    const auto anchor = list->position();
    heights["Row 5"] = 172;
    EXPECT_TRUE(ui::VirtualList::remeasureRowOf(w));
    EXPECT_EQ(list->itemRect(key(5)).height(), 56) << "measured again on the next turn, not at once";
    settle();
    EXPECT_EQ(list->itemRect(key(5)).height(), 8 + 172 + 8);
    EXPECT_EQ(widgetOf("Row 5"), w) << "the same widget";
    EXPECT_EQ(w->property("unbinds").toInt(), 0);
    EXPECT_EQ(w->height(), 172);
    EXPECT_EQ(list->position(), anchor);
    EXPECT_EQ(list->itemRect(key(4)), above);
    EXPECT_EQ(list->itemRect(key(6)).top(), below.top() + 132);
    // A widget of no list asks nobody.
    QWidget loose;
    EXPECT_FALSE(ui::VirtualList::remeasureRowOf(&loose));
}

TEST_F(GrowingRowsTest, AtTheEndOfAStickingListTheGrownRowStaysInSight) {
    buildGrowing(60);
    list->setStickToBottom(true);
    settle();
    QWidget* last = widgetOf("Row 59");
    ASSERT_NE(last, nullptr);
    heights["Row 59"] = 200;
    ASSERT_TRUE(ui::VirtualList::remeasureRowOf(last));
    settle();
    EXPECT_TRUE(list->atBottom());
    EXPECT_EQ(list->itemRect(key(59)).bottom() + 1, list->viewport()->height());
    EXPECT_EQ(list->itemRect(key(59)).height(), 216);
}

// An update of a row makes its item again: a block that rebinds keeps its widget, bound to the new block
// without an unbind (a player plays on); any other block's widget is unbound first.
TEST_F(GrowingRowsTest, AnUpdatedRowKeepsTheWidgetOfABlockThatRebinds) {
    buildGrowing(8);
    // Row 2 (at 20) rebinds, row 3 (at 30) does not.
    QWidget* keeps = widgetOf("Row 2");
    QWidget* other = widgetOf("Row 3");
    ASSERT_TRUE(keeps && other);
    state::KeyedChanges<QString> changes;
    changes.updated.emplace_back(key(2), kText);
    changes.updated.emplace_back(key(3), kText);
    list->apply(changes);
    settle();
    EXPECT_EQ(widgetOf("Row 2"), keeps);
    EXPECT_EQ(keeps->property("unbinds").toInt(), 0);
    EXPECT_EQ(keeps->property("binds").toInt(), 2) << "bound to the new block";
    QWidget* now = widgetOf("Row 3");
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(other->property("unbinds").toInt(), 1) << "unbound before it is bound again";
    EXPECT_EQ(list->liveWidgetCount(), 8);
}
