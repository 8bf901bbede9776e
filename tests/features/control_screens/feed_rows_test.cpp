// The painted rows of the console's feed: what each names and shows, the answer time words, the run clock,
// control characters shown as symbols, and the unseen count that survives a trimmed anchor.
#include "features/control/screens/feed_rows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QPainter>

#include "core/i18n/i18n_data.h"
#include "features/control/feed_merge.h"
#include "shared/widgets/kit/tokens.h"

using namespace talemo;
using namespace talemo::control;

namespace {

i18n::Translator english() {
    static const auto data = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    return i18n::Translator(data, "en");
}

contracts::ControlFeedLine line(QString id, QString at, QString dir, QString text, QString author = "Anna",
                                QString authorKind = "user") {
    contracts::ControlFeedLine l;
    l.id = std::move(id);
    l.at = std::move(at);
    l.kind = QStringLiteral("rcon");
    l.dir = std::move(dir);
    l.text = std::move(text);
    l.author.kind = std::move(authorKind);
    l.author.name = std::move(author);
    return l;
}

FeedLinePtr held(contracts::ControlFeedLine l) {
    return std::make_shared<const contracts::ControlFeedLine>(std::move(l));
}

FeedRowContext context() {
    FeedRowContext ctx;
    ctx.tr = english();
    ctx.steps = ui::Tokens::dark().steps();
    ctx.nowMs = [] { return QDateTime::fromString("2026-12-31T21:00:10Z", Qt::ISODate).toMSecsSinceEpoch(); };
    return ctx;
}

std::optional<ui::ListItem::Part> partOf(ui::ListItem& item, const QString& key) {
    for (const auto& p : item.parts())
        if (p.key == key) return p;
    return std::nullopt;
}

// Paints the item once (what the list does), so a fault in painting shows in the test.
void paintOnce(ui::ListItem& item, int width, int height) {
    QImage image(width, std::max(1, height), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    item.paint(p, QRect(0, 0, width, height), {}, ui::Tokens::dark());
}

}  // namespace

TEST(FeedRows, AnswerTimesReadAsMillisecondsOrSeconds) {
    const auto tr = english();
    EXPECT_EQ(feedMsWords(tr, 250), "250 ms");
    EXPECT_EQ(feedMsWords(tr, 1000), "1.0 s");
    EXPECT_EQ(feedMsWords(tr, 9999), "10.0 s");
    EXPECT_EQ(feedMsWords(tr, 10000), "10 s");
    EXPECT_EQ(feedMsWords(tr, 10500), "11 s");
}

TEST(FeedRows, ControlCharactersAreShownAsSymbolsAndNothingSteersTheText) {
    EXPECT_EQ(feedDisplayText(QStringLiteral("\x1b[31mred\r\n\tok")), QStringLiteral("␛[31mred␍\n\tok"));
    EXPECT_EQ(feedDisplayText(QString::fromUtf16(u"a\u202Eb\u0007")), QString::fromUtf16(u"a\uFFFDb␇"));
    EXPECT_EQ(feedDisplayText(QStringLiteral("plain")), "plain");
}

TEST(FeedRows, AnOutgoingLineNamesItsAuthorAndAnswerTime) {
    FeedRowContext ctx = context();
    ctx.answerMs = [](const contracts::ControlFeedLine&) { return std::optional<std::int64_t>(250); };
    const FeedItem item{
        FeedLineItem{held(line("l1", "2026-12-31T21:00:00Z", "out", "status")), false, 0, false}};
    EXPECT_EQ(feedRowKey(item), "control-feed-head:l1");
    auto row = makeFeedRow(item, ctx);
    ASSERT_TRUE(row);
    const int h = row->layout(900);
    EXPECT_EQ(h, 6 + 20);
    ASSERT_TRUE(partOf(*row, "control-feed-line:l1"));
    const auto ms = partOf(*row, "control-feed-ms:l1");
    ASSERT_TRUE(ms);
    EXPECT_EQ(ms->text, "250 ms");
    EXPECT_GT(ms->rect.left(), 92);
    EXPECT_LE(ms->rect.right(), 900 - 16);
    EXPECT_EQ(row->accessibleName(), "rcon·out·Anna");
    paintOnce(*row, 900, h);
}

TEST(FeedRows, APairedAnswerSitsRightUnderItsCommandWithoutATime) {
    auto answer = line("l2", "2026-12-31T21:00:01Z", "in", "players: 3", "", "system");
    answer.re = QStringLiteral("l1");
    auto row = makeFeedRow(FeedItem{FeedLineItem{held(answer), true, 0, false}}, context());
    EXPECT_EQ(row->layout(900), 20);  // no space above
    EXPECT_FALSE(partOf(*row, "control-feed-ms:l2"));
}

TEST(FeedRowColours, WarningsOfTheServiceAndAnswersHaveTheirInks) {
    const ControlSteps s = ControlGrounds::of(ui::Tokens::dark().steps()).steps();
    auto warning = line("w", "2026-12-31T21:00:00Z", "in", "quota", "talemo", "system");
    EXPECT_EQ(consoleColorOf(warning, s, false, false), ControlGrounds::from(s).signal(s.danger));
    EXPECT_EQ(textColorOf(warning, s), s.dangerInk);
    auto out = line("o", "2026-12-31T21:00:00Z", "out", "x");
    EXPECT_EQ(consoleColorOf(out, s, false, false), s.text);
    EXPECT_EQ(consoleColorOf(out, s, true, false), s.inkStep(2));
    auto answer = line("a", "2026-12-31T21:00:00Z", "in", "x", "", "system");
    answer.re = QStringLiteral("o");
    EXPECT_EQ(consoleColorOf(answer, s, false, true), s.inkStep(2));
    auto lone = line("b", "2026-12-31T21:00:00Z", "in", "x", "", "system");
    EXPECT_EQ(consoleColorOf(lone, s, false, false), s.inkStep(3));
}

TEST(FeedRows, ARunHeadCountsItsLinesAndItsClockNeverGoesNegative) {
    auto run = std::make_shared<FeedRun>();
    run->id = QStringLiteral("r1");
    run->scenario = QStringLiteral("Restart");
    run->trigger = QStringLiteral("schedule");
    run->lines = {line("s", "2026-12-31T21:00:00Z", "note", "▶ start")};
    run->bodyLines = 5;
    run->status = QStringLiteral("running");
    FeedRowContext ctx = context();
    auto row = makeFeedRow(FeedItem{FeedRunItem{run, true}}, ctx);
    EXPECT_EQ(row->layout(900), 26);
    const auto chip = partOf(*row, "control-feed-run-toggle:r1");
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->text, "5 lines");
    const auto side = partOf(*row, "control-feed-run-side:r1");
    ASSERT_TRUE(side);
    EXPECT_TRUE(side->text.contains("running 0:10")) << side->text.toStdString();
    EXPECT_TRUE(side->text.contains("on schedule")) << side->text.toStdString();
    EXPECT_TRUE(feedRowTicks(FeedItem{FeedRunItem{run, true}}, ctx));
    paintOnce(*row, 900, 26);

