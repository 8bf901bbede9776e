// The editor's bottom panel: a run's trace cut into flow lines and machine blocks, what a block shows (trace
// and values mode), the issues errors first, the copy texts; then the panel itself by key: tabs, pills,
// summary, fold, the check list with its insert button, the runs list and the feed's blocks.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include "../../shared/widgets/kit_fixture.h"
#include "features/control/editor/output_items.h"
#include "features/control/editor/output_panel.h"
#include "scenario_editor_world.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/virtual_list.h"

using namespace talemo;
using namespace talemo::control;

namespace {

const contracts::ControlCatalog& shellCatalog() {
    static const contracts::ControlCatalog c =
        contracts::ControlCatalog::fromAnswer(Json::parse(R"({"nodes": {"nodes": [
      {"type": "shell_run", "title": "Run a command", "group": "machine", "icon": "terminal-window", "run": true,
       "inputs": [{"name": "exec", "type": "exec"}, {"name": "machine", "type": "string"}],
       "outputs": [{"name": "exec", "type": "exec"}, {"name": "output", "title": "Output", "type": "string"},
                   {"name": "code", "title": "Exit code", "type": "number"}, {"name": "error", "type": "string"},
                   {"name": "data", "type": "any"}, {"name": "none", "type": "any"}]},
      {"type": "log", "title": "Log", "group": "flow", "inputs": [{"name": "exec", "type": "exec"}]},
      {"type": "branch", "title": "Branch", "group": "flow", "inputs": [{"name": "exec", "type": "exec"}]}]}})"));
    return c;
}

ScenarioGraph shellGraph() {
    ScenarioGraph g;
    g.nodes.push_back(
        GraphNode{.id = "s1", .type = "shell_run", .values = Json{{"machine", " This computer "}}});
    g.nodes.push_back(GraphNode{.id = "s2", .type = "shell_run"});
    g.nodes.push_back(GraphNode{.id = "l1", .type = "log"});
    g.nodes.push_back(GraphNode{.id = "b1", .type = "branch"});
    return g;
}

contracts::ControlTraceLine line(const char* node, const QString& text, const char* level = nullptr,
                                 int ms = 0) {
    contracts::ControlTraceLine l;
    l.at = QStringLiteral("2026-12-31T10:00:00.%1Z").arg(ms, 3, 10, QLatin1Char('0'));
    l.text = text;
    if (node) l.node = QString::fromLatin1(node);
    if (level) l.level = QString::fromLatin1(level);
    return l;
}

// The pieces as a short text: "F" for a flow line, "B<node>:<lines>" for a block, "!" when failed, "x"
// exited.
QString shape(const std::vector<OutputPiece>& pieces) {
    QStringList out;
    for (const auto& p : pieces) {
        if (std::holds_alternative<OutputFlowPiece>(p)) {
            out << QStringLiteral("F");
            continue;
        }
        const auto& b = std::get<OutputBlockPiece>(p);
        out << QStringLiteral("B%1:%2%3%4")
                   .arg(b.node.id)
                   .arg(b.lines.size())
                   .arg(b.failed ? "!" : "")
                   .arg(b.exited ? "x" : "");
    }
    return out.join(u' ');
}

