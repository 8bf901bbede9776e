// The left panel on hand-made graphs: a value just added opens its form with the whole name selected, a
// refused name shows its error and commits nothing, read-only sections only show, event rows say what
// starts them, and a row pressed and moved hands over to the drag.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "../../shared/widgets/kit_fixture.h"
#include "features/control/scenario_editor/left_panel.h"
#include "scenario_editor_world.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace talemo::control;

namespace {

i18n::Translator panelTranslator() {
    return control::test_world::englishTranslator();
}

const contracts::ControlCatalog& panelCatalog() {
    static const auto c = contracts::ControlCatalog::fromAnswer(Json::parse(R"({"nodes": {
      "groups": [{"id": "events", "title": "Events"}],
      "nodes": [
        {"type": "on_button", "title": "On Button", "group": "events", "event": "on_button",
         "outputs": [{"name": "exec", "type": "exec"}]},
        {"type": "on_ws_message", "title": "On message", "group": "events", "event": "on_ws_message",
         "outputs": [{"name": "exec", "type": "exec"}]},
        {"type": "log", "title": "Log", "group": "events", "inputs": [{"name": "exec", "type": "exec"}]}]}})"));
    return c;
}

class LeftPanelTest : public test::KitTest {
protected:
    void SetUp() override {
        test::KitTest::SetUp();
        graph = ScenarioGraph::fromJson(Json::parse(R"({"format_version": 1, "name": "t",
          "inputs": [{"name": "target", "type": "channel", "default": "c1"}, {"name": "count", "type": "number", "default": 0}],
          "outputs": [], "variables": [{"name": "note", "type": "string", "default": ""}],
          "nodes": [{"id": "n1", "type": "on_button", "x": 0, "y": 0},
                    {"id": "n2", "type": "on_ws_message", "x": 0, "y": 0, "props": {"filter": ""}},
                    {"id": "n3", "type": "log", "x": 0, "y": 0}], "wires": []})"));
        host = new QWidget(window.get());
        new QVBoxLayout(host);
        host->resize(300, 680);
        host->show();
    }
    LeftPanelInputs inputs() {
        LeftPanelInputs in;
        in.tr = panelTranslator();
        in.graph = &graph;
        in.catalog = &panelCatalog();
        in.readOnly = readOnly;
        in.channelNames = {{"c1", "general"}};
        in.selectedValue = selected;
        in.freshValue = fresh;
        in.update = [this](const QString& kind, const QString& name, const GraphValue& v, int) {
            commits.push_back({kind, name, v});
            return v.name != u"count";  // another value holds it
        };
        in.selectValue = [this](std::optional<QString> key) { selected = key; };
        in.selectNode = [this](const QString& id) { picked = id; };
        in.menu = [this](const QString& kind, const QString& name, QPoint) { menus << kind + u':' + name; };
        in.drag = [this](QWidget*, QPoint, const QString& kind, const QString& name) {
            dragged = kind + u':' + name;
        };
        return in;
    }
    void build() {
        while (QLayoutItem* item = host->layout()->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (QWidget* w : leftPanelRows(inputs())) host->layout()->addWidget(w);
        settle();
    }
    void tapKey(const QString& key) {
        auto* w = find(key);
        ASSERT_TRUE(w && w->isVisible()) << key.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }

    ScenarioGraph graph;
    QWidget* host = nullptr;
    bool readOnly = false;
    std::optional<QString> selected, fresh;
    struct Commit {
        QString kind, name;
        GraphValue value;
    };
    std::vector<Commit> commits;
    QString picked, dragged;
    QStringList menus;
};

TEST_F(LeftPanelTest, AFreshValueOpensWithItsWholeNameSelectedAndARefusedNameShowsItsError) {
    selected = fresh = QStringLiteral("variable:note");
    build();
    auto* name = find<QLineEdit>("control-value-name");
    ASSERT_TRUE(find("control-value-inline-state:variable:note"));
    ASSERT_TRUE(name);
    // (The focus itself is the journey's: a test window here need not be the active one.)
    EXPECT_EQ(name->selectedText(), "note");
    QTest::keyClicks(name, "count");
    QTest::keyClick(name, Qt::Key_Return);
    settle();
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].value.name, "count");
    auto* error = find<ui::TextBox>("control-value-error");
    ASSERT_TRUE(error && error->isVisible());
    EXPECT_EQ(error->text(), panelTranslator().t("control.editor.badName"));
    EXPECT_EQ(name->text(), "count");  // the typed text stays
    // ... and stays with its error when the focus goes and the rows follow the graph.
    name->clearFocus();
    followLeftPanel(host, inputs());
    settle();
    EXPECT_EQ(name->text(), "count");
    EXPECT_TRUE(error->isVisible());
    name->selectAll();
    QTest::keyClicks(name, "9lives");  // not a name at all: refused before any commit
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(commits.size(), 1u);
    // 41 letters are taken in by the field and refused by the name rule, with its error.
    name->selectAll();
    QTest::keyClicks(name, "note");  // the current name: the error goes
    QTest::keyClick(name, Qt::Key_Return);
    settle();
    EXPECT_FALSE(find("control-value-error") && find("control-value-error")->isVisible());
    name->selectAll();
    QTest::keyClicks(name, QString(41, u'a'));
    EXPECT_EQ(name->text().size(), 41);
    QTest::keyClick(name, Qt::Key_Return);
    settle();
    EXPECT_EQ(commits.size(), 1u);
    ASSERT_TRUE(find<ui::TextBox>("control-value-error"));
    EXPECT_EQ(find<ui::TextBox>("control-value-error")->text(),
              panelTranslator().t("control.editor.badName"));
}

