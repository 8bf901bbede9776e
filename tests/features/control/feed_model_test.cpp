// The feed model: filtering, items in the flat mode and by runs, run summaries from notes and from text,
// records, day words, display lines and parts, JSON summaries and rows, HTTP answers and the export.
#include <gtest/gtest.h>

#include <ctime>

#include <nlohmann/json.hpp>

#include "core/i18n/translator.h"
#include "features/control/control_grounds.h"
#include "features/control/feed_items.h"
#include "features/control/feed_lines.h"
#include "features/control/json_tree.h"

using namespace talemo;
using namespace talemo::control;
using contracts::ControlFeedLine;

namespace {

ControlFeedLine L(const char* id, const char* text, const char* kind = "rcon", const char* dir = "in",
                  std::optional<QString> re = std::nullopt, std::optional<QString> run = std::nullopt,
                  std::optional<QString> mark = std::nullopt, const char* at = "2026-03-05T10:00:00Z") {
    ControlFeedLine l{.id = id,
                      .at = at,
                      .kind = kind,
                      .dir = dir,
                      .text = text,
                      .author = contracts::ControlFeedAuthor{.kind = "system", .name = "sys"}};
    l.re = re;
    l.run = run;
    l.mark = mark;
    return l;
}

const i18n::Translator& tr() {
    static const i18n::Translator t(std::make_shared<const i18n::I18nData>(i18n::I18nData::load()), "en");
    return t;
}

QString many(int lines) {
    QStringList out;
    for (int i = 0; i < lines; ++i) out.push_back(QString("line %1").arg(i));
    return out.join('\n');
}

}  // namespace

TEST(FilterFeed, KeepsTheKindAndSystemLinesAndMatchesAnyCase) {
    const std::vector<ControlFeedLine> lines = {L("1", "Status OK"), L("2", "x", "ws"), L("3", "x", "http"),
                                                L("4", "note", "system"), L("5", "x", "webhook")};
    EXPECT_EQ(filterFeed(lines, "rcon", "").size(), 2u);
    EXPECT_EQ(filterFeed(lines, "all", "  STATUS ").size(), 1u);
    // Case-insensitive on the original text: a dotted capital İ still matches itself.
    EXPECT_EQ(filterFeed({L("6", "İlker joined")}, "all", "İLKER").size(), 1u);
}

TEST(FeedItems, PairsAnswersAcrossDaysButNotAcrossRunHeads) {
    std::vector<ControlFeedLine> lines = {
        L("a", "status", "rcon", "out", std::nullopt, std::nullopt, std::nullopt, "2026-03-05T10:00:00Z"),
        L("b", "ok", "rcon", "in", QString("a"), std::nullopt, std::nullopt, "2026-03-06T10:00:00Z")};
    FeedBuildOptions o;
    o.all = &lines;
    auto items = buildFeedItems(lines, o);
    ASSERT_EQ(items.size(), 4u);  // day, a, day, b
    EXPECT_TRUE(items[0].is<FeedDay>());
    EXPECT_TRUE(items[3].as<FeedLineItem>()->paired);
    // The phone layout puts no heading before the first day.
    o.dayFirst = false;
    EXPECT_FALSE(buildFeedItems(lines, o)[0].is<FeedDay>());

    std::vector<ControlFeedLine> runs = {
        L("a", "status", "rcon", "out"),
        L("s", "▶ x", "system", "note", std::nullopt, QString("r"), QString("start")),
        L("b", "ok", "rcon", "in", QString("a"))};
    o.all = &runs;
    o.dayFirst = false;
    items = buildFeedItems(runs, o);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(items[1].is<FeedRunItem>());
    EXPECT_FALSE(items[2].as<FeedLineItem>()->paired);
}

