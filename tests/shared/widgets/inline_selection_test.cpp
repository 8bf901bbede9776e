// Selection across the inline pieces of a message: words, custom emoji, mentions, links and block glue.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "shared/widgets/inline_selection.h"

namespace talemo::test {
namespace {

using namespace ui;
using Kind = SelectablePiece::Kind;

SelectablePiece text(const QString& s, qreal left, qreal top) {
    SelectablePiece p{Kind::text, s, QRectF(left, top, 10.0 * s.size(), 20), {}};
    for (int i = 0; i <= s.size(); ++i) p.edges.push_back(left + 10.0 * i);
    return p;
}

// Line 0: "Hi " :wave: "@ann" ⏎ — line 1: "talemo.app" ⏎ — line 2: "end". Characters are 10 wide.
std::vector<SelectablePiece> message() {
    return {text("Hi ", 0, 0),         {Kind::atom, ":wave:", QRectF(30, 0, 20, 20), {}},
            text("@ann", 50, 0),       {Kind::glue, "\n", QRectF(90, 0, 0, 20), {}},
            text("talemo.app", 0, 20), {Kind::glue, "\n", QRectF(100, 20, 0, 20), {}},
            text("end", 0, 40)};
}

TEST(InlineSelection, CopiesInReadingOrder) {
    struct Case {
        const char* name;
        QPointF from, to;
        QString copied;
        bool backward;
    };
    const Case cases[] = {
        {"word, emoji and mention", {1, 10}, {85, 10}, "Hi :wave:@ann", false},
        {"from the emoji's right half back to the word", {45, 10}, {15, 10}, " :wave:", true},
        {"within the emoji's left half", {31, 10}, {39, 10}, "", false},
        {"mention into the link", {55, 10}, {35, 30}, "ann\ntale", false},
        {"below everything", {0, 35}, {10, 200}, "talemo.app\nend", false},
        {"above everything", {-5, -50}, {24, 10}, "Hi", false},
    };
    std::vector<SelectablePiece> shuffled = message();
    std::mt19937 random(7);
    std::shuffle(shuffled.begin(), shuffled.end(), random);  // the order given does not matter
    for (const auto& pieces : {message(), shuffled}) {
        InlineSelection selection;
        selection.setPieces(pieces);
        for (const auto& c : cases) {
            selection.select(c.from, c.to);
            EXPECT_EQ(selection.selectedText(), c.copied) << c.name;
            if (!c.copied.isEmpty()) {
                EXPECT_EQ(selection.backward(), c.backward) << c.name;
            }
        }
    }
}

// Shift with the arrow keys moves the selection's moving end one character at a time in reading order: an
// emoji is one character (passed whole, and copied), the newline between blocks another; going back past
// the other end turns the selection around.
TEST(InlineSelection, TheKeyboardExtendsASelectionByCharacters) {
    InlineSelection selection;
    selection.setPieces(message());
    selection.select({1, 10}, {14, 10});  // "H"
    ASSERT_EQ(selection.selectedText(), "H");
    const char* forward[] = {"Hi", "Hi ", "Hi :wave:", "Hi :wave:@"};
    for (const char* want : forward) {
        selection.extend(true);
        EXPECT_EQ(selection.selectedText(), QString::fromUtf8(want));
    }
    EXPECT_TRUE(selection.highlighted(1)) << "the emoji is selected whole";
    for (int i = 0; i < 3; ++i) selection.extend(true);
    EXPECT_EQ(selection.selectedText(), "Hi :wave:@ann");
    selection.extend(true);
    EXPECT_EQ(selection.selectedText(), "Hi :wave:@ann\n");
    selection.extend(true);
    EXPECT_EQ(selection.selectedText(), "Hi :wave:@ann\nt");
    // Back from a selection that ends in the emoji's right half: over the emoji, then past the start.
    selection.select({45, 10}, {45, 10});
    selection.extend(false);
    EXPECT_EQ(selection.selectedText(), ":wave:");
    EXPECT_TRUE(selection.backward());
    selection.extend(false);
    EXPECT_EQ(selection.selectedText(), " :wave:");
    for (int i = 0; i < 5; ++i) selection.extend(false);
    EXPECT_EQ(selection.selectedText(), "Hi :wave:") << "stops at the start";
    selection.extend(true);
    EXPECT_EQ(selection.selectedText(), "i :wave:");
}

TEST(InlineSelection, SelectAllKeepsTheLayoutAndGlueNeverPaints) {
    InlineSelection selection;
    selection.setPieces(message());
    QString last;
    bool all = true;
    selection.changed = [&](const QString& t, bool covers) {
        last = t;
        all = covers;
    };
    selection.clear();
    EXPECT_EQ(last, "");
    EXPECT_FALSE(all);
    selection.selectAll();
    EXPECT_EQ(last, "Hi :wave:@ann\ntalemo.app\nend");
    EXPECT_TRUE(all);
    for (int i = 0; i < int(selection.pieces().size()); ++i)
        EXPECT_EQ(selection.highlighted(i), selection.pieces()[std::size_t(i)].kind != Kind::glue) << i;
    selection.select({1, 10}, {85, 10});
    EXPECT_FALSE(all);
    // The emoji is selected whole; the mention's range is its characters.
    EXPECT_TRUE(selection.highlighted(1));
    EXPECT_EQ(selection.selectedRange(2), std::make_pair(0, 4));
}

TEST(InlineSelection, LiftedSelectionReportsTextAndWhetherItCoversAll) {
    InlineSelection selection;
    selection.setPieces(message());
    LiftedSelection lifted;
    int changes = 0;
    QObject::connect(&lifted, &LiftedSelection::changed, [&] { ++changes; });
    lifted.lift(selection);
    lifted.selectAll();  // the menu's select-all
    EXPECT_EQ(lifted.text(), "Hi :wave:@ann\ntalemo.app\nend");
    EXPECT_TRUE(lifted.coversAll());
    selection.select({1, 10}, {85, 10});
    EXPECT_EQ(lifted.text(), "Hi :wave:@ann");
    EXPECT_FALSE(lifted.coversAll());
    selection.clear();
    EXPECT_EQ(lifted.text(), "");
    EXPECT_FALSE(lifted.coversAll());
    EXPECT_EQ(changes, 3);
    lifted.lower();
    lifted.selectAll();  // lowered: no hook
    EXPECT_EQ(lifted.text(), "");
}

}  // namespace
}  // namespace talemo::test
