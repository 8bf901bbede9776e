// The small editors of the properties panel in a window: the section head, the list of items, the field of
// an input pin and the field of a text or number property, pressed with the mouse where a user would.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QVBoxLayout>
#include <cmath>

#include "../../shared/widgets/kit_fixture.h"
#include "features/control/editor/editor_choosers.h"
#include "features/control/editor/editor_chrome_views.h"
#include "features/control/editor/lined_text.h"
#include "shared/widgets/choice_controls.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace talemo::control;

namespace {

class FieldEditors : public test::KitTest {
protected:
    void put(QWidget* w) {
        w->setParent(window.get());
        w->setGeometry(10, 10, 320, 300);
        w->show();
        settle();
    }
    void press(const QString& key) {
        auto* w = find(key);
        ASSERT_TRUE(w && w->isVisible()) << key.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
        settle();
    }
    bool visible(const QString& key) const {
        auto* w = find(key);
        return w && w->isVisible();
    }
};

TEST_F(FieldEditors, SectionHeadFoldsAndShowsAnAddButtonOnlyWithAnAction) {
    int toggled = 0, added = 0;
    SectionHeadOptions o;
    o.key = QStringLiteral("node:hints");
    o.title = QStringLiteral("Hints");
    o.count = QStringLiteral("2");
    o.onToggle = [&] { ++toggled; };
    auto* bare = editorSectionHead(o);
    o.key = QStringLiteral("inputs");
    o.onAdd = [&] { ++added; };
    o.addKey = QStringLiteral("control-editor-add:input");
    auto* withAdd = editorSectionHead(o);
    auto* column = new QWidget;
    auto* l = new QVBoxLayout(column);
    l->addWidget(bare);
    l->addWidget(withAdd);
    put(column);
    EXPECT_EQ(find<ui::TextBox>("control-editor-count:node:hints")->text(), "2");
    EXPECT_EQ(bare->findChildren<ui::ChromeButton*>().size(), 1);  // the fold button alone
    EXPECT_EQ(find("control-editor-fold:node:hints")->height(), 28);
    press("control-editor-fold:node:hints");
    EXPECT_EQ(toggled, 1);
    press("control-editor-add:input");
    EXPECT_EQ(added, 1);
    EXPECT_EQ(toggled, 1);
}

TEST_F(FieldEditors, ListEditorAddsTrimmedRefusesRepeatsAndRemovesByItsCloseButton) {
    QStringList stored{QStringLiteral("a")};
    std::vector<QStringList> writes;
    ListEditor::Options o;
    o.title = QStringLiteral("Cases");
    o.addKey = QStringLiteral("control-list-add");
    o.maxItems = 3;
    auto* list = new ListEditor(o, [&](const QStringList& items) {
        writes.push_back(items);
        stored = items;
    });
    put(list);
    list->set(stored, false);
    settle();
    auto* add = find<QLineEdit>("control-list-add");
    ASSERT_TRUE(add);
    struct Case {
        const char* typed;
        QStringList written;  // empty: nothing written
        const char* left;     // what stays in the field
    };
    const Case cases[] = {
        {"  b  ", {"a", "b"}, ""},
        {"   ", {}, "   "},
        {"a", {}, "a"},  // already there: refused, kept for the user
    };
    for (const Case& c : cases) {
        writes.clear();
        press("control-list-add");
        add->clear();
        QTest::keyClicks(add, QString::fromUtf8(c.typed));
        QTest::keyClick(add, Qt::Key_Return);
        settle();
        list->set(stored, false);
        if (c.written.isEmpty())
            EXPECT_TRUE(writes.empty()) << c.typed;
        else
            EXPECT_EQ(writes, std::vector<QStringList>{c.written}) << c.typed;
        EXPECT_EQ(add->text(), QString::fromUtf8(c.left)) << c.typed;
    }
    EXPECT_EQ(find<ui::ChromeButton>("control-list-chip:1")->height(), 30);
    // A third item fills the list: the add row goes.
    add->clear();
    QTest::keyClicks(add, "c");
    QTest::keyClick(add, Qt::Key_Return);
    list->set(stored, false);
    settle();
    EXPECT_EQ(stored, (QStringList{"a", "b", "c"}));
    EXPECT_FALSE(add->isVisible());
    press("control-list-remove:0");
    EXPECT_EQ(stored, (QStringList{"b", "c"}));
    list->set(stored, false);
    settle();
    EXPECT_TRUE(add->isVisible());
    // Read only: the items show without close buttons, and there is nothing to add with.
    list->set(stored, true);
    settle();
    EXPECT_TRUE(visible("control-list-chip:0"));
    EXPECT_FALSE(find("control-list-remove:0"));
    EXPECT_FALSE(add->isVisible());
}

TEST_F(FieldEditors, PinFieldShowsItsInsertButtonWhileFocusedAndSendsEachEdit) {
    QStringList typed;
    int inserts = 0;
    PinFieldInputs in;
    in.nodeId = QStringLiteral("n2");
    in.name = QStringLiteral("command");
    in.label = QStringLiteral("Command");
    in.type = QStringLiteral("string");
    in.required = true;
    in.requiredText = QStringLiteral("required");
    in.text = QStringLiteral("ls");
    in.hint = QStringLiteral("Runs in the folder");
    in.warning = QStringLiteral("Fill it in");
    in.onText = [&](const QString& t) { typed << t; };
    in.onInsert = [&] { ++inserts; };
    auto* field = new PinField(in);
    put(field);
    EXPECT_EQ(field->objectName(), "control-node-input:n2:command");
    EXPECT_TRUE(visible("control-node-input-hint:n2:command"));
    EXPECT_TRUE(visible("control-node-input-warning:n2:command"));
    EXPECT_FALSE(visible("control-node-insert:n2:command"));
    // Pressed where its text is (past the end of the line).
    auto* command = find<LinedText>("control-editor-pin-field:command");
    ASSERT_TRUE(command);
    QTest::mouseClick(command->viewport(), Qt::LeftButton, {}, command->viewport()->rect().center());
    settle();
    ASSERT_TRUE(visible("control-node-insert:n2:command"));
    QTest::keyClicks(find("control-editor-pin-field:command"), " -la");
    EXPECT_EQ(typed, (QStringList{"ls ", "ls -", "ls -l", "ls -la"}));
    // While focused the stored value does not overwrite what is typed.
    field->follow(QStringLiteral("ls"));
    EXPECT_EQ(find<LinedText>("control-editor-pin-field:command")->text(), "ls -la");
    press("control-node-insert:n2:command");
    EXPECT_EQ(inserts, 1);
    // Without the focus it follows.
    find("control-editor-pin-field:command")->clearFocus();
    settle();
    field->follow(QStringLiteral("pwd"));
    EXPECT_EQ(find<LinedText>("control-editor-pin-field:command")->text(), "pwd");
}

TEST_F(FieldEditors, ReadOnlyAndBooleanPins) {
    std::vector<bool> switched;
    QStringList typed;
    PinFieldInputs on;
    on.nodeId = QStringLiteral("n1");
    on.name = QStringLiteral("on");
    on.label = QStringLiteral("On");
    on.type = QStringLiteral("boolean");
    on.onSwitch = [&](bool v) { switched.push_back(v); };
    PinFieldInputs frozen;
    frozen.nodeId = QStringLiteral("n1");
    frozen.name = QStringLiteral("text");
    frozen.label = QStringLiteral("Text");
    frozen.type = QStringLiteral("string");
    frozen.text = QStringLiteral("kept");
    frozen.readOnly = true;
    frozen.onText = [&](const QString& t) { typed << t; };
    frozen.onInsert = [] {};
    auto* column = new QWidget;
    auto* l = new QVBoxLayout(column);
    l->addWidget(new PinField(on));
    l->addWidget(new PinField(frozen));
    put(column);
    press("control-editor-pin-switch:on");
    EXPECT_EQ(switched, std::vector<bool>{true});
    EXPECT_FALSE(find("control-editor-pin-field:on"));  // a switch, no text field
    press("control-editor-pin-field:text");
    QTest::keyClicks(find("control-editor-pin-field:text"), "x");
    EXPECT_TRUE(typed.isEmpty());
    EXPECT_EQ(find<LinedText>("control-editor-pin-field:text")->text(), "kept");
    EXPECT_FALSE(find("control-node-insert:n1:text"));
}

// Text pins take line breaks and grow by 20 pixels a line up to 8 lines, then scroll; other pins stay lines.
TEST_F(FieldEditors, TextPinsGrowToEightLinesAndOthersStayOnOne) {
    QStringList typed;
    const auto pin = [&](const char* name, const char* type) {
        PinFieldInputs in;
        in.nodeId = QStringLiteral("n1");
        in.name = QLatin1String(name);
        in.label = QLatin1String(name);
        in.type = QLatin1String(type);
        in.onText = [&](const QString& t) { typed << t; };
        return new PinField(in);
    };
    auto* column = new QWidget;
    auto* l = new QVBoxLayout(column);
    l->addWidget(pin("text", "string"));
    l->addWidget(pin("any", "any"));
    l->addWidget(pin("count", "number"));
    l->addStretch();
    column->setParent(window.get());
    column->setGeometry(10, 10, 320, 900);
    column->show();
    settle();
    EXPECT_TRUE(find<QLineEdit>("control-editor-pin-field:count"));
    EXPECT_TRUE(find<LinedText>("control-editor-pin-field:any"));
    auto* text = find<LinedText>("control-editor-pin-field:text");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->height(), 26);  // one line of 20 and 3 above and below
    press("control-editor-pin-field:text");
    QTest::keyClicks(text, "a");
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClicks(text, "b");
    settle();
    EXPECT_EQ(typed.last(), "a\nb");
    EXPECT_EQ(text->height(), 46);
    for (int i = 0; i < 10; ++i) {
        QTest::keyClick(text, Qt::Key_Return);
        QTest::keyClicks(text, "c");
    }
    settle();
    EXPECT_EQ(text->height(), 8 * 20 + 6);
    EXPECT_GT(text->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(typed.last().count(u'\n'), 11);
}

// The script box numbers its lines: the gutter is as wide as the line count written out (at least 14), a
// wrapped line's number stands over all its rows, and past 280 pixels the box scrolls.
TEST_F(FieldEditors, ScriptBoxNumbersItsLinesAndScrollsPast280) {
    QStringList changed;
    auto* box = new ScriptBox(QStringLiteral("control-node-prop:n1:script"), QStringLiteral("a"), false,
                              [&](const QString& t) { changed << t; });
    box->setParent(window.get());
    box->setGeometry(10, 10, 320, 400);
    box->show();
    settle();
    LinedText* field = box->field();
    const QFontMetricsF metrics(field->font());
    const auto wide = [&](const char* n) {
        return std::max(14, static_cast<int>(std::ceil(metrics.horizontalAdvance(QLatin1String(n)))));
    };
    struct Case {
        int lines;
        const char* count;
    } cases[] = {{1, "1"}, {9, "9"}, {10, "10"}, {120, "120"}};
    for (const Case& c : cases) {
        QStringList lines;
        for (int i = 0; i < c.lines; ++i) lines << QStringLiteral("x");
        box->follow(lines.join(u'\n'), false);
        settle();
        EXPECT_EQ(box->gutterWidth(), wide(c.count)) << c.lines;
        EXPECT_EQ(field->textLeft(), wide(c.count) + 12) << c.lines;
    }
    EXPECT_EQ(field->height(), ScriptBox::kMaxHeight);
    EXPECT_GT(field->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(changed.isEmpty());  // the stored text reports nothing

    // A line long enough to wrap twice takes three rows of 20 pixels.
    box->follow(QStringLiteral("w\nend"), false);
    settle();
    const int perRow = static_cast<int>(field->viewport()->width() / metrics.horizontalAdvance(u'w'));
    box->follow(QString(2 * perRow + perRow / 2, u'w') + QStringLiteral("\nend"), false);
    settle();
    EXPECT_EQ(field->rowsOf(0), 3);
    EXPECT_EQ(field->rowsOf(1), 1);
    EXPECT_EQ(field->height(), 4 * 20);
    EXPECT_EQ(
        field->document()->documentLayout()->blockBoundingRect(field->document()->findBlockByNumber(1)).top(),
        60);

    // Typing reports the whole text; the stored text does not overwrite it while focused.
    QTest::mouseClick(field->viewport(), Qt::LeftButton, {}, QPoint(5, 70));
    settle();
    ASSERT_TRUE(field->hasFocus());
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, "!");
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_TRUE(changed.last().endsWith(QStringLiteral("end!")));
    box->follow(QStringLiteral("other"), false);
    EXPECT_TRUE(field->text().endsWith(QStringLiteral("end!")));

    // Read-only: nothing typed reaches the graph.
    field->clearFocus();
    box->follow(QStringLiteral("kept"), true);
    changed.clear();
    QTest::keyClicks(field, "x");
    EXPECT_TRUE(changed.isEmpty());
    EXPECT_EQ(field->text(), "kept");
    // ... and a tap does not take the focus.
    QTest::mouseClick(field->viewport(), Qt::LeftButton, {}, QPoint(5, 10));
    settle();
    EXPECT_FALSE(field->hasFocus());
}

TEST_F(FieldEditors, NumericPropertyStandsOnOneRowWithItsUnit) {
    QStringList typed;
    auto* number = new TextPropField(QStringLiteral("control-node-prop:n1:timeout"),
                                     QStringLiteral("control-editor-prop-field:timeout"),
                                     QStringLiteral("Time-out"), QStringLiteral("10"), true, false, false,
                                     QStringLiteral("s"), [&](const QString& t) { typed << t; });
    put(number);
    auto* line = find<QLineEdit>("control-editor-prop-field:timeout");
    auto* unit = find<ui::TextBox>("control-prop-unit");
    ASSERT_TRUE(line && unit);
    EXPECT_EQ(unit->text(), "s");
    // The title and the field share a row; the field's frame is 116 wide (plus its focus ring).
    ui::TextBox* title = nullptr;
    for (auto* w : number->findChildren<QWidget*>())
        if (auto* box = dynamic_cast<ui::TextBox*>(w); box && box->text() == u"Time-out") title = box;
    ASSERT_TRUE(title);
    const QRect frame(line->parentWidget()->mapTo(number, QPoint(0, 0)), line->parentWidget()->size());
    const QRect said(title->mapTo(number, QPoint(0, 0)), title->size());
    EXPECT_NEAR(frame.center().y(), said.center().y(), 2);
    EXPECT_LT(said.right(), frame.left());
    EXPECT_EQ(line->parentWidget()->width(), 122);
    press("control-editor-prop-field:timeout");
    QTest::keyClicks(line, "0");
    EXPECT_EQ(typed, QStringList{"100"});
}

}  // namespace