    // A start after now (clock skew) reads 0:00, never -0:01.
    run->lines = {line("s", "2026-12-31T21:00:30Z", "note", "▶ start")};
    row = makeFeedRow(FeedItem{FeedRunItem{run, true}}, ctx);
    row->layout(900);
    EXPECT_TRUE(partOf(*row, "control-feed-run-side:r1")->text.contains("running 0:00"));

    // A failed run without a node, and a run with nothing in it: no chip.
    run->status = QStringLiteral("failed");
    run->bodyLines = 0;
    row = makeFeedRow(FeedItem{FeedRunItem{run, false}}, ctx);
    row->layout(900);
    EXPECT_FALSE(partOf(*row, "control-feed-run-toggle:r1"));
    EXPECT_TRUE(partOf(*row, "control-feed-run-side:r1")->text.contains("failed"));
    EXPECT_FALSE(feedRowTicks(FeedItem{FeedRunItem{run, false}}, ctx));
}

TEST(FeedRows, TheUnseenCountFollowsTheAnchorsTimeWhenTheAnchorIsTrimmed) {
    const std::vector<contracts::ControlFeedLine> shown = {
        line("a", "2026-12-31T21:00:00Z", "in", "1"), line("b", "2026-12-31T21:00:01Z", "in", "2"),
        line("c", "2026-12-31T21:00:02Z", "in", "3"), line("d", "2026-12-31T21:00:03Z", "in", "4")};
    EXPECT_EQ(feedUnseenCount(shown, "b", feedTimeKey("2026-12-31T21:00:01Z")), 2);
    // "b" went with the oldest lines: the lines after its time still count, not 0.
    const std::vector<contracts::ControlFeedLine> trimmed(shown.begin() + 2, shown.end());
    EXPECT_EQ(feedUnseenCount(trimmed, "b", feedTimeKey("2026-12-31T21:00:01Z")), 2);
    // An anchor written with an offset compares by its moment.
    EXPECT_EQ(feedUnseenCount(trimmed, "x", feedTimeKey("2027-01-01T00:00:02+03:00")), 1);
    EXPECT_EQ(feedUnseenCount(shown, "x", QString()), 0);
}