TEST(OutputPieces, CutsTheTraceIntoFlowLinesAndMachineBlocks) {
    const auto g = shellGraph();
    const QString ask = QStringLiteral("Run a command ls");
    struct Case {
        const char* name;
        std::vector<contracts::ControlTraceLine> lines;
        const char* shape;
    } cases[] = {
        {"empty", {}, ""},
        {"no machine nodes", {line("l1", "Log"), line(nullptr, "done", "ok")}, "F F"},
        {"request to exit is one block",
         {line("s1", ask), line("s1", "a"), line("s1", "Shell · exit code 0"), line(nullptr, "done", "ok")},
         "Bs1:3x F"},
        {"two requests in a row", {line("s1", ask), line("s1", ask)}, "Bs1:1 Bs1:1"},
        {"another node splits", {line("s1", ask), line("l1", "Log"), line("s1", "b")}, "Bs1:1 F Bs1:1"},
        {"two machine nodes", {line("s1", ask), line("s2", "x")}, "Bs1:1 Bs2:1"},
        {"after the exit line a new block",
         {line("s1", "Shell · exit code 1"), line("s1", "more")},
         "Bs1:1x Bs1:1"},
        {"end and head lines of a machine node are flow lines",
         {line("s1", "done", "ok"), line("s1", "▶ Nightly"), line("s1", "Сбой: x", "error")},
         "F F F"},
        {"a failure line marks the block before it",
         {line("s1", ask), line("s1", "a"), line(nullptr, "Сбой: exit code 2", "error")},
         "Bs1:2! F"},
        {"a plain error line does not", {line("s1", ask), line(nullptr, "boom", "error")}, "Bs1:1 F"},
        {"an unknown node is a flow line", {line("zz", ask)}, "F"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shape(outputPieces(c.lines, g, shellCatalog())), QString::fromLatin1(c.shape)) << c.name;

    // Block times: the line before it and the first line after it.
    const auto pieces = outputPieces(
        {line("l1", "Log", nullptr, 1), line("s1", ask, nullptr, 2), line("l1", "Log", nullptr, 9)}, g,
        shellCatalog());
    const auto& b = std::get<OutputBlockPiece>(pieces[1]);
    EXPECT_EQ(b.startAt, pieces.size() ? std::optional(line(nullptr, "", nullptr, 1).at) : std::nullopt);
    EXPECT_EQ(b.endAt, line(nullptr, "", nullptr, 9).at);
    EXPECT_FALSE(std::get<OutputBlockPiece>(outputPieces({line("s1", ask)}, g, shellCatalog())[0]).startAt);
}

TEST(OutputPieces, AsksMachine) {
    const auto* node = shellCatalog().node("shell_run");
    ASSERT_TRUE(node);
    EXPECT_TRUE(asksMachine(line("s1", "Run a command ls"), *node));
    EXPECT_FALSE(asksMachine(line("s1", "Run a command · Failed: x"), *node));
    EXPECT_FALSE(asksMachine(line("s1", "Run a command ls", "print"), *node));
    EXPECT_FALSE(asksMachine(line("s1", "Run a command"), *node));
    EXPECT_FALSE(asksMachine(line("s1", "ls"), *node));
}

BlockBody bodyOf(std::vector<contracts::ControlTraceLine> lines,
                 std::optional<NodeRunShown> ran = std::nullopt,
                 std::optional<QString> endAt = std::nullopt) {
    const auto g = shellGraph();
    OutputBlockPiece piece;
    piece.node = g.nodes[0];
    piece.catalogNode = *shellCatalog().node("shell_run");
    piece.lines = std::move(lines);
    piece.endAt = endAt;
    return blockBody(piece, ran, QStringLiteral("empty"));
}

TEST(OutputPieces, BlockBodyInTraceMode) {
    const BlockBody b =
        bodyOf({line("s1", "Run a command ls -la", nullptr, 100), line("s1", "one\ntwo  \n"),
                line("s1", "stderr: bad"), line("s1", "Run a command · Failed: gone", "error"),
                line("s1", "Shell · exit code 2 ", nullptr, 334)});
    EXPECT_EQ(b.subtitle, "This computer · ls -la");
    EXPECT_TRUE(b.failed);
    EXPECT_EQ(b.ms, 234);
    ASSERT_EQ(b.pairs.size(), 1u);
    EXPECT_EQ(b.pairs[0], std::make_pair(QStringLiteral("Exit Code"), QStringLiteral("2")));
    const std::vector<BlockText> texts{{false, "one"}, {false, "two"}, {true, "bad"}, {true, "gone"}};
    EXPECT_EQ(b.texts, texts);
    EXPECT_EQ(blockCopyText(b), "Exit Code: 2\none\ntwo\nbad\ngone");

    // Only the request line: no body, and the time runs to the next line of the trace.
    const BlockBody alone = bodyOf({line("s1", "Run a command ls", nullptr, 100)}, std::nullopt,
                                   line(nullptr, "", nullptr, 350).at);
    EXPECT_TRUE(alone.empty());
    EXPECT_EQ(alone.ms, 250);
    EXPECT_EQ(blockSeconds(i18n::Translator(nullptr, QStringLiteral("ru")), 1234), "1,23");
    EXPECT_EQ(blockSeconds(i18n::Translator(nullptr, QStringLiteral("ru")), 50), "0,05");
    EXPECT_EQ(blockSeconds(i18n::Translator(nullptr, QStringLiteral("en")), 1234), "1.23");
}

TEST(OutputPieces, BlockBodyInValuesMode) {
    NodeRunShown ran{"s1", 1234,
                     QHash<QString, Json>{{"output", std::string(81, 'a')},
                                          {"code", 3.0},
                                          {"error", "e1\ne2"},
                                          {"data", Json{{"k", 1}}},
                                          {"none", nullptr},
                                          {"exec", "x"}}};
    const BlockBody b = bodyOf({line("s1", "Run a command ls")}, ran);
    EXPECT_EQ(b.ms, 1234);
    const std::vector<std::pair<QString, QString>> pairs{
        {"Exit code", "3"}, {"data", R"({"k":1})"}, {"none", "empty"}};
    EXPECT_EQ(b.pairs, pairs);
    const std::vector<BlockText> texts{{false, QString(81, u'a')}, {true, "e1"}, {true, "e2"}};
    EXPECT_EQ(b.texts, texts);

    ran.outputs = QHash<QString, Json>{{"output", std::string(80, 'a')}, {"error", ""}};
    const BlockBody short80 = bodyOf({line("s1", "Run a command ls")}, ran);
    ASSERT_EQ(short80.pairs.size(), 1u);
    EXPECT_EQ(short80.pairs[0].first, "Output");
    EXPECT_TRUE(short80.texts.empty());
    // A failed block stays in trace mode whatever the values.
    EXPECT_TRUE(bodyOf({line("s1", "Run a command ls"), line("s1", "x", "error")}, ran).pairs.empty());
}

TEST(OutputPieces, IssuesClockAndCopyTexts) {
    const auto issue = [](const char* text, const char* severity) {
        contracts::ControlValidationIssue i;
        i.text = QString::fromLatin1(text);
        i.severity = QString::fromLatin1(severity);
        return i;
    };
    const std::vector<contracts::ControlValidationIssue> issues{issue("w1", "warning"), issue("e1", "error"),
                                                                issue("i1", "info"), issue("e2", "error")};
    QStringList order;
    for (const auto& i : sortedIssues(issues)) order << i.text;
    EXPECT_EQ(order, (QStringList{"e1", "e2", "w1", "i1"}));
    EXPECT_EQ(issueCounts(issues), std::make_pair(2, 2));

    const QTimeZone moscow("Europe/Moscow");
    EXPECT_EQ(traceClock("2026-12-31T10:00:05.007Z", moscow), "13:00:05.007");
    EXPECT_EQ(traceClock("2026-12-31T10:00:05Z", moscow), "13:00:05.000");
    EXPECT_EQ(traceClock("soon", moscow), "");
    EXPECT_EQ(outputCopyText(1, {}, issues, moscow), "e1\ne2\nw1\ni1");
    contracts::ControlTraceLine bad;
    bad.at = "soon";
    bad.text = "late";
    EXPECT_EQ(outputCopyText(0, {line(nullptr, "a", nullptr, 7), bad}, issues, moscow),
              "13:00:00.007  a\n  late");
}

class OutputPanelTest : public test::KitTest {
protected:
    void SetUp() override {
        test::KitTest::SetUp();
        panel = new OutputPanel(window.get());
        panel->setGeometry(0, 0, 900, 320);
        panel->show();
        graph = shellGraph();
    }
    OutputPanelInputs base() {
        OutputPanelInputs in;
        in.tab = tab;
        in.onTab = [this](int i) { tabs << i; };
        in.onGoTo = [this](const QString& id) { went << id; };
        in.onFold = [this] { ++folds; };
        in.onCopied = [this] { ++copies; };
        in.graph = &graph;
        in.catalog = &shellCatalog();
        return in;
    }
    void show(OutputPanelInputs in) {
        panel->set(control::test_world::englishTranslator(), std::move(in));
        settle();
    }
    void press(QWidget* w, QPoint at) {
        QTest::mouseClick(w, Qt::LeftButton, {}, at);
        settle();
    }
    void tapKey(const QString& key) {
        auto* w = find(key);
        ASSERT_TRUE(w && w->isVisible()) << key.toStdString();
        press(w, w->rect().center());
    }
    // A named piece of a painted feed row: its rectangle in the list's viewport.
    std::optional<QRect> partRect(const QString& key) {
        ui::VirtualList* list = panel->feed()->list();
        for (const QString& k : list->visibleKeys())
            if (ui::ListItem* item = list->visibleItem(k))
                for (const auto& part : item->parts())
                    if (part.key == key) return part.rect.translated(list->itemRect(k).topLeft());
        return std::nullopt;
    }
    void tapPart(const QString& key) {
        const auto r = partRect(key);
        ASSERT_TRUE(r) << key.toStdString();
        press(panel->feed()->list()->viewport(), r->center());
    }
    OutputPanel* panel = nullptr;
    ScenarioGraph graph;
    int tab = 0;
    QList<int> tabs;
    QStringList went;
    int folds = 0, copies = 0;
};

TEST_F(OutputPanelTest, HeadTabsPillsSummaryCopyAndFold) {
    auto in = base();
    show(in);
    // No issues: no pills; no run history: no Runs tab; no lines: the notice and a disabled copy.
    EXPECT_FALSE(find("control-editor-check-errors")->isVisible());
    EXPECT_FALSE(find("control-editor-check-warnings")->isVisible());
    EXPECT_FALSE(find("control-editor-runs")->isVisible());
    EXPECT_TRUE(find("control-editor-output-none")->isVisible());
    EXPECT_FALSE(find("control-editor-bottom-copy")->isEnabled());
    EXPECT_FALSE(find("control-editor-ran")->isVisible());

    contracts::ControlValidationIssue e, w;
    e.text = "broken";
    w.text = "odd";
    w.severity = "anything";
    in = base();
    in.issues = {w, e, w};
    in.summary = OutputRunLine{false, "10:00 · Anna · failed · 1,2 s", QStringLiteral("player: Mira")};
    in.lines = std::make_shared<const std::vector<contracts::ControlTraceLine>>(
        std::vector{line("l1", "Log text", nullptr, 5)});
    in.runs = OutputRuns{};
    show(in);
    EXPECT_EQ(find<ui::TextBox>("control-editor-ran-text")->text(), "10:00 · Anna · failed · 1,2 s");
    EXPECT_TRUE(find("control-editor-ran")->toolTip().contains("player: Mira"));
    {
        // The summary stands right in the free space, before the copy button; its icon and line are
        // centred in the 40 px band.
        QWidget* head = find("control-editor-ran")->parentWidget();
        const auto box = [&](QWidget* w) { return QRect(w->mapTo(head, QPoint(0, 0)), w->size()); };
        const QRect text = box(find("control-editor-ran-text"));
        const QRect copy = box(find("control-editor-bottom-copy"));
        const QRect runs = box(find("control-editor-runs"));
        QWidget* icon = find("control-editor-ran-icon");
        ASSERT_TRUE(icon);
        EXPECT_GE(copy.left() - text.right(), 1);
        EXPECT_LE(copy.left() - text.right(), 16);
        EXPECT_GT(box(icon).left() - runs.right(), 40);
        EXPECT_LE(std::abs(text.center().y() - 20), 1);
        EXPECT_LE(std::abs(box(icon).center().y() - 20), 1);
        EXPECT_LT(box(icon).right(), text.left());
    }
    EXPECT_TRUE(find("control-editor-check-errors")->isVisible());
    EXPECT_TRUE(find("control-editor-runs")->isVisible());
    tapKey("control-editor-runs");
    tapKey("control-editor-check");
    EXPECT_EQ(tabs, (QList<int>{2, 1}));
    tapKey("control-editor-bottom-copy");
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              traceClock(line(nullptr, "", nullptr, 5).at) + "  Log text");
    EXPECT_EQ(copies, 1);
    tapKey("control-editor-bottom-fold");
    EXPECT_EQ(folds, 1);
    EXPECT_EQ(static_cast<ui::ChromeButton*>(find("control-editor-bottom-fold"))->tooltipText(),
              "Fold the panel");

    // The summary shows on the Output tab only; folded, the body is gone.
    in.tab = 1;
    in.folded = true;
    show(in);
    EXPECT_FALSE(find("control-editor-ran")->isVisible());
    EXPECT_FALSE(find("control-editor-check-lines")->isVisible());
    EXPECT_EQ(static_cast<ui::ChromeButton*>(find("control-editor-bottom-fold"))->tooltipText(),
              "Unfold the panel");
}

