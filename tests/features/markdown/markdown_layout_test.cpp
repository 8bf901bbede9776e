#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include "shared/markdown_view/markdown_layout.h"
#include "shared/markdown_view/message_code_block.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "token_pictures.h"

namespace talemo::markdown {
namespace {

const ui::Tokens& tokens() {
    static const ui::Tokens t = ui::Tokens::dark();
    return t;
}

TEST(ReadingOrder, ByFirstBox) {
    struct Case {
        QRectF a;
        QRectF b;
        int order;
    };
    const Case cases[] = {
        {{0, 0, 10, 10}, {0, 20, 10, 10}, -1},   // above
        {{0, 20, 10, 10}, {0, 0, 10, 10}, 1},    // below
        {{20, 0, 10, 10}, {0, 0, 10, 10}, 1},    // same line, further right
        {{0, 0.4, 10, 10}, {5, 0, 10, 10}, -1},  // 0.4 lower but left of it: same line, first
        {{0.3, 5, 10, 10}, {0, 0, 10, 10}, 1},   // lefts within 0.5: the higher first
        {{0, 0, 0, 10}, {0.2, 0, 10, 10}, -1},   // the empty one first
    };
    for (const Case& c : cases) EXPECT_EQ(byFirstBox(c.a, c.b), c.order);
}

TEST(ReadingOrder, StripCodeEdges) {
    const QString nbsp(QChar(0x00A0)), joiner(QChar(0xFEFF));
    EXPECT_EQ(stripCodeEdges(nbsp + joiner + "x" + joiner + nbsp + joiner), QStringLiteral("x"));
    EXPECT_EQ(stripCodeEdges("#" + nbsp + joiner + "general"), QStringLiteral("#general"));
    EXPECT_EQ(stripCodeEdges("a " + nbsp), QStringLiteral("a "));
    EXPECT_EQ(stripCodeEdges(QStringLiteral("plain")), QStringLiteral("plain"));
}

MarkdownNames demoNames() {
    MarkdownNames names;
    names.userNames.insert(QStringLiteral("12"), QStringLiteral("Ann"));
    names.channels.insert(QStringLiteral("9"), QStringLiteral("general"));
    names.roles.insert(QStringLiteral("7"), {QStringLiteral("mods"), QStringLiteral("#E5484D")});
    names.deletedUserIds.insert(QStringLiteral("13"));
    names.userNames.insert(QStringLiteral("13"), QStringLiteral("Gone"));
    return names;
}

TEST(MarkdownLayout, CopiedTextFollowsReadingOrder) {
    struct Case {
        const char* name;
        QString text;
        QString copied;
    };
    const std::vector<Case> cases = {
        {"paragraphs and two blank lines", "one\n\n\ntwo", "one\n\n\ntwo"},
        {"list items", "- a\n- b", "\u2022 a\n\u2022 b"},
        {"numbered items", "3. a\n4. b", "3. a\n4. b"},
        {"table", "| k | v |\n|---|---|\n| a | 1 |\n| b | 2 |", "K\tV\na\t1\nb\t2"},
        {"inline code and channel", "run `ls` in <#9>", "run ls in #general"},
        {"mentions", "<@12> <@13> <@99> <@&7>", "@Ann @Gone @unknown @mods"},
        {"code block", "before\n```js\nlet x = 1\n```", "before\nlet x = 1"},
        {"quote", "> quoted\n\nafter", "quoted\n\nafter"},
        {"soft break", "one\ntwo", "one\ntwo"},
        {"four levels flow", "- a\n  - b\n    - c\n      - d", "\u2022 a\n\u2022 b\n\u2022 c\n\u2022 d"},
        {"footnotes close the text", "see[^n] this\n\n[^n]: the note", "see1 this\n\n1. the note"},
    };
    for (const Case& c : cases) {
        MarkdownLayout layout(c.text, MarkdownStyle::messageRow(), demoNames());
        layout.layout(400, tokens());
        EXPECT_EQ(layout.selectedText(0, int(layout.readingText().size())).toStdString(),
                  c.copied.toStdString())
            << c.name;
    }
}

TEST(MarkdownLayout, HeightFollowsWidthAndBlankLines) {
    const QString words = QStringLiteral("word ").repeated(40).trimmed();
    MarkdownLayout layout(words, MarkdownStyle::messageRow());
    const int wide = layout.layout(2000, tokens());
    const int narrow = layout.layout(200, tokens());
    EXPECT_NEAR(wide, 21, 1);  // one line of 15 x 1.38
    EXPECT_GT(narrow, 3 * wide);

    MarkdownLayout one(QStringLiteral("a\nb"), MarkdownStyle::messageRow());
    MarkdownLayout blank(QStringLiteral("a\n\nb"), MarkdownStyle::messageRow());
    // One blank line between two paragraphs is one line of 20.7 more.
    EXPECT_NEAR(blank.layout(300, tokens()) - one.layout(300, tokens()), 21, 1.5);
    MarkdownLayout edges(QStringLiteral("\n\na\n\n"), MarkdownStyle::messageRow());
    EXPECT_NEAR(edges.layout(300, tokens()), 21, 1);
}

TEST(MarkdownLayout, HitTestsLinksMentionsAndChannels) {
    MarkdownLayout layout(QStringLiteral("[site](https://a.example) <@12> <#9> <@13> <#8>"),
                          MarkdownStyle::messageRow(), demoNames());
    layout.layout(600, tokens());
    std::vector<MarkdownHit> hits;
    for (qreal x = 1; x < 600; x += 2) {
        const MarkdownHit hit = layout.hitTest(QPointF(x, 10));
        if (hits.empty() || hits.back().kind != hit.kind || hits.back().target != hit.target)
            hits.push_back(hit);
    }
    std::vector<std::pair<MarkdownHitKind, QString>> seen;
    for (const auto& hit : hits)
        if (hit.kind != MarkdownHitKind::text && hit.kind != MarkdownHitKind::none)
            seen.emplace_back(hit.kind, hit.target);
    // The deleted user and the unknown channel do not react.
    const std::vector<std::pair<MarkdownHitKind, QString>> expected = {
        {MarkdownHitKind::link, QStringLiteral("https://a.example")},
        {MarkdownHitKind::user, QStringLiteral("12")},
        {MarkdownHitKind::channel, QStringLiteral("9")}};
    EXPECT_EQ(seen, expected);
    for (const auto& hit : hits) {
        if (hit.kind == MarkdownHitKind::user) {
            EXPECT_GT(hit.rect.width(), 10);
        }
    }
}

TEST(MarkdownLayout, TrailingSpaceOnTheLastLine) {
    MarkdownLayout layout(QStringLiteral("short"), MarkdownStyle::messageRow());
    layout.layout(400, tokens());
    const qreal bare = layout.lastLineRight();
    layout.setTrailingSpace(60);
    const int height = layout.layout(400, tokens());
    EXPECT_NEAR(layout.lastLineRight() - bare, 60, 2);
    EXPECT_NEAR(height, 21, 1);
    // After a code block the kept room gets its own line.
    MarkdownLayout code(QStringLiteral("```\nx\n```"), MarkdownStyle::messageRow());
    const int without = code.layout(400, tokens());
    code.setTrailingSpace(60);
    EXPECT_NEAR(code.layout(400, tokens()) - without, 21, 1);
}

TEST(MarkdownLayout, SelectionAcrossBidirectionalParagraphs) {
    const QString hebrew = QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD");
    MarkdownLayout layout(QStringLiteral("hello world\n\n") + hebrew, MarkdownStyle::messageRow());
    layout.layout(400, tokens());
    // From the start of the first paragraph to a point far right on the Hebrew line: the right-to-left
    // paragraph starts at its right edge, so the whole of it is taken, after the Latin text.
    const int start = layout.positionAt(QPointF(0, 5));
    const int end = layout.positionAt(QPointF(1000, 45));
    const QString text = layout.selectedText(std::min(start, end), std::max(start, end));
    EXPECT_TRUE(text.startsWith(QStringLiteral("hello world\n\n"))) << text.toStdString();
    EXPECT_TRUE(hebrew.startsWith(text.mid(13)) || text.mid(13) == hebrew) << text.toStdString();
}

TEST(MarkdownLayout, PaintsWithoutWidgets) {
    MarkdownLayout layout(
        QStringLiteral("# Title\n\n- a\n- b\n\n> q\n\n```sql\nselect 1\n```\n\n---\n\n|a|b|\n|-|-|\n|1|2|"),
        MarkdownStyle::messageRow(), demoNames());
    const int height = layout.layout(360, tokens());
    ASSERT_GT(height, 100);
    QImage image(360, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(tokens().bg);
    QPainter painter(&image);
    layout.paint(painter, QPointF(0, 0), tokens(), 0, 5);
    painter.end();
    EXPECT_EQ(layout.codeBlockCount(), 1);
    const QRectF code = layout.codeBlockRect(0);
    EXPECT_GT(code.height(), 30);
    EXPECT_NE(image.pixelColor(int(code.center().x()), int(code.top()) + 6), tokens().bg);
}

// The grounds painted behind inline code: rows of the picture that hold the ground colour, and the runs of
// it along one row.
struct Grounds {
    std::vector<std::pair<int, int>> bands;  // first and last row of each band of rows holding the ground
    QImage image;
    std::vector<std::pair<int, int>> runs(int y) const {
        std::vector<std::pair<int, int>> out;
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) != QColor(Qt::green)) continue;
            if (!out.empty() && out.back().second == x - 1)
                out.back().second = x;
            else
                out.push_back({x, x});
        }
        return out;
    }
};