TEST(FeedRows, ChunksCountTwentyPixelsALineBeforeTheyAreLaidOut) {
    FeedChunk chunk;
    chunk.line = held(line("l", "2026-12-31T21:00:00Z", "in", "x"));
    chunk.from = 40;
    chunk.to = 70;
    EXPECT_EQ(feedRowEstimate(FeedItem{chunk}), 600);
    EXPECT_EQ(feedRowEstimate(FeedItem{FeedDay{QDate(2026, 12, 31)}}), 20);
    EXPECT_EQ(feedRowKey(FeedItem{chunk}), "control-feed-chunk:l:40");
}

TEST(FeedRowsOnThePhone, AHeadLineOfTimeKindArrowAndAuthorStandsAboveTheTextAtFullWidth) {
    FeedRowContext ctx = context();
    ctx.phone = true;
    ctx.showKind = true;
    auto out = line("l1", "2026-12-31T21:00:00Z", "out", "status");
    out.kind = QStringLiteral("ws");
    auto row = makeFeedRow(FeedItem{FeedLineItem{held(out), false, 0, false}}, ctx);
    ASSERT_TRUE(row);
    const int h = row->layout(390);
    // 7 above, the 18 px head, 2 px, one text line, 7 below.
    EXPECT_EQ(h, 7 + 18 + 2 + 20 + 7);
    const auto time = partOf(*row, "control-feed-time");
    const auto kind = partOf(*row, "control-feed-kind");
    const auto arrow = partOf(*row, "control-feed-arrow");
    const auto author = partOf(*row, "control-feed-author");
    ASSERT_TRUE(time && kind && arrow && author);
    EXPECT_EQ(time->rect.left(), 16);
    EXPECT_EQ(kind->text, "WebSocket");  // the full label, not the desktop's "WS"
    EXPECT_EQ(kind->rect.left(), time->rect.right() + 1 + 8);
    EXPECT_EQ(arrow->text, "→");
    EXPECT_EQ(arrow->rect.left(), kind->rect.right() + 1 + 8);
    EXPECT_EQ(author->text, "Anna");
    EXPECT_EQ(author->rect.right(), 390 - 16 - 1);
    EXPECT_FALSE(partOf(*row, "control-feed-ms:l1"));  // no answer time on the phone head
    paintOnce(*row, 390, h);

    // Without several kinds the head has no kind; an answer has no author.
    ctx.showKind = false;
    auto answer = line("l2", "2026-12-31T21:00:01Z", "in", "ok", "srv", "system");
    row = makeFeedRow(FeedItem{FeedLineItem{held(answer), false, 0, false}}, ctx);
    row->layout(390);
    EXPECT_FALSE(partOf(*row, "control-feed-kind"));
    EXPECT_FALSE(partOf(*row, "control-feed-author"));
    EXPECT_EQ(partOf(*row, "control-feed-arrow")->text, "←");
}