TEST_F(OutputPanelTest, CheckListInsertsValuesAndGoesToNodes) {
    contracts::ControlValidationIssue brace, gone, plain;
    brace.rule = "brace_literal";
    brace.severity = "warning";
    brace.text = "\"{player}\" is typed as text";
    brace.node = "l1";
    brace.pin = "text";
    gone.text = "missing node";
    gone.node = "nope";
    plain.text = "first error";
    QList<std::pair<QString, QString>> inserted;
    QStringList issued;
    auto in = base();
    in.tab = 1;
    in.issues = {brace, gone, plain};
    in.onInsertValue = [&](const QString& n, const QString& p) { inserted.append({n, p}); };
    in.onIssue = [&](const contracts::ControlValidationIssue& i) { issued << i.text; };
    show(in);
    // Errors first, each group in the order received.
    EXPECT_EQ(find("control-editor-issue:0")->findChild<ui::TextBox*>("control-editor-issue-text")->text(),
              "missing node");
    EXPECT_EQ(find("control-editor-issue:2")->findChild<ui::TextBox*>("control-editor-issue-text")->text(),
              brace.text);
    // Node numbers only for nodes in the graph: "l1" is the third.
    EXPECT_FALSE(find("control-editor-issue:0")->findChild<ui::TextBox*>("control-editor-issue-node"));
    EXPECT_EQ(find("control-editor-issue:2")->findChild<ui::TextBox*>("control-editor-issue-node")->text(),
              "node 3");
    tapKey("control-editor-issue-insert:l1:text");
    EXPECT_EQ(inserted, (QList<std::pair<QString, QString>>{{"l1", "text"}}));
    tapKey("control-editor-issue:0");
    EXPECT_EQ(issued, QStringList{"missing node"});

    // Read-only: no insert button.
    in.onInsertValue = {};
    show(in);
    EXPECT_FALSE(find("control-editor-issue-insert:l1:text"));
    in.issues = {};
    show(in);
    EXPECT_TRUE(find("control-editor-no-issues")->isVisible());
    EXPECT_FALSE(find("control-editor-bottom-copy")->isEnabled());
}

