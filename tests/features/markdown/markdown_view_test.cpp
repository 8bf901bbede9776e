#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>
#include <QVBoxLayout>

#include "../../shared/widgets/kit_fixture.h"
#include "review_support.h"
#include "shared/markdown_view/custom_emoji_tap.h"
#include "shared/markdown_view/inline_pictures.h"
#include "shared/markdown_view/link_context_menu.h"
#include "shared/markdown_view/markdown_view.h"
#include "shared/markdown_view/message_code_block.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::test {
namespace {

using markdown::MarkdownView;

class MarkdownViewTest : public KitTest {
protected:
    MarkdownView* show(const QString& text, int width = 480, markdown::MarkdownNames names = {}) {
        auto* view = new MarkdownView(window.get());
        view->setMessage(text, markdown::MarkdownStyle::messageRow(), std::move(names));
        view->setGeometry(10, 10, width, view->heightForWidth(width));
        view->show();
        settle();
        return view;
    }
    QPoint codePoint(MarkdownView* view, QPoint offsetInBlock) {
        const QRectF rect = view->markdown()->codeBlockRect(0);
        return rect.topLeft().toPoint() + offsetInBlock;
    }
};

TEST_F(MarkdownViewTest, CodeBlockCopyShowsTheCheckAndCopiesAllOfAFoldedBlock) {
    QStringList lines;
    for (int i = 0; i < 30; ++i) lines << QStringLiteral("print(%1)").arg(i);
    const QString code = lines.join('\n');
    MarkdownView* view = show(QStringLiteral("```py\n") + code + QStringLiteral("\n```"));
    ASSERT_EQ(find<MarkdownView>(QStringLiteral("message-markdown")), view);
    markdown::MessageCodeBlock* block = view->markdown()->codeBlock(0);
    const int width = int(view->markdown()->codeBlockRect(0).width());
    ASSERT_TRUE(block->folded(width));
    // The copy button shows while the pointer is over the block, 6 from the top and 5 from the right.
    QTest::mouseMove(view, codePoint(view, QPoint(40, 40)));
    settle();
    EXPECT_TRUE(block->hovered());
    const QPoint copy = codePoint(view, QPoint(width - 5 - 12, 4 + 6 + 12));
    QTest::mouseClick(view, Qt::LeftButton, {}, copy);
    settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), code);
    EXPECT_TRUE(block->copied());
    // The toggle under a folded block unfolds it and the view grows.
    const int folded = view->heightForWidth(view->width());
    const QRectF rect = view->markdown()->codeBlockRect(0);
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(int(rect.left()) + 10, int(rect.bottom()) - 16));
    settle();
    EXPECT_TRUE(block->expanded());
    EXPECT_GT(view->heightForWidth(view->width()), folded);
}

TEST_F(MarkdownViewTest, LinkTapsAndSecondaryClickOpensTheLinkMenu) {
    MarkdownView* view = show(QStringLiteral("[site](https://a.example/x)"));
    QStringList tapped;
    view->onLink = [&](const QString& href) { tapped << href; };
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(12, 10));
    EXPECT_EQ(tapped, QStringList{QStringLiteral("https://a.example/x")});
    QTest::mouseClick(view, Qt::RightButton, {}, QPoint(12, 10));
    settle();
    EXPECT_EQ(tapped.size(), 1);  // a secondary click never taps
    ASSERT_NE(find<QWidget>(QStringLiteral("link-menu-copy")), nullptr);
    EXPECT_NE(find<QWidget>(QStringLiteral("link-menu-open")), nullptr);
    EXPECT_EQ(find<QWidget>(QStringLiteral("link-menu-remove-preview")), nullptr);
    QTest::mouseClick(find<QWidget>(QStringLiteral("link-menu-copy")), Qt::LeftButton);
    settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://a.example/x"));
    EXPECT_EQ(ui::currentMenu(), nullptr);
}

