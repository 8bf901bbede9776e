// Text selection across the rows of a virtual list, pressed through the window: a drag over rows selects
// from the press point to the pointer and copies in order with a line break after each row, rows never laid
// out copy whole, the list scrolls on at its edge while the drag goes on, a double click takes a word, a
// secondary click inside the selection offers Copy and Select all, elsewhere the row's own menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QPainter>
#include <QTest>
#include <QTextLayout>
#include <QTextLine>

#include "kit_fixture.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/virtual_list.h"

using namespace talemo;

namespace {

QString key(int i) {
    return QStringLiteral("r%1").arg(i, 4, 10, QLatin1Char('0'));
}

const QStringList kWords = {"alpha", "beta", "gamma", "delta", "epsilon"};

QString textOf(int i) {
    return kWords[i % kWords.size()] + QStringLiteral(" row %1").arg(i);
}

// One line of text at x 10, 24 px high, with a line break glued after it; counts its layouts.
class LineItem final : public ui::ListItem {
public:
    explicit LineItem(QString text) : text_(std::move(text)) {}
    int layout(int) override {
        ++laidOut;
        QTextLayout layout(text_, font());
        layout.beginLayout();
        QTextLine line = layout.createLine();
        layout.endLayout();
        ui::SelectablePiece piece;
        piece.text = text_;
        for (int c = 0; c <= text_.size(); ++c) piece.edges.push_back(10 + line.cursorToX(c));
        piece.box = QRectF(10, 2, piece.edges.back() - 10, 20);
        ui::SelectablePiece glue;
        glue.kind = ui::SelectablePiece::Kind::glue;
        glue.text = QStringLiteral("\n");
        glue.box = QRectF(piece.box.right(), 2, 0, 20);
        pieces_ = {piece, glue};
        return 24;
    }
    void paint(QPainter& p, const QRect&, const ui::ItemState& state, const ui::Tokens& t) override {
        painted = state.text.has_value();
        p.setFont(font());
        p.setPen(t.text);
        p.drawText(QRectF(10, 2, 600, 20), Qt::AlignVCenter | Qt::AlignLeft, text_);
    }
    QString accessibleName() const override { return text_; }
    std::vector<ui::SelectablePiece> selectionPieces() const override { return pieces_; }
    QString selectionText() const override { return text_ + u'\n'; }

    static QFont font() { return ui::fontFor(ui::TextStyle::of(14)); }
    static inline int laidOut = 0;
    bool painted = false;

private:
    QString text_;
    std::vector<ui::SelectablePiece> pieces_;
};

class Lines final : public ui::VirtualListSource {
public:
    explicit Lines(int n) : n_(n) {}
    std::size_t count() const override { return static_cast<std::size_t>(n_); }
    QString keyAt(std::size_t i) const override { return key(static_cast<int>(i)); }
    std::optional<std::size_t> indexOf(const QString& k) const override {
        bool ok = false;
        const int i = k.mid(1).toInt(&ok);
        if (!ok || i < 0 || i >= n_) return std::nullopt;
        return static_cast<std::size_t>(i);
    }
    std::unique_ptr<ui::ListItem> makeItem(const QString& k) override {
        return std::make_unique<LineItem>(textOf(k.mid(1).toInt()));
    }
    int estimatedHeightAt(std::size_t) const override { return 24; }

private:
    int n_;
};

class VirtualListSelectionTest : public test::KitTest {
protected:
    void build(int n) {
        source = std::make_unique<Lines>(n);
        list = new ui::VirtualList(window.get());
        list->setObjectName("selection-list");
        list->setGeometry(20, 20, 500, 480);
        list->setSelectionMode(ui::VirtualList::Selection::none);
        list->setTextSelectable(true);
        list->setSource(source.get());
        list->show();
        settle();
    }
    // The window point of character `c` of the row (its left edge, in the row's middle).
    QPoint at(int row, int c) const {
        const QString k = key(row);
        ui::ListItem* item = list->visibleItem(k);
        EXPECT_NE(item, nullptr) << k.toStdString();
        if (!item) return {};
        const auto pieces = item->selectionPieces();
        const qreal x = c < 0 ? pieces.front().edges.back() - 1 : pieces.front().edges[std::size_t(c)] + 1;
        return list->viewport()->mapTo(window.get(), QPoint(int(x), list->itemRect(k).top() + 12));
    }
    QWindow* win() const { return window->windowHandle(); }
    void press(QPoint p) { QTest::mousePress(win(), Qt::LeftButton, {}, p); }
    void move(QPoint p) { QTest::mouseMove(win(), p); }
    void release(QPoint p) { QTest::mouseRelease(win(), Qt::LeftButton, {}, p); }

    std::unique_ptr<Lines> source;
    ui::VirtualList* list = nullptr;
};

}  // namespace