Grounds paintGrounds(const QString& text, int width) {
    MarkdownStyle style = MarkdownStyle::messageRow();
    style.codeGround = QColor(Qt::green);
    style.codeInk = QColor(Qt::green);  // the code's letters vanish into their ground
    MarkdownLayout layout(text, style);
    const int height = layout.layout(width, tokens());
    Grounds out;
    out.image = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    out.image.fill(Qt::white);
    QPainter painter(&out.image);
    layout.paint(painter, QPointF(0, 0), tokens());
    painter.end();
    for (int y = 0; y < height; ++y) {
        const bool has = !out.runs(y).empty();
        if (has && !out.bands.empty() && out.bands.back().second == y - 1)
            out.bands.back().second = y;
        else if (has)
            out.bands.push_back({y, y});
    }
    return out;
}

TEST(InlineCodeGrounds, FollowTheLinesOfTheCode) {
    // Two words in one span on one line: one continuous ground.
    const Grounds one = paintGrounds(QStringLiteral("say `two words` now"), 400);
    ASSERT_EQ(one.bands.size(), 1u);
    const int middle = (one.bands[0].first + one.bands[0].second) / 2;
    EXPECT_EQ(one.runs(middle).size(), 1u);

    // A span that wraps: a ground on each of its lines, none under the space where the line breaks (the
    // first line's ground ends well before the right edge is reached by a space's width).
    const Grounds wrapped = paintGrounds(QStringLiteral("aaaa `one two three four five six seven` bb"), 160);
    ASSERT_GE(wrapped.bands.size(), 2u);
    for (const auto& band : wrapped.bands) {
        const auto runs = wrapped.runs((band.first + band.second) / 2);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_LT(runs.front().second, 159);
    }

    // The no-break edges around the code are covered; the blanks around the span are not.
    const Grounds bare = paintGrounds(QStringLiteral("a `x` b"), 400);
    const Grounds alone = paintGrounds(QStringLiteral("`x`"), 400);
    ASSERT_EQ(bare.bands.size(), 1u);
    ASSERT_EQ(alone.bands.size(), 1u);
    const auto width = [](const Grounds& g) {
        const auto runs = g.runs((g.bands[0].first + g.bands[0].second) / 2);
        return runs.size() != 1 ? 0 : runs.front().second - runs.front().first;
    };
    EXPECT_NEAR(width(bare), width(alone), 1);
    EXPECT_GT(width(bare), 8);
    EXPECT_GT(width(bare), 8);  // the no-break edges around the code are covered
}