TEST_F(MarkdownViewTest, LinkMenuOffersRemovingPreviewsWhenAsked) {
    bool removed = false;
    markdown::showLinkContextMenu(window.get(), QPointF(window->mapToGlobal(QPoint(100, 100))),
                                  QStringLiteral("https://a.example"), [&] { removed = true; });
    settle();
    QWidget* remove = find<QWidget>(QStringLiteral("link-menu-remove-preview"));
    ASSERT_NE(remove, nullptr);
    QTest::mouseClick(remove, Qt::LeftButton);
    settle();
    EXPECT_TRUE(removed);
}

TEST_F(MarkdownViewTest, LinkMenuOpensTheClientsOwnLinksAsATapDoes) {
    MarkdownView* view = show(QStringLiteral("[the message](talemo://msg/1/2)"));
    QStringList tapped;
    view->onLink = [&](const QString& href) { tapped << href; };
    QTest::mouseClick(view, Qt::RightButton, {}, QPoint(12, 10));
    settle();
    QWidget* open = find<QWidget>(QStringLiteral("link-menu-open"));
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(tapped.isEmpty());
    QTest::mouseClick(open, Qt::LeftButton);
    settle();
    EXPECT_EQ(tapped, QStringList{QStringLiteral("talemo://msg/1/2")});
}

// A custom emoji drawn as a picture that a press may open.
class TappableSquare : public markdown::InlinePicture {
public:
    void paint(QPainter&, const QRectF&) const override {}
    bool tappable() const override { return true; }
};

// A press on a custom emoji opens its pack's card through the registered opener, anchored at the emoji;
// without a clipboard of the host's the card's copy puts the readable text on the clipboard.
TEST_F(MarkdownViewTest, APressOnACustomEmojiOpensItsCardBelowIt) {
    std::vector<markdown::CustomEmojiTap> taps;
    markdown::customEmojiCardOpener.set(
        [&](QWidget*, const markdown::CustomEmojiTap& tap) { taps.push_back(tap); });
    const QString token = QStringLiteral("<:930001:png>");
    markdown::MarkdownStyle style = markdown::MarkdownStyle::messageRow();
    style.inlinePictures = [token](const QString& text, qreal size, const QColor&) {
        std::vector<markdown::InlineRun> runs;
        for (int at = text.indexOf(token); at >= 0; at = text.indexOf(token, at + 1))
            runs.push_back({at, int(token.size()), size * 1.25, std::make_shared<TappableSquare>()});
        return runs;
    };
    auto* view = new MarkdownView(window.get());
    view->setMessage(QStringLiteral("look ") + token + QStringLiteral(" here"), style);
    view->setGeometry(10, 10, 480, view->heightForWidth(480));
    view->show();
    settle();
    const auto pictures = view->markdown()->tappablePictures();
    ASSERT_EQ(pictures.size(), 1u);
    QTest::mouseClick(view, Qt::LeftButton, {}, pictures.front().rect.center().toPoint());
    settle();
    ASSERT_EQ(taps.size(), 1u);
    EXPECT_EQ(taps.front().mediaId, QStringLiteral("930001"));
    EXPECT_EQ(taps.front().format, QStringLiteral("png"));
    EXPECT_EQ(taps.front().anchor.topLeft().toPoint(),
              view->mapToGlobal(pictures.front().rect.topLeft().toPoint()));
    ASSERT_TRUE(taps.front().copy);
    taps.front().copy(QStringLiteral("🙂"), token);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("🙂"));
    // Plain text is no press on an emoji.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(4, int(pictures.front().rect.center().y())));
    settle();
    EXPECT_EQ(taps.size(), 1u);
    markdown::customEmojiCardOpener.reset();
}

TEST_F(MarkdownViewTest, DragSelectsAcrossBlocksAndCopies) {
    MarkdownView* view = show(QStringLiteral("first line\n\n- item one\n- item two"));
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(1, 5));
    QTest::mouseMove(view, QPoint(view->width() - 2, view->height() - 3));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(view->width() - 2, view->height() - 3));
    settle();
    EXPECT_EQ(view->selectedText(), QStringLiteral("first line\n\n\u2022 item one\n\u2022 item two"));
}

// Review pictures of messages with every block kind, in the dark and the light scheme.
class MarkdownReview : public MarkdownViewTest {
protected:
    void SetUp() override {
        TALEMO_REVIEW_SETUP(dir);
        MarkdownViewTest::SetUp();
    }
    QString dir;
};