TEST_F(OutputPanelTest, RunsListPendingFailedAndFailedNodes) {
    auto in = base();
    in.tab = 2;
    in.runs = OutputRuns{};
    show(in);
    EXPECT_TRUE(find("control-editor-runs-pending")->isVisible());
    in.runs = OutputRuns{.pending = false, .failed = true};
    show(in);
    EXPECT_TRUE(find("control-editor-runs-failed")->isVisible());
    in.runs = OutputRuns{.pending = false};
    show(in);
    EXPECT_TRUE(find("control-editor-no-runs")->isVisible());
    contracts::ControlRunSummary done, failed;
    done.runId = "r1";
    done.status = "done";
    done.actor.name = "Anna";
    done.startedAt = "soon";
    failed.runId = "r2";
    failed.status = "failed";
    failed.actor.name = "schedule";
    failed.startedAt = "later";
    failed.error = "exit code 2";
    failed.failedNode = "s1";
    in.runs = OutputRuns{.pending = false, .list = {failed, done}};
    show(in);
    EXPECT_EQ(
        find("control-editor-output-line:s1")->findChild<ui::TextBox*>("control-editor-run-text")->text(),
        "later · schedule · exit code 2");
    tapKey("control-editor-output-line:s1");
    tapKey("control-editor-run:r1");  // inert
    EXPECT_EQ(went, QStringList{"s1"});
    // Without run history the Runs tab shows the check list.
    in.runs.reset();
    show(in);
    EXPECT_TRUE(find("control-editor-check-lines")->isVisible());
}