TEST_F(LeftPanelTest, AnArraysElementsAndAnInputsChoicesAreEditedOneByOne) {
    graph.variables.push_back(
        GraphValue{QStringLiteral("list"), QStringLiteral("array"), Json::parse(R"(["a", 2.0, {"k": 1}])")});
    graph.inputs.push_back(GraphValue{QStringLiteral("mode"), QStringLiteral("string")});
    selected = QStringLiteral("variable:list");
    build();
    EXPECT_FALSE(find("control-value-default"));
    QStringList shown;
    for (int i = 0; i < 3; ++i)
        for (QWidget* w : find(QStringLiteral("control-list-chip:%1").arg(i))->findChildren<QWidget*>())
            if (auto* box = dynamic_cast<ui::TextBox*>(w)) shown << box->text();
    EXPECT_EQ(shown, (QStringList{"a", "2", R"({"k":1})"}));
    tapKey("control-list-remove:0");
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(*commits[0].value.defaultValue, Json::parse(R"(["2", "{\"k\":1}"])"));
    auto* add = find<QLineEdit>("control-value-element-add");
    ASSERT_TRUE(add);
    tapKey("control-value-element-add");
    QTest::keyClicks(add, "a");  // repeats are allowed among elements
    QTest::keyClick(add, Qt::Key_Return);
    ASSERT_EQ(commits.size(), 2u);
    EXPECT_EQ(*commits[1].value.defaultValue, Json::parse(R"(["a", "2", "{\"k\":1}", "a"])"));

    commits.clear();
    selected = QStringLiteral("input:mode");
    build();
    auto* choice = find<QLineEdit>("control-value-choice-add");
    ASSERT_TRUE(choice);
    tapKey("control-value-choice-add");
    QTest::keyClicks(choice, " fast ");
    QTest::keyClick(choice, Qt::Key_Return);
    ASSERT_EQ(commits.size(), 1u);
    EXPECT_EQ(commits[0].value.choices, QStringList{"fast"});
}

TEST_F(LeftPanelTest, RowsShowStartsTypesAndEvents) {
    build();
    EXPECT_EQ(find<ui::TextBox>("control-value-starts:input:target")->text(), "= # general");
    EXPECT_EQ(find<ui::TextBox>("control-value-starts:input:count")->text(), "= 0");
    EXPECT_FALSE(find<ui::TextBox>("control-value-starts:variable:note")->isVisible());
    EXPECT_EQ(find<ui::TextBox>("control-editor-count:runs")->text(), "2");
    EXPECT_TRUE(find("control-editor-add-row:output"));
    EXPECT_FALSE(find("control-editor-add-row:input"));  // a section with values has none
    tapKey("control-editor-run-of:n2");
    EXPECT_EQ(picked, "n2");
    EXPECT_EQ(eventWords(panelTranslator(), *graph.node("n2")),
              panelTranslator().t("control.editor.event.everyMessage"));
    tapKey("control-editor-input:count");
    EXPECT_EQ(selected, QString("input:count"));
}

TEST_F(LeftPanelTest, ReadOnlyOnlyShows) {
    readOnly = true;
    selected = QStringLiteral("input:count");
    build();
    EXPECT_FALSE(find("control-value-inline-state:input:count"));
    EXPECT_FALSE(find("control-editor-add:input"));
    EXPECT_FALSE(find("control-editor-add-row:output"));
    EXPECT_TRUE(find("control-editor-run-of:n1"));
    tapKey("control-editor-input:target");
    EXPECT_EQ(selected, QString("input:count"));
}

TEST_F(LeftPanelTest, APressedRowMovedHandsOverToTheDragButOutputsNever) {
    graph.outputs = {GraphValue{.name = "answer"}};
    build();
    auto* row = find("control-editor-variable:note");
    ASSERT_TRUE(row);
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(20, 10));
    QMouseEvent move(QEvent::MouseMove, QPointF(40, 12), row->mapToGlobal(QPointF(40, 12)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(row, &move);
    EXPECT_EQ(dragged, "variable:note");
    dragged.clear();
    auto* out = find("control-editor-output:answer");
    ASSERT_TRUE(out);
    QTest::mousePress(out, Qt::LeftButton, {}, QPoint(20, 10));
    QMouseEvent move2(QEvent::MouseMove, QPointF(40, 12), out->mapToGlobal(QPointF(40, 12)), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(out, &move2);
    QTest::mouseRelease(out, Qt::LeftButton, {}, QPoint(40, 12));
    EXPECT_TRUE(dragged.isEmpty());
}

// A secondary press on a row opens its menu, not the form; read-only rows have none.
TEST_F(LeftPanelTest, ASecondaryPressOpensTheRowMenuUnlessReadOnly) {
    build();
    auto* row = find("control-editor-variable:note");
    ASSERT_TRUE(row);
    QTest::mouseClick(row, Qt::RightButton, {}, row->rect().center());
    settle();
    EXPECT_EQ(menus, QStringList{"variable:note"});
    EXPECT_FALSE(selected);
    readOnly = true;
    build();
    row = find("control-editor-variable:note");
    QTest::mouseClick(row, Qt::RightButton, {}, row->rect().center());
    settle();
    EXPECT_EQ(menus.size(), 1);
}

// The pill that flies with a dragged value: 28 high, its type dot and its name.
TEST_F(LeftPanelTest, TheDragPillNamesTheValue) {
    std::unique_ptr<QWidget> pill(valueDragPill(GraphValue{.name = "folder", .type = "number"}));
    pill->setParent(window.get());
    pill->show();
    settle();
    EXPECT_EQ(pill->objectName(), "control-value-drag");
    EXPECT_EQ(pill->height(), 28);
    QStringList texts;
    for (QWidget* w : pill->findChildren<QWidget*>())
        if (auto* t = dynamic_cast<ui::TextBox*>(w)) texts << t->text();
    EXPECT_EQ(texts, QStringList{"folder"});
    EXPECT_GE(pill->width(), 10 + 8 + 8 + 10);
}

}  // namespace