TEST_F(MarkdownReview, Messages) {
    const QString text = QStringLiteral(
        "# Release notes\n"
        "## What changed\n"
        "Hi <@12>, the **build** is _green_ again and __underlined__ words, ~~struck~~ ones and `inline "
        "code` "
        "flow with the text. Ask <@&7> or read <#9> (not <#404>); <@13> left. See [the "
        "guide](https://a.example/guide) "
        "or www.a.example.\n\n\n"
        "- first point\n"
        "- second point with `code`\n"
        "  1. nested one\n"
        "  2. nested two\n"
        "- [x] done task\n\n"
        "> Quoted text with a **bold** word\n"
        "> and a second line\n\n"
        "```sql\n"
        "-- the newest rows\n"
        "SELECT id, name FROM users WHERE age > 21 AND name = 'Ann' LIMIT 10;\n"
        "```\n\n"
        "```js\n"
        "const total = items.reduce((a, b) => a + b.price, 0); // sum\n"
        "```\n\n"
        "---\n\n"
        "| key | value |\n"
        "|-----|-------|\n"
        "| colour | platinum |\n"
        "| size | 15 |\n\n"
        "Shalom: \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD and emoji \U0001F600\U0001F680, a "
        "note[^1] &frac12; &rarr; done.\n\n"
        "[^1]: The footnote, with `code`.");
    markdown::MarkdownNames names;
    names.userNames.insert(QStringLiteral("12"), QStringLiteral("Ann"));
    names.userNames.insert(QStringLiteral("13"), QStringLiteral("Gone"));
    names.deletedUserIds.insert(QStringLiteral("13"));
    names.roles.insert(QStringLiteral("7"), {QStringLiteral("mods"), QStringLiteral("#E5484D")});
    names.channels.insert(QStringLiteral("9"), QStringLiteral("general"));
    for (const auto& [scheme, tokens] : {std::pair{QStringLiteral("dark"), ui::Tokens::dark()},
                                         std::pair{QStringLiteral("light"), ui::Tokens::light_()}}) {
        ui::envOf(window.get()).setTokens(tokens);
        window->resize(560, 1000);
        auto* ground = addReviewGround(window.get());
        MarkdownView* view = show(text, 520, names);
        view->markdown()->setTrailingSpace(48);
        view->setGeometry(20, 20, 520, view->heightForWidth(520));
        view->markdown()->codeBlock(0)->setHovered(true);
        window->resize(560, view->height() + 40);
        ground->setGeometry(window->rect());
        settle();
        QTest::qWait(30);
        ASSERT_TRUE(writeReviewPicture(window->grab(), dir, QStringLiteral("markdown-") + scheme));
        delete view;
        delete ground;
    }
}

// Boxed inline code and a code block in the phone layout (copy button always shown, a header line
// keeping it off a long first line).
TEST_F(MarkdownReview, BoxedCodeAndPhoneCodeBlock) {
    const QString text = QStringLiteral(
        "Run `git status --short` then `make check` before you push.\n\n"
        "```\nconst_total_of_items_with_shipping_and_taxes_included = items.sum() + shipping;\n```");
    markdown::MarkdownStyle style = markdown::MarkdownStyle::messageRow();
    style.boxedInlineCode = true;
    style.phone = true;
    for (const auto& [scheme, tokens] : {std::pair{QStringLiteral("dark"), ui::Tokens::dark()},
                                         std::pair{QStringLiteral("light"), ui::Tokens::light_()}}) {
        ui::envOf(window.get()).setTokens(tokens);
        window->resize(400, 300);
        auto* ground = addReviewGround(window.get());
        auto* view = new MarkdownView(window.get());
        view->setMessage(text, style, {});
        view->setGeometry(20, 20, 340, view->heightForWidth(340));
        view->show();
        window->resize(400, view->height() + 40);
        ground->setGeometry(window->rect());
        settle();
        QTest::qWait(30);
        ASSERT_TRUE(
            writeReviewPicture(window->grab(), dir, QStringLiteral("markdown-boxed-phone-") + scheme));
        delete view;
        delete ground;
    }
}

}  // namespace
}  // namespace talemo::test