TEST_F(OutputPanelTest, FeedBlocksGoCopyAndShowWhole) {
    std::vector<contracts::ControlTraceLine> lines{line(nullptr, "▶ Nightly backup", nullptr, 1),
                                                   line("s1", "Run a command ls", nullptr, 2)};
    for (int i = 0; i < 13; ++i) lines.push_back(line("s1", QStringLiteral("file%1").arg(i), nullptr, 3 + i));
    lines.push_back(line("s1", "Shell · exit code 0", nullptr, 20));
    lines.push_back(line("b1", "Branch true", nullptr, 21));
    window->resize(1000, 900);
    panel->setGeometry(0, 0, 900, 700);
    auto in = base();
    in.lines = std::make_shared<const std::vector<contracts::ControlTraceLine>>(lines);
    show(in);
    ASSERT_TRUE(partRect("control-editor-block:s1"));
    ASSERT_TRUE(partRect("control-editor-block-whole:s1"));
    EXPECT_TRUE(partRect("control-editor-block-pair:s1:Exit Code"));
    ui::VirtualList* list = panel->feed()->list();
    const auto textOf = [&](const QString& key) {
        for (const QString& k : list->visibleKeys())
            for (const auto& part : list->visibleItem(k)->parts())
                if (part.key == key) return part.text;
        return QString();
    };
    tapPart("control-editor-output-line:s1");
    tapPart("control-editor-output-line:b1");
    EXPECT_EQ(went, (QStringList{"s1", "b1"}));

    // The copy button shows while the pointer is over the block; it copies every line.
    const auto box = partRect("control-editor-block:s1");
    QTest::mouseMove(list->viewport(), box->center());
    list->viewport()->repaint();
    settle();
    ASSERT_TRUE(partRect("control-editor-block-copy:s1"));
    tapPart("control-editor-block-copy:s1");
    EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("Exit Code: 0\nfile0\n"));
    EXPECT_EQ(copies, 1);

    // The tail: 12 of the 13 lines, then all of them.
    EXPECT_FALSE(textOf("control-editor-block-text:s1").contains("file0"));
    EXPECT_TRUE(textOf("control-editor-block-text:s1").contains("file12"));
    EXPECT_EQ(textOf("control-editor-block-whole:s1"), "Show all 13 lines");
    tapPart("control-editor-block-whole:s1");
    EXPECT_TRUE(panel->feed()->whole(1));
    EXPECT_TRUE(textOf("control-editor-block-text:s1").contains("file0"));
    EXPECT_EQ(textOf("control-editor-block-whole:s1"), "Show less");

    // Another list of lines: every block back to its tail.
    in.lines = std::make_shared<const std::vector<contracts::ControlTraceLine>>(lines);
    show(in);
    EXPECT_FALSE(panel->feed()->whole(1));
}

}  // namespace
