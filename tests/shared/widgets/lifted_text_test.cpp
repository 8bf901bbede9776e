// Selectable inline text, the lifted message's selection and the menu barrier's hole, driven by mouse and
// keys with QTest on the offscreen platform.
#include <QClipboard>
#include <QGuiApplication>

#include "kit_fixture.h"
#include "shared/widgets/inline_selection.h"
#include "shared/widgets/lifted_text_selection.h"
#include "shared/widgets/selectable_text.h"

namespace talemo::test {
namespace {

using namespace ui;

// "hello", a custom emoji, "world" on one line.
std::vector<InlineRun> message() {
    QImage cat(16, 16, QImage::Format_ARGB32);
    cat.fill(Qt::darkYellow);
    return {InlineRun::words(QStringLiteral("hello ")), InlineRun::atom(QStringLiteral(":cat:"), cat),
            InlineRun::words(QStringLiteral(" world"), QColor(Qt::cyan))};
}

// Counts the presses that reach the barrier.
class Barrier : public QWidget {
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

class LiftedTextTest : public KitTest {
protected:
    SelectableText* makeText(QWidget* parent) {
        auto* text = new SelectableText(message(), TextStyle::of(16), parent);
        text->setGeometry(20, 20, 400, text->heightForWidth(400));
        text->show();
        return text;
    }
    // The atom's box (the only square piece of the line) in the text's coordinates.
    static QRect atomBox(const SelectableText* text) {
        for (const SelectablePiece& piece : text->selection().pieces())
            if (piece.kind == SelectablePiece::Kind::atom) return piece.box.toRect();
        return {};
    }
    // A drag as the window delivers it: to the widget on top at the press, which keeps the rest of it.
    void dragInWindow(QPoint from, QPoint to) {
        QWidget* top = window->childAt(from);
        ASSERT_NE(top, nullptr);
        drag(top, top->mapFrom(window.get(), from), top->mapFrom(window.get(), to));
    }
    static void drag(QWidget* widget, QPoint from, QPoint to) {
        QTest::mousePress(widget, Qt::LeftButton, {}, from);
        QTest::mouseMove(widget, (from + to) / 2);
        QTest::mouseMove(widget, to);
        QTest::mouseRelease(widget, Qt::LeftButton, {}, to);
    }
};

TEST_F(LiftedTextTest, DraggingAcrossWordsAndAnEmojiCopiesTheEmojisSource) {
    SelectableText* text = makeText(window.get());
    text->setSelectable(true);
    const int middle = text->height() / 2;
    drag(text, QPoint(0, middle), QPoint(text->width() - 1, middle));
    EXPECT_EQ(text->selection().selectedText(), QStringLiteral("hello :cat: world"));
    EXPECT_TRUE(text->selection().coversAll());
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("hello :cat: world"));

    // From the emoji's right half to its left: the emoji whole, backwards.
    const QRect atom = atomBox(text);
    ASSERT_FALSE(atom.isEmpty());
    drag(text, QPoint(atom.right() - 2, middle), QPoint(atom.left() - 1, middle));
    EXPECT_EQ(text->selection().selectedText(), QStringLiteral(":cat:"));
    EXPECT_TRUE(text->selection().backward());
    // Shift with the arrow keys moves the moving end (here the start) by one character.
    QTest::keyClick(text, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(text->selection().selectedText(), QStringLiteral(" :cat:"));
    QTest::keyClick(text, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(text->selection().selectedText(), QStringLiteral(":cat:"));
    // Inside its left half only: nothing of it.
    drag(text, QPoint(atom.left() + 1, middle), QPoint(atom.left() + 3, middle));
    EXPECT_TRUE(text->selection().empty());

    QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(text->selection().coversAll());
}

TEST_F(LiftedTextTest, TextThatIsNotSelectableLetsPressesThrough) {
    auto* behind = new Barrier;
    behind->setParent(window.get());
    behind->setGeometry(0, 0, 500, 200);
    behind->show();
    SelectableText* text = makeText(behind);
    drag(text, QPoint(0, 5), QPoint(200, 5));
    EXPECT_TRUE(text->selection().empty());
    EXPECT_EQ(behind->presses, 1);
}

TEST_F(LiftedTextTest, ALiftedMessageReportsItsSelectionAndLowersWithoutIt) {
    LiftedSelection shared;
    auto* text = new SelectableText(message(), TextStyle::of(16));
    auto* lifted = new LiftedTextSelection(text, &shared, window.get());
    lifted->setGeometry(20, 20, 400, text->heightForWidth(400));
    lifted->show();
    EXPECT_FALSE(text->selectable());
    EXPECT_FALSE(LiftedTextSelection::isLiftedText(text));
    shared.selectAll();  // no hook while lowered
    EXPECT_EQ(shared.text(), QString());

    lifted->setLifted(true);
    EXPECT_TRUE(text->selectable());
    EXPECT_TRUE(LiftedTextSelection::isLiftedText(text));
    shared.selectAll();
    EXPECT_EQ(shared.text(), QStringLiteral("hello :cat: world"));
    EXPECT_TRUE(shared.coversAll());
    const int middle = text->height() / 2;
    drag(text, QPoint(0, middle), QPoint(atomBox(text).left() - 1, middle));
    EXPECT_EQ(shared.text(), QStringLiteral("hello "));
    EXPECT_FALSE(shared.coversAll());

    lifted->setLifted(false);
    EXPECT_FALSE(text->selectable());
    EXPECT_TRUE(text->selection().empty());
    shared.selectAll();
    EXPECT_EQ(shared.text(), QStringLiteral("hello "));  // lowered: the message no longer follows
    EXPECT_EQ(lifted->body(), text);                     // the same body either way
}

TEST_F(LiftedTextTest, APressInTheHoleReachesTheLiftedTextAndElsewhereTheBarrier) {
    LiftedSelection shared;
    auto* text = new SelectableText(message(), TextStyle::of(16));
    auto* lifted = new LiftedTextSelection(text, &shared, window.get());
    lifted->setGeometry(60, 80, 400, text->heightForWidth(400));
    lifted->show();
    lifted->setLifted(true);
    auto* barrier = new Barrier;
    QPointer<LiftedTextSelection> body = lifted;
    auto* hole = new PointerHole(
        barrier,
        [body]() -> std::optional<QRect> {
            if (!body) return std::nullopt;
            return QRect(body->mapToGlobal(QPoint()), body->size());
        },
        window.get());
    hole->setGeometry(window->rect());
    hole->show();
    hole->raise();

    const QPoint start = text->mapTo(window.get(), QPoint(0, text->height() / 2));
    const QPoint end = start + QPoint(text->width() - 1, 0);
    dragInWindow(start, end);
    EXPECT_EQ(shared.text(), QStringLiteral("hello :cat: world"));
    EXPECT_EQ(barrier->presses, 0);

    dragInWindow(QPoint(10, 10), QPoint(10, 10));
    EXPECT_EQ(barrier->presses, 1);
    EXPECT_EQ(shared.text(), QStringLiteral("hello :cat: world"));
    // Without a hole the barrier takes every press.
    hole->setHoleProvider([] { return std::optional<QRect>(); });
    dragInWindow(start, start);
    EXPECT_EQ(barrier->presses, 2);
}

}  // namespace
}  // namespace talemo::test
