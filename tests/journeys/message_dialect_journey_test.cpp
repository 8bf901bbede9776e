// Message text as a reader meets it in #general of the demo world: Boris posts a message with a code block
// and a footnote and Anna copies the code with the block's copy button and selects the text down to the
// note; a message of one emoji shows big, a short word at the normal size; a reply quotes its message with
// the emoji as a picture, and so does the search result; a link's secondary click opens the link menu; a
// long code block unfolds.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QTest>
#include <algorithm>

#include "features/chat/list/message_list_view.h"
#include "journey_fixture.h"
#include "review_support.h"
#include "shared/widgets/virtual_list.h"

using namespace talemo;
using namespace talemo::test;

namespace {

class MessageDialectJourney : public JourneyTest {
protected:
    chat::MessageListView* list() const {
        return findAs<chat::MessageListView>(QStringLiteral("message-list"));
    }
    QString post(const std::string& content) {
        const auto posted = backend().control(
            QStringLiteral("/messages/post"),
            {{"conversationId", "conv-233"}, {"authorId", kBoris.userId}, {"content", content}});
        return QString::fromStdString(posted["id"].get<std::string>());
    }
    bool arrived(const QString& id) const {
        const auto keys = list()->visibleRowKeys();
        return std::find(keys.begin(), keys.end(), id) != keys.end() &&
               !list()->elementRect(QStringLiteral("message-text:") + id).isEmpty();
    }
    QPoint inViewport(QPoint p) const { return list()->scroll()->viewport()->mapFrom(list(), p); }
};

}  // namespace