TEST_F(VirtualListSelectionTest, ADragOverThreeRowsCopiesThemInOrderWithALineBreakAfterEachRow) {
    build(100);
    list->scrollTo(key(10));
    settle();
    press(at(11, 2));
    move(at(12, 3));
    move(at(13, 3));
    release(at(13, 3));
    settle();
    ASSERT_TRUE(list->hasTextSelection());
    const QString expected = textOf(11).mid(2) + u'\n' + textOf(12) + u'\n' + textOf(13).left(3);
    EXPECT_EQ(list->selectedText(), expected);
    // The rows it covers are painted with their part of it; a row outside is not.
    list->viewport()->repaint();
    EXPECT_TRUE(static_cast<LineItem*>(list->visibleItem(key(12)))->painted);
    EXPECT_FALSE(static_cast<LineItem*>(list->visibleItem(key(15)))->painted);
    QApplication::clipboard()->clear();
    QTest::keyClick(win(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), expected);

    // A drag upwards selects the same way, from the press point back.
    press(at(13, 3));
    move(at(12, 0));
    move(at(11, 2));
    release(at(11, 2));
    EXPECT_EQ(list->selectedText(), expected);

    // A plain click clears it.
    press(at(14, 1));
    release(at(14, 1));
    EXPECT_FALSE(list->hasTextSelection());
}

TEST_F(VirtualListSelectionTest, SelectAllCopiesRowsNeverLaidOutWhole) {
    build(5000);
    LineItem::laidOut = 0;
    press(at(3, 1));
    release(at(3, 1));
    QTest::keyClick(win(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(win(), Qt::Key_C, Qt::ControlModifier);
    const QString copied = QApplication::clipboard()->text();
    QString expected;
    for (int i = 0; i < 5000; ++i) expected += textOf(i) + u'\n';
    EXPECT_EQ(copied, expected);
    // Only the ends were laid out for it, not the rows between.
    EXPECT_LT(LineItem::laidOut, 100);
}

TEST_F(VirtualListSelectionTest, ADragPastTheBottomEdgeScrollsOnAndTakesTheRowsThatCameIntoView) {
    build(200);
    press(at(2, 0));
    const QPoint below = list->viewport()->mapTo(window.get(), QPoint(100, list->viewport()->height() + 30));
    move(at(5, 0));
    move(below);
    for (int i = 0; i < 40; ++i) clock.advance(std::chrono::milliseconds(20));
    settle();
    release(below);
    const auto focus = list->textFocus();
    ASSERT_TRUE(focus.has_value());
    const int last = focus->key.mid(1).toInt();
    EXPECT_GT(last, 25);  // past the 20 rows the viewport held at first
    const QString text = list->selectedText();
    EXPECT_TRUE(text.startsWith(textOf(2) + u'\n' + textOf(3) + u'\n')) << text.toStdString();
    EXPECT_TRUE(text.contains(textOf(last - 1) + u'\n'));
}

TEST_F(VirtualListSelectionTest, ADoubleClickTakesAWordAndShiftExtends) {
    build(50);
    const QPoint p = at(4, 1);
    QTest::mouseDClick(win(), Qt::LeftButton, {}, p);
    settle();
    EXPECT_EQ(list->selectedText(), kWords[4 % kWords.size()]);
    press(at(4, 0));
    release(at(4, 0));
    QTest::mousePress(win(), Qt::LeftButton, Qt::ShiftModifier, at(6, 4));
    QTest::mouseRelease(win(), Qt::LeftButton, Qt::ShiftModifier, at(6, 4));
    EXPECT_EQ(list->selectedText(), textOf(4) + u'\n' + textOf(5) + u'\n' + textOf(6).left(4));
}

TEST_F(VirtualListSelectionTest,
       ASecondaryClickInsideTheSelectionOffersCopyAndSelectAllElsewhereTheRowsMenu) {
    build(50);
    QString rowMenu;
    list->onContextMenu = [&](const QString& k, QPoint) { rowMenu = k; };
    press(at(1, 0));
    move(at(2, 4));
    release(at(2, 4));
    QTest::mouseClick(win(), Qt::RightButton, {}, at(1, 3));
    settle();
    EXPECT_TRUE(rowMenu.isEmpty());
    auto* copy = find<QWidget>("list-selection-menu:copy");
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(find<QWidget>("list-selection-menu:select-all"), nullptr);
    QApplication::clipboard()->clear();
    const QPoint c = copy->mapTo(window.get(), copy->rect().center());
    QTest::mouseClick(win(), Qt::LeftButton, {}, c);
    settle();
    EXPECT_EQ(QApplication::clipboard()->text(), textOf(1) + u'\n' + textOf(2).left(4));

    QTest::mouseClick(win(), Qt::RightButton, {}, at(8, 2));
    settle();
    EXPECT_EQ(rowMenu, key(8));
}

// A press soon after a double click, near it, takes the whole row; the same press after the double-click
// interval (on the kit clock) is a plain click again.
TEST_F(VirtualListSelectionTest, APressSoonAfterADoubleClickTakesTheRowAndALaterOneIsAPlainClick) {
    build(50);
    const QPoint p = at(4, 1);
    QTest::mouseDClick(win(), Qt::LeftButton, {}, p);
    settle();
    EXPECT_EQ(list->selectedText(), kWords[4 % kWords.size()]);
    press(p);
    release(p);
    settle();
    EXPECT_EQ(list->selectedText().trimmed(), textOf(4));
    QTest::mouseDClick(win(), Qt::LeftButton, {}, p);
    settle();
    clock.advance(std::chrono::milliseconds(QApplication::doubleClickInterval() + 10));
    press(p);
    release(p);
    settle();
    EXPECT_FALSE(list->hasTextSelection());
}