TEST(FeedItems, RunsOpenWhileRunningFoldWhenDoneAndOpenOnAHit) {
    std::vector<ControlFeedLine> lines = {
        L("s", "▶ x", "system", "note", std::nullopt, QString("r"), QString("start")),
        L("c", "status", "rcon", "out", std::nullopt, QString("r")),
        L("e", "✓ done in 1,5 с", "system", "note", std::nullopt, QString("r"), QString("end"))};
    FeedBuildOptions o;
    o.all = &lines;
    o.dayFirst = false;
    auto items = buildFeedItems(lines, o);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_FALSE(items[0].as<FeedRunItem>()->open);
    EXPECT_EQ(items[0].as<FeedRunItem>()->run->tookMs, 1500);
    o.query = "STATUS";
    items = buildFeedItems(lines, o);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_TRUE(items[1].as<FeedInRun>()->first);
    // Still running: open unless folded.
    std::vector<ControlFeedLine> running(lines.begin(), lines.begin() + 2);
    o.query.clear();
    o.all = &running;
    EXPECT_EQ(buildFeedItems(running, o).size(), 2u);
    o.foldedRuns = {"r"};
    EXPECT_EQ(buildFeedItems(running, o).size(), 1u);
}

TEST(FeedItems, FlatModeHidesTheBodyOfAnEndedRunSeenOnlyByItsEnd) {
    std::vector<ControlFeedLine> lines = {
        L("c", "status", "rcon", "out", std::nullopt, QString("r")),
        L("e", "✓ done", "system", "note", std::nullopt, QString("r"), QString("end"))};
    FeedBuildOptions o;
    o.all = &lines;
    o.byRuns = false;
    o.dayFirst = false;
    auto items = buildFeedItems(lines, o);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].as<FeedLineItem>()->runLines, 1);
    o.openRuns = {"r"};
    EXPECT_EQ(buildFeedItems(lines, o).size(), 2u);
}

TEST(FeedRunOf, ReadsTextHeadsAndOutcomes) {
    const auto run = [](const char* end) {
        return feedRunOf("r",
                         {L("s", "▶ Morning", "system", "note", std::nullopt, QString("r"), QString("start")),
                          L("e", end, "system", "note", std::nullopt, QString("r"), QString("end"))});
    };
    const FeedRun a = run("▶ «Morning check» · расписание · ✓ done in 2,5 с");
    EXPECT_EQ(a.scenario, "Morning check");
    EXPECT_EQ(a.trigger, "schedule");
    EXPECT_EQ(a.status, QString("done"));
    EXPECT_EQ(a.tookMs, 2500);
    EXPECT_EQ(run("▶ «x» · ✓ done").status, std::nullopt);
    EXPECT_EQ(run("✓ 0,04 с").tookMs, 40);
    EXPECT_EQ(run("✓ 2,1234 с").tookMs, 2123);
    const FeedRun f = run("✗ stopped, сбой: no answer");
    EXPECT_EQ(f.status, QString("failed"));
    EXPECT_EQ(f.error, "no answer");
    EXPECT_EQ(run("■ stopped — by Anna").error, "by Anna");
    EXPECT_EQ(run("■  halted ").error, "halted");
    ControlFeedLine end = L("e", "x", "system", "note", std::nullopt, QString("r"), QString("end"));
    end.runInfo = contracts::ControlRunNote{.scenario = "N", .tookMs = 120};
    EXPECT_EQ(feedRunOf("r", {end}).tookMs, std::nullopt);
}

TEST(FeedRecords, GroupsALineWithItsAnswers) {
    std::vector<ControlFeedLine> lines = {L("a", "status", "rcon", "out"),
                                          L("b", "ok", "rcon", "in", QString("a")), L("c", "other")};
    FeedBuildOptions o;
    o.all = &lines;
    const auto items = buildFeedItems(lines, o);
    const auto records = feedRecords(items);
    ASSERT_EQ(records.size(), 4u);
    EXPECT_FALSE(records[0].has_value());
    EXPECT_TRUE(records[1]->first);
    EXPECT_FALSE(records[1]->last);
    EXPECT_EQ(records[1]->record, records[2]->record);
    EXPECT_TRUE(records[2]->last);
    EXPECT_TRUE(records[3]->first && records[3]->last);
    EXPECT_EQ(records[1]->record->text(), "status\nok");
}

