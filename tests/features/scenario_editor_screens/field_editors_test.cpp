// The small editors of the properties panel in a window: the section head, the list of items, the field of
// an input pin and the field of a text or number property, pressed with the mouse where a user would.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "../../shared/widgets/kit_fixture.h"
#include "features/control/editor/editor_choosers.h"
#include "features/control/editor/editor_chrome_views.h"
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
    press("control-editor-pin-field:command");
    ASSERT_TRUE(visible("control-node-insert:n2:command"));
    QTest::keyClicks(find("control-editor-pin-field:command"), " -la");
    EXPECT_EQ(typed, (QStringList{"ls ", "ls -", "ls -l", "ls -la"}));
    // While focused the stored value does not overwrite what is typed.
    field->follow(QStringLiteral("ls"));
    EXPECT_EQ(find<QLineEdit>("control-editor-pin-field:command")->text(), "ls -la");
    press("control-node-insert:n2:command");
    EXPECT_EQ(inserts, 1);
    // Without the focus it follows.
    find("control-editor-pin-field:command")->clearFocus();
    settle();
    field->follow(QStringLiteral("pwd"));
    EXPECT_EQ(find<QLineEdit>("control-editor-pin-field:command")->text(), "pwd");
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
    EXPECT_EQ(find<QLineEdit>("control-editor-pin-field:text")->text(), "kept");
    EXPECT_FALSE(find("control-node-insert:n1:text"));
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