TEST_F(MessageDialectJourney, CopiesCodeSelectsToTheFootnoteAndSeesBigEmoji) {
    window()->resize(1400, 900);
    signIn(kAnna);
    openServer(kBigServer);
    tap(QStringLiteral("channel-row:233"));
    ASSERT_TRUE(waitShown(QStringLiteral("message-list")));
    ASSERT_TRUE(spinUntil([&] { return list()->atNewestEnd(); }, kShowWait));

    const QString code = post(
        "Run this first:\n```sh\nmake check\n```\nIt needs the fixtures[^1].\n\n"
        "[^1]: They come with the setup script.");
    ASSERT_TRUE(spinUntil([&] { return arrived(code); }, kShowWait)) << "the message did not arrive";
    const QString block = QStringLiteral("message-code:") + code + QStringLiteral(":0");
    // The list follows the new message to the newest end: wait until the block stands still.
    QRect box;
    ASSERT_TRUE(spinUntil(
        [&] {
            const QRect before = list()->elementRect(block);
            spinUntil([] { return false; }, std::chrono::milliseconds(150));
            box = list()->elementRect(block);
            return !box.isEmpty() && box == before && list()->atNewestEnd();
        },
        kShowWait))
        << "the code block is not drawn";

    // The copy button shows while the pointer is over the message, 6 below the box's top and 5 in from its
    // right; pressing it puts the code on the clipboard.
    if (const QString dir = openReviewDir(); !dir.isEmpty())
        writeReviewPicture(window()->grab(), dir, QStringLiteral("message-dialect-journey-code"));
    QGuiApplication::clipboard()->clear();
    list()->hoverAt(box.center());
    settle();
    const QPoint copy(box.right() - 5 - 12, box.top() + 4 + 6 + 12);
    QTest::mouseMove(list()->scroll()->viewport(), inViewport(copy));
    settle();  // the button under the pointer lights before it is pressed, as under a user's hand
    QTest::mouseClick(list()->scroll()->viewport(), Qt::LeftButton, {}, inViewport(copy));
    ASSERT_TRUE(spinUntil(
        [&] { return QGuiApplication::clipboard()->text() == QStringLiteral("make check"); }, kShowWait))
        << "the copy button did not copy: " << QGuiApplication::clipboard()->text().toStdString();

    // Dragging over the whole text selects it in reading order, down to the numbered note at its end.
    const QRect text = list()->elementRect(QStringLiteral("message-text:") + code);
    QWidget* viewport = list()->scroll()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, inViewport(text.topLeft() + QPoint(1, 2)));
    QTest::mouseMove(viewport, inViewport(text.bottomRight() - QPoint(1, 2)));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, inViewport(text.bottomRight() - QPoint(1, 2)));
    settle();
    const QString selected = list()->selectedText();
    EXPECT_TRUE(selected.startsWith(QStringLiteral("Run this first:\nmake check\nIt needs the fixtures1.")))
        << selected.toStdString();
    EXPECT_TRUE(selected.contains(QStringLiteral("1. They come with the setup script")))
        << selected.toStdString();
    list()->clearTextSelection();

    // One emoji alone, unicode or the server's own, is drawn 42 high; two 32; a word keeps the line height
    // of 15 px text.
    const QString party = post("\xF0\x9F\x8E\x89");
    const QString custom = post("<:700000000000000001:png>");
    const QString two = post("\xF0\x9F\x8E\x89 <:700000000000000001:png>");
    const QString word = post("thanks");
    ASSERT_TRUE(spinUntil([&] { return arrived(party) && arrived(custom) && arrived(two) && arrived(word); },
                          kShowWait));
    const auto textHeight = [&](const QString& id) {
        return list()->elementRect(QStringLiteral("message-text:") + id).height();
    };
    EXPECT_GE(textHeight(party), 42);
    EXPECT_GE(textHeight(custom), 42);
    EXPECT_GE(textHeight(two), 32);
    EXPECT_LT(textHeight(two), 42);
    EXPECT_LE(textHeight(word), 22);
    // With TALEMO_REVIEW_DIR set, a picture of the window to look at.
    if (const QString dir = openReviewDir(); !dir.isEmpty())
        writeReviewPicture(window()->grab(), dir, QStringLiteral("message-dialect-journey"));

    // A reply quotes its message on one line, the emoji in it drawn as a picture (colours other than the
    // blues and greys of the quote's inks) and the mention named.
    const QString quoted = post("Cake time \xF0\x9F\x8E\x89 for <@" + std::string(kAnna.userId) + ">");
    ASSERT_TRUE(spinUntil([&] { return arrived(quoted); }, kShowWait));
    const auto replied =
        backend().control(QStringLiteral("/messages/post"), {{"conversationId", "conv-233"},
                                                             {"authorId", kBoris.userId},
                                                             {"content", "yes"},
                                                             {"replyTo", quoted.toStdString()}});
    const QString reply = QString::fromStdString(replied["id"].get<std::string>());
    ASSERT_TRUE(spinUntil([&] { return arrived(reply); }, kShowWait));
    settle();
    const QRect replyText = list()->elementRect(QStringLiteral("message-text:") + reply);
    const QImage shot = window()->grab().toImage();
    const QPoint at = list()->mapTo(window(), replyText.topLeft());
    int warm = 0;
    for (int y = std::max(0, at.y() - 48); y < at.y(); ++y) {
        for (int x = std::max(0, at.x() - 4); x < std::min(shot.width(), at.x() + 400); ++x) {
            const QColor c = shot.pixelColor(x, y);
            const int hue = c.hsvHue();
            if (hue >= 0 && (hue < 170 || hue > 270) && c.hsvSaturationF() > 0.45 && c.valueF() > 0.45)
                ++warm;
        }
    }
    EXPECT_GT(warm, 20) << "the quote shows no emoji picture";
    // The quote is about as wide as the quoted line in its smaller text: the mention reads "@demo.anna",
    // not its token of 21 characters.
    const int bubbleWidth = list()->elementRect(QStringLiteral("bubble:") + reply).width();
    EXPECT_LE(bubbleWidth, list()->elementRect(QStringLiteral("message-text:") + quoted).width() + 24);
    if (const QString dir = openReviewDir(); !dir.isEmpty())
        writeReviewPicture(window()->grab(), dir, QStringLiteral("message-dialect-journey-reply"));

    // Search finds it; the result's preview shows the emoji as a picture too.
    tap(QStringLiteral("titlebar:search"));
    ASSERT_TRUE(waitShown(QStringLiteral("search-panel")));
    type(QStringLiteral("message-search-query"), QStringLiteral("Cake time"));
    ASSERT_TRUE(waitShown(QStringLiteral("search-result-") + quoted));
    QWidget* result = find(QStringLiteral("search-result-") + quoted);
    ASSERT_NE(result, nullptr);
    auto* preview = result->findChild<QWidget*>(QStringLiteral("search-preview"));
    ASSERT_NE(preview, nullptr);
    settle();
    const QImage found = preview->grab().toImage();
    int colourful = 0;
    for (int y = 0; y < found.height(); ++y) {
        for (int x = 0; x < found.width(); ++x) {
            const QColor c = found.pixelColor(x, y);
            const int hue = c.hsvHue();
            if (hue >= 0 && (hue < 170 || hue > 270) && c.hsvSaturationF() > 0.45 && c.valueF() > 0.45)
                ++colourful;
        }
    }
    EXPECT_GT(colourful, 20) << "the search result shows no emoji picture";
    if (const QString dir = openReviewDir(); !dir.isEmpty())
        writeReviewPicture(window()->grab(), dir, QStringLiteral("message-dialect-journey-search"));
    QTest::keyClick(window(), Qt::Key_Escape);
    ASSERT_TRUE(waitGone(QStringLiteral("search-panel")));

    // A secondary click on a link in the text opens the link's menu, whose first item copies the link; on
    // the words before it the message's own menu opens.
    const QString linked = post("read https://docs.example/guide today");
    ASSERT_TRUE(spinUntil([&] { return arrived(linked); }, kShowWait));
    const QRect linkedText = list()->elementRect(QStringLiteral("message-text:") + linked);
    const auto secondaryClick = [&](QPoint at) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, inViewport(at),
                                viewport->mapToGlobal(inViewport(at)));
        QApplication::sendEvent(viewport, &event);
    };
    secondaryClick(QPoint(linkedText.left() + 60, linkedText.center().y()));
    ASSERT_TRUE(waitShown(QStringLiteral("link-menu-copy"))) << "no link menu";
    QGuiApplication::clipboard()->clear();
    tap(QStringLiteral("link-menu-copy"));
    EXPECT_TRUE(spinUntil(
        [&] { return QGuiApplication::clipboard()->text() == QStringLiteral("https://docs.example/guide"); },
        kShowWait));
    EXPECT_TRUE(waitGone(QStringLiteral("link-menu-copy")));

    // A long block shows its first 20 lines; the toggle under it unfolds it, and it stays unfolded.
    std::string lines;
    for (int i = 0; i < 30; ++i) lines += "print(" + std::to_string(i) + ")\n";
    const QString longCode = post("```py\n" + lines + "```");
    ASSERT_TRUE(spinUntil([&] { return arrived(longCode); }, kShowWait));
    const QString longBlock = QStringLiteral("message-code:") + longCode + QStringLiteral(":0");
    ASSERT_TRUE(spinUntil([&] { return !list()->elementRect(longBlock).isEmpty(); }, kShowWait));
    const QRect folded = list()->elementRect(longBlock);
    const QPoint toggle = inViewport(QPoint(folded.left() + 10, folded.bottom() - 16));
    QTest::mouseMove(viewport, toggle);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, toggle);
    ASSERT_TRUE(
        spinUntil([&] { return list()->elementRect(longBlock).height() > folded.height() + 100; }, kShowWait))
        << "the block did not unfold";
}