// The process's local time zone for one scope; the one before comes back at its end.
class LocalZone {
public:
    explicit LocalZone(const char* zone) : had_(qEnvironmentVariableIsSet("TZ")), before_(qgetenv("TZ")) {
        qputenv("TZ", zone);
        tzset();
    }
    ~LocalZone() {
        if (had_)
            qputenv("TZ", before_);
        else
            qunsetenv("TZ");
        tzset();
    }
    LocalZone(const LocalZone&) = delete;
    LocalZone& operator=(const LocalZone&) = delete;

private:
    bool had_;
    QByteArray before_;
};

TEST(FeedDayWords, CountsCalendarDays) {
    // Berlin moves its clocks forward in the night to 29 March 2026: that day has 23 hours, and from its
    // midnight to half past midnight the next day is 23.5 hours.
    const LocalZone berlin("Europe/Berlin");
    const QDateTime now(QDate(2026, 3, 30), QTime(0, 30));
    ASSERT_EQ(QDateTime(QDate(2026, 3, 29), QTime(0, 0)).secsTo(now), 23 * 3600 + 1800);
    EXPECT_EQ(feedDayWords(tr(), QDate(2026, 3, 30), now), tr().t("control.feed.today"));
    // A 23-hour day (a clock change) is still yesterday.
    EXPECT_EQ(feedDayWords(tr(), QDate(2026, 3, 29), now), tr().t("control.feed.yesterday"));
    EXPECT_EQ(feedDayWords(tr(), QDate(2025, 3, 5), now), "05.03.2025");
}

TEST(FeedLines, SplitsAtBreaksAndSoftCutsWithoutBreakingPairs) {
    FeedLines plain(QString(2500, 'a'));
    EXPECT_EQ(plain.starts(), (std::vector<int>{0, 1000, 2000}));
    QString pair = QString(999, 'a') + QString::fromUtf8("😀") + QString(500, 'b');
    EXPECT_EQ(FeedLines(pair).starts()[1], 999);
    // Parts: 100 lines give 0-40, 40-80, 80-100.
    FeedLines hundred(many(100));
    EXPECT_EQ(hundred.partEnd(0), 40);
    EXPECT_EQ(hundred.partEnd(80), 100);
    const auto open = feedOpenItems(L("x", qPrintable(many(100))), FeedOpen{}, false, "");
    ASSERT_EQ(open.size(), 3u);
    EXPECT_EQ(open[0].as<FeedChunk>()->from, 40);
    EXPECT_TRUE(open[2].is<FeedFoot>());
    EXPECT_TRUE(feedOpenItems(L("x", qPrintable(many(12))), FeedOpen{}, false, "").empty());
    EXPECT_EQ(feedOpenItems(L("x", qPrintable(many(13))), FeedOpen{}, false, "").size(), 1u);
    // A long first line: its head part is display line 0 only and ends mid-line.
    FeedLines longFirst(QString(2500, 'a') + "\n" + many(20));
    EXPECT_EQ(longFirst.partEnd(0), 1);
    EXPECT_FALSE(feedPartEndsLine(longFirst, 1));
    EXPECT_EQ(longFirst.partEnd(1), 2);
}

TEST(FeedLines, FoldHeadCutsAtTheLimit) {
    QStringList lines;
    for (int i = 0; i < 20; ++i) lines.push_back(QString(74, 'x'));
    FeedLines text(lines.join('\n'));
    EXPECT_FALSE(feedFoldHead(text, 1500).endsWith(u'…'));
    EXPECT_EQ(feedFoldHead(text, 480).size(), 481);
}