TEST(MessageCodeBlock, FoldsPastTwentyLines) {
    struct Case {
        int lines;
        bool collapsible;
        bool folds;
    };
    const Case cases[] = {{20, true, false}, {21, true, true}, {21, false, false}};
    for (const Case& c : cases) {
        QStringList rows;
        for (int i = 0; i < c.lines; ++i) rows << QStringLiteral("line %1").arg(i);
        MessageCodeBlock block(rows.join('\n'), std::nullopt, c.collapsible);
        EXPECT_EQ(block.foldable(400), c.folds) << c.lines;
    }
    // A long line that wraps counts as several.
    MessageCodeBlock wrapped(QStringLiteral("x").repeated(3000), std::nullopt, true);
    EXPECT_TRUE(wrapped.foldable(300));
    EXPECT_FALSE(wrapped.foldable(0));
    const int folded = wrapped.sizeFor(300).height();
    wrapped.toggleExpanded();
    EXPECT_GT(wrapped.sizeFor(300).height(), folded);
}

// A picture that paints a plain square; the finder takes "<:id:png>" tokens and U+1F642 as emoji.
class SquarePicture : public InlinePicture {
public:
    void paint(QPainter& painter, const QRectF& box) const override { painter.fillRect(box, Qt::red); }
};

InlinePictureFinder squareFinder() {
    return tokenPictures(std::make_shared<SquarePicture>());
}