TEST(FeedRowsOnThePhone, APairedAnswerIsIndentedUnderItsCommandWithoutATime) {
    FeedRowContext ctx = context();
    ctx.phone = true;
    auto answer = line("l2", "2026-12-31T21:00:01Z", "in", "players: 3", "", "system");
    answer.re = QStringLiteral("l1");
    auto row = makeFeedRow(FeedItem{FeedLineItem{held(answer), true, 0, false}}, ctx);
    EXPECT_EQ(row->layout(390), 18 + 2 + 20 + 7);  // no space above
    EXPECT_FALSE(partOf(*row, "control-feed-time"));
    EXPECT_EQ(partOf(*row, "control-feed-arrow")->rect.left(), 16 + 12);
}

TEST(FeedRowsOnThePhone, ALongTextFoldsToItsHeadWithShowAllAndJsonIsOneTappableLine) {
    FeedRowContext ctx = context();
    ctx.phone = true;
    QStringList many;
    for (int i = 0; i < 30; ++i) many << QStringLiteral("line %1").arg(i);
    auto row =
        makeFeedRow(FeedItem{FeedLineItem{held(line("l3", "2026-12-31T21:00:00Z", "in", many.join('\n'))),
                                          false, 0, false}},
                    ctx);
    const int h = row->layout(390);
    const auto more = partOf(*row, "control-feed-more");
    ASSERT_TRUE(more);
    EXPECT_EQ(more->text, "Show all 30 lines");
    EXPECT_EQ(more->rect.left(), 16);
    paintOnce(*row, 390, h);

    row = makeFeedRow(
        FeedItem{FeedLineItem{held(line("l4", "2026-12-31T21:00:00Z", "in", R"({"ok":true,"n":3})")), false,
                              0, false}},
        ctx);
    row->layout(390);
    const auto json = partOf(*row, "control-feed-json");
    ASSERT_TRUE(json);
    EXPECT_TRUE(json->text.startsWith(QStringLiteral("▸ "))) << json->text.toStdString();
    EXPECT_EQ(json->rect.left(), 16);
    EXPECT_FALSE(partOf(*row, "control-feed-json-line"));  // the desktop's coloured line is not drawn
}

TEST(FeedRowsOnThePhone, AnOpenedAnswerEndsWithACollapseLinkAtItsIndent) {
    FeedRowContext ctx = context();
    ctx.phone = true;
    auto answer = line("l5", "2026-12-31T21:00:01Z", "in", "a\nb", "", "system");
    auto row = makeFeedRow(FeedItem{FeedFoot{held(answer), true}}, ctx);
    const int h = row->layout(390);
    EXPECT_EQ(h, 2 + 18 + 7);
    const auto collapse = partOf(*row, "control-feed-collapse");
    ASSERT_TRUE(collapse);
    EXPECT_EQ(collapse->text, english().t("control.feed.collapse"));
    EXPECT_EQ(collapse->rect.left(), 16 + 12);
    paintOnce(*row, 390, h);
    // The desktop keeps its fold button.
    ctx.phone = false;
    row = makeFeedRow(FeedItem{FeedFoot{held(answer), true}}, ctx);
    row->layout(900);
    EXPECT_EQ(partOf(*row, "control-feed-collapse")->text, english().t("control.feed.fold"));
}

namespace {

// What a selection over the whole row copies: its pieces' texts in order, glue included.
QString selectedAll(ui::ListItem& item, int width) {
    item.layout(width);
    ui::InlineSelection text;
    text.setPieces(item.selectionPieces());
    text.selectAll();
    return text.selectedText();
}

}  // namespace