TEST(FeedJson, SummariesAndRows) {
    EXPECT_EQ(feedJsonSummary(tr(), R"({"ok":true,"data":[1,2,3]})")->text, "✓ ok · data: [3]");
    const auto refused = feedJsonSummary(tr(), R"({"ok":false})");
    EXPECT_TRUE(refused->error);
    EXPECT_EQ(refused->text, "✗ ok:false");
    EXPECT_EQ(feedJsonSummary(tr(), R"([])")->text, "[0]");
    EXPECT_FALSE(feedJsonSummary(tr(), "{not json").has_value());
    const QString longReason = QString(R"({"ok":false,"error":"%1"})").arg(QString(100, 'r'));
    EXPECT_EQ(feedJsonSummary(tr(), longReason)->text, "✗ ok:false · " + QString(80, 'r') + "…");
    // Deeper than the nesting limit: plain text, never parsed.
    EXPECT_FALSE(feedJsonValue(QString(300, '[') + QString(300, ']')));
    EXPECT_TRUE(feedJsonRows(*feedJsonValue(R"([{"a":1},{"a":2}])")));
    EXPECT_TRUE(feedJsonRows(*feedJsonValue(R"({"data":{"rows":[{"a":1}]}})")));
    EXPECT_FALSE(feedJsonRows(*feedJsonValue(R"([{"a":1},2])")));
    EXPECT_FALSE(feedJsonRows(*feedJsonValue(R"([])")));
}

TEST(FeedJson, OneLineSpansFoldDeepValues) {
    const auto spans = feedJsonLineSpans(*feedJsonValue(R"({"a":{"b":{"c":1}},"l":[1,2,3,4,5]})"));
    QString text;
    for (const auto& s : spans) text += s.text;
    EXPECT_EQ(text, "{ a: { b: {…} }, l: [5] }");
}

TEST(FeedHttp, ReadsTheHeadOfReceivedAnswers) {
    const ControlFeedLine in = L("h", "404 · 12 мс\n{\"ok\":false}", "http", "in");
    const auto a = feedHttpAnswer(in);
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->error);
    EXPECT_EQ(feedShownText(in), "{\"ok\":false}");
    EXPECT_FALSE(feedHttpAnswer(L("h", "404 · 12 мс", "http", "out")));
}

TEST(FeedExport, WritesTheRawTimeWhenItDoesNotRead) {
    const QString text =
        feedAsText({L("a", "hi", "rcon", "out", std::nullopt, std::nullopt, std::nullopt, "soon")});
    EXPECT_EQ(text, "soon\trcon\t→\tsys\thi\n");
}

TEST(JsonTree, OpensHitBranchesAndCutsPreviewsOnABoundary) {
    auto doc =
        std::make_shared<const Json>(Json::parse(R"({"ok":true,"data":{"a":{"needle":1},"b":{"c":2}}})"));
    EXPECT_EQ(jsonTreeRoot(*doc), (std::vector<JsonKey>{QString("data")}));
    auto rows = jsonTreeRows(doc, "", {"data"}, {});
    ASSERT_EQ(rows.size(), 4u);  // ok, data, a, b
    rows = jsonTreeRows(doc, "NEEDLE", {}, {});
    QStringList trails;
    for (const auto& r : rows) trails.push_back(r.trail());
    EXPECT_EQ(trails, (QStringList{"ok", "data", "data › a", "data › a › needle", "data › b"}));
    EXPECT_EQ(jsonLeafText(Json("a\"b")), "\"a\"b\"");
    EXPECT_EQ(jsonBranchCount(Json::parse(R"({"a":1,"b":[1,2],"c":{"d":true}})"), false),
              "{3}  a: 1, b: [2], c: {…}");
    EXPECT_EQ(jsonBranchCount(Json::parse(R"({"a":1})"), true), "{1}");
    Json twenty = Json::array();
    for (int i = 0; i < 20; ++i) twenty.push_back(i);
    EXPECT_EQ(jsonBranchCount(twenty, false), "[20]  0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11");
    // A piece is cut to 80 characters on a grapheme boundary: a flag is never halved.
    const QString flag = QString::fromUtf8("🇺🇦");
    const Json list = Json::array({(QString(77, 'a') + flag).toStdString()});
    EXPECT_EQ(jsonBranchCount(list, false), "[1]  \"" + QString(77, 'a') + "…");
}