TEST(MarkdownLayout, EmojiOnlyTextsShowBig) {
    struct Case {
        QString text;
        bool bigEmoji;
        qreal edge;  // 0: the normal layout
    };
    const QString smile = QStringLiteral("\U0001F642");
    const std::vector<Case> cases = {
        {QStringLiteral("<:5:png>"), true, 42},
        {smile, true, 42},
        {" " + smile + " " + smile + smile + "\n", true, 32},
        {smile + "<:5:png>", true, 32},
        {smile.repeated(4), true, 0},
        {smile + " hi", true, 0},
        {"**" + smile + "**", true, 0},
        {smile, false, 0},
    };
    for (const Case& c : cases) {
        MarkdownStyle style = MarkdownStyle::messageRow();
        style.bigEmoji = c.bigEmoji;
        style.inlinePictures = squareFinder();
        MarkdownLayout layout(c.text, style);
        const int height = layout.layout(400, tokens());
        EXPECT_EQ(layout.bigEmojiEdge(), c.edge) << c.text.toStdString();
        if (c.edge > 0) {
            EXPECT_GE(height, c.edge);
            // The text copies as written.
            EXPECT_EQ(layout.selectedText(0, int(layout.readingText().size())), c.text.trimmed());
            // The pictures are painted at their big size.
            QImage image(400, height, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            layout.paint(painter, QPointF(0, 0), tokens());
            painter.end();
            int red = 0;
            for (int x = 0; x < 400; ++x) red += image.pixelColor(x, height / 2) == QColor(Qt::red) ? 1 : 0;
            EXPECT_NEAR(red, c.edge * (c.edge == 42 ? 1 : int(c.text.count(smile) + c.text.count("<:"))), 3)
                << c.text.toStdString();
        } else {
            EXPECT_NEAR(height, 21, 1) << c.text.toStdString();
        }
    }
}

// A custom emoji is pressed as itself (its characters and its box), also inside a link; a plain emoji is
// text.
TEST(MarkdownLayout, TappablePicturesAreHitByTheirBox) {
    class Tappable : public SquarePicture {
    public:
        bool tappable() const override { return true; }
    };
    const auto tappable = tokenPictures(std::make_shared<Tappable>());
    const auto plain = tokenPictures(std::make_shared<SquarePicture>());
    MarkdownStyle style = MarkdownStyle::messageRow();
    style.bigEmoji = false;
    // Tokens tappable, U+1F642 not.
    style.inlinePictures = [tappable, plain](const QString& text, qreal size, const QColor& ink) {
        std::vector<InlineRun> runs = tappable(text, size, ink);
        for (const InlineRun& run : plain(text, size, ink))
            for (InlineRun& r : runs)
                if (r.start == run.start && text.mid(run.start, 2) == QStringLiteral("\U0001F642")) r = run;
        return runs;
    };
    MarkdownLayout layout(QStringLiteral("hi <:77:png> \U0001F642 **see <:88:webp>**"), style);
    layout.layout(500, tokens());
    const auto pictures = layout.tappablePictures();
    ASSERT_EQ(pictures.size(), 2u);
    EXPECT_EQ(pictures[0].text, QStringLiteral("<:77:png>"));
    EXPECT_EQ(pictures[1].text, QStringLiteral("<:88:webp>"));
    EXPECT_NEAR(pictures[0].rect.width(), 15 * 1.25, 0.01);
    for (const auto& picture : pictures) {
        const MarkdownHit hit = layout.hitTest(picture.rect.center());
        EXPECT_EQ(hit.kind, MarkdownHitKind::picture) << picture.text.toStdString();
        EXPECT_EQ(hit.target, picture.text);
        EXPECT_EQ(hit.rect, picture.rect);
    }
    // Beside the tokens, the text.
    for (const auto& picture : pictures)
        EXPECT_EQ(layout.hitTest(QPointF(picture.rect.left() - 8, picture.rect.center().y())).kind,
                  MarkdownHitKind::text);
    // Nothing between them, the plain emoji included, is a picture to press.
    for (qreal x = pictures[0].rect.right() + 1; x < pictures[1].rect.left() - 1; x += 2)
        EXPECT_NE(layout.hitTest(QPointF(x, pictures[0].rect.center().y())).kind, MarkdownHitKind::picture)
            << x;
}

// Boxed inline code keeps the code on one line: where plain inline code breaks inside the code, the box
// moves to the next line whole. Copying gives the code as written either way.
TEST(MarkdownLayout, BoxedInlineCodeStaysOnOneLine) {
    const QString text = QStringLiteral("word `aa bb cc dd`");
    MarkdownStyle plain = MarkdownStyle::messageRow();
    MarkdownStyle boxed = plain;
    boxed.boxedInlineCode = true;
    int width = 0;
    int codeStart = 0;
    for (int w = 300; w > 60; w -= 2) {
        MarkdownLayout layout(text, plain);
        if (layout.layout(w, tokens()) < 35) continue;
        // The second line starts inside the code.
        codeStart = int(layout.readingText().indexOf(QLatin1String("aa")));
        if (layout.positionAt(QPointF(0.5, 30)) > codeStart) {
            width = w;
            break;
        }
    }
    ASSERT_GT(width, 0);
    MarkdownLayout layout(text, boxed);
    EXPECT_NEAR(layout.layout(width, tokens()), 42, 2);
    EXPECT_LE(layout.positionAt(QPointF(0.5, 30)), codeStart);
    EXPECT_EQ(layout.selectedText(0, int(layout.readingText().size())), QStringLiteral("word aa bb cc dd"));
}

TEST(MessageCodeBlock, PhoneShowsCopyAlwaysAndKeepsItOffTheCode) {
    const QString longLine = QStringLiteral("const_total_of_items_with_shipping_and_taxes_included = 1;");
    struct Case {
        bool phone;
        QString code;
        std::optional<QString> language;
        bool header;
        bool copyWithoutHover;
    };
    const std::vector<Case> cases = {
        {false, longLine, std::nullopt, false, false},
        {true, longLine, std::nullopt, true, true},
        {true, QStringLiteral("x = 1"), std::nullopt, false, true},
        {false, QStringLiteral("x = 1"), QStringLiteral("py"), true, false},
    };
    for (const Case& c : cases) {
        MessageCodeBlock block(c.code, c.language, true);
        block.setPhone(c.phone);
        EXPECT_EQ(block.headerShown(300), c.header) << c.phone << c.code.toStdString();
        // The copy button sits 6 below the box's top (4 below the block's) and 5 in from its right.
        EXPECT_EQ(block.partAt(QPoint(300 - 5 - 12, 4 + 6 + 12), 300) == CodeBlockPart::copy,
                  c.copyWithoutHover)
            << c.phone << c.code.toStdString();
    }
    MessageCodeBlock plain(longLine, std::nullopt, true), phone(longLine, std::nullopt, true);
    phone.setPhone(true);
    EXPECT_EQ(phone.sizeFor(300).height() - plain.sizeFor(300).height(), 24);
}

}  // namespace
}  // namespace talemo::markdown