// Each case: the row's pieces (laid out, as a selection on screen takes them), the row's text made without
// a layout, and the text the console's source gives for a row off screen (the row never made) agree.
TEST(FeedRowSelection, PiecesTheRowsTextAndTheOffScreenTextAgreeWithGapsGlueAndSoftWraps) {
    FeedRowContext ctx = context();
    ctx.answerMs = [](const contracts::ControlFeedLine&) { return std::optional<std::int64_t>(40); };
    const QString at = QStringLiteral("2026-12-31T21:00:00Z");
    const QString time = feedTimeText(at);
    struct Case {
        const char* name;
        FeedItem item;
        int width;
        QString expected;
    };
    const QString longText = QStringLiteral("word ").repeated(60).trimmed();
    const std::vector<Case> cases = {
        // The time, a copy gap " ", the mark and its gap, the text, a gap and the author block, "\n".
        {"outgoing line with its author block", FeedItem{FeedLineItem{held(line("o", at, "out", "status"))}},
         900, time + QStringLiteral(" › status Anna · 40 ms\n")},
        // Hard breaks copy as "\n"; a server's answer has no author block.
        {"answer of two lines",
         FeedItem{FeedLineItem{held(line("i", at, "in", "one\ntwo", "system", "system"))}}, 900,
         time + QStringLiteral(" one\ntwo\n")},
        // A line wrapped by the width copies as one line.
        {"soft wrapped line", FeedItem{FeedLineItem{held(line("w", at, "in", longText, "system", "system"))}},
         360, time + u' ' + longText + u'\n'},
        // A paired answer has no time.
        {"paired answer", FeedItem{FeedLineItem{held(line("p", at, "in", "ok", "system", "system")), true}},
         900, QStringLiteral("ok\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto row = makeFeedRow(c.item, ctx);
        ASSERT_TRUE(row);
        EXPECT_EQ(selectedAll(*row, c.width), c.expected);
        EXPECT_EQ(row->selectionText(), c.expected);
        EXPECT_EQ(feedRowCopyText(c.item, ctx), c.expected);
    }
}

// An opened long answer is its head row and chunks: copied row after row, they give the line's text once,
// with no line break where a chunk goes on with a line cut between two chunks, and the fold button copies
// nothing.
TEST(FeedRowSelection, TheRowsOfAnOpenedLongAnswerCopyItsTextWholeAcrossChunkCuts) {
    QStringList rows;
    for (int i = 0; i < 60; ++i)
        rows << QStringLiteral("entity %1 state=idle").arg(i, 3, 10, QLatin1Char('0'));
    // A line long enough to be cut into several display lines, across a chunk's end.
    rows[38] = QStringLiteral("x").repeated(3000);
    const QString text = rows.join(u'\n');
    const auto answer = line("a", "2026-12-31T21:00:00Z", "in", text, "system", "system");
    std::map<QString, FeedOpen> opened{{QStringLiteral("a"), FeedOpen{}}};
    FeedBuildOptions options;
    options.opened = &opened;
    options.dayFirst = false;
    const std::vector<FeedItem> items = buildFeedItems({answer}, options);
    ASSERT_GT(items.size(), 3u);
    FeedRowContext ctx = context();
    ctx.isOpen = [](const QString& id) { return id == u"a"; };
    QString onScreen, offScreen;
    int chunks = 0;
    for (const FeedItem& item : items) {
        if (item.is<FeedDay>()) continue;
        if (item.is<FeedChunk>()) ++chunks;
        auto row = makeFeedRow(item, ctx);
        ASSERT_TRUE(row);
        onScreen += selectedAll(*row, 900);
        offScreen += feedRowCopyText(item, ctx);
    }
    EXPECT_GE(chunks, 2);
    const QString expected = feedTimeText(answer.at) + u' ' + text + u'\n';
    EXPECT_EQ(onScreen, expected);
    EXPECT_EQ(offScreen, expected);
}
