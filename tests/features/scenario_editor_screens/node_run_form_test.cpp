// The form of a node's test run in a window: it previews the server's values once when it opens and then
// once 350 ms after the last keystroke (none without a computed input), drops an older preview that
// answers after a newer one, refuses a boolean it cannot read, and gives the texts by input key.
#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QLineEdit>
#include <QTest>
#include <set>

#include "../../shared/widgets/kit_fixture.h"
#include "core/state/spawn.h"
#include "features/control/control_grounds.h"
#include "features/control/scenario_editor/node_run_form.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

using namespace std::chrono_literals;
using namespace talemo;
using namespace talemo::control;

namespace {

RunInput computed() {
    return RunInput{.name = "command",
                    .title = "command",
                    .type = "string",
                    .origin = RunSource::computed,
                    .fromNode = "n2",
                    .fromPin = "result",
                    .label = "Format"};
}
RunInput fromEvent(const char* type = "string") {
    return RunInput{.name = "0",
                    .title = "{0}",
                    .type = type,
                    .origin = RunSource::event,
                    .fromNode = "n1",
                    .fromPin = "player",
                    .label = "On Button · player",
                    .value = Json("Mira"),
                    .forNode = "Format"};
}

class NodeRunFormTest : public test::KitTest {
protected:
    struct Asked {
        KnownValues known;
    };
    // The form over the window; the preview answers with the command it would send, the one given for
    // the request's number when there is one, slowly for the numbers in `slow`.
    void open(std::vector<RunInput> inputs, bool effect = false) {
        NodeRunFormAsk ask;
        ask.catalogNode.type = QStringLiteral("rcon_command");
        ask.catalogNode.effect = effect;
        ask.title = QStringLiteral("RCON command");
        ask.inputs = std::move(inputs);
        if (effect) ask.warning = QStringLiteral("This runs on the game server");
        auto asked = asked_;
        auto slow = slow_;
        ask.preview = [asked,
                       slow](KnownValues known) -> QCoro::Task<std::optional<contracts::ControlNodeInputs>> {
            return answer(asked, slow, std::move(known));
        };
        state::spawn(
            [](QWidget* at, state::Clock* clock, NodeRunFormAsk a,
               std::shared_ptr<std::optional<std::optional<QHash<QString, QString>>>> out) -> QCoro::Task<> {
                auto shown = showNodeRunForm(at, i18n::Translator(), clock, std::move(a));
                *out = co_await std::move(shown);
            }(window.get(), &clock, std::move(ask), result),
            "test.nodeRunForm");
        settle();
    }
    static QCoro::Task<std::optional<contracts::ControlNodeInputs>> answer(
        std::shared_ptr<std::vector<Asked>> asked, std::shared_ptr<std::set<int>> slow, KnownValues known) {
        asked->push_back({known});
        const int n = static_cast<int>(asked->size());
        const QString player = shownValue(known.value("n1").value("player"), {});
        if (slow->contains(n)) co_await QCoro::sleepFor(120ms);
        contracts::ControlNodeInputs got;
        got.values = json::Object(Json{{"command", ("kick " + player).toStdString()}});
        co_return got;
    }
    QLineEdit* field() const {
        return find<QLineEdit>(QStringLiteral("control-node-run-input:n1") + QChar(0) +
                               QStringLiteral("player"));
    }
    QString valueText() const {
        auto* box = find<ui::TextBox>(QStringLiteral("control-node-run-value:command"));
        return box ? box->text() : QString();
    }
    void typeKey(const QString& text) {
        QTest::keyClicks(field(), text);
        settle();
    }
    void advance(std::chrono::milliseconds by) {
        clock.advance(by);
        settle();
    }

    std::shared_ptr<std::vector<Asked>> asked_ = std::make_shared<std::vector<Asked>>();
    std::shared_ptr<std::set<int>> slow_ = std::make_shared<std::set<int>>();
    std::shared_ptr<std::optional<std::optional<QHash<QString, QString>>>> result =
        std::make_shared<std::optional<std::optional<QHash<QString, QString>>>>();
};

}  // namespace

TEST_F(NodeRunFormTest, PreviewsOnceAfterTheLastKeystrokeAndDropAnOlderAnswer) {
    open({computed(), fromEvent()}, true);
    ASSERT_TRUE(field());
    EXPECT_EQ(field()->text(), QStringLiteral("Mira"));
    EXPECT_TRUE(find<QWidget>(QStringLiteral("control-node-run-warning")));
    // The real-action warning and the asked input's note are in the scheme's warning ink, the other note not.
    auto* warning = find<ui::TextBox>(QStringLiteral("control-node-run-warning-text"));
    ASSERT_TRUE(warning);
    const QColor amber = QColor::fromRgba(ControlGrounds::of(ui::tokensOf(warning).steps()).warning());
    EXPECT_EQ(warning->style().color, amber);
    int amberNotes = 0;
    for (auto* w : warning->window()->findChildren<QWidget*>())
        if (auto* note = dynamic_cast<ui::TextBox*>(w);
            note && note->parentWidget()->objectName().startsWith(QStringLiteral("control-node-run-from:")))
            amberNotes += note->style().color == amber ? 1 : 0;
    EXPECT_EQ(amberNotes, 1);
    // One preview as the form opens.
    ASSERT_EQ(asked_->size(), 1u);
    EXPECT_EQ(valueText(), QStringLiteral("kick Mira"));
    // Keystrokes 100 ms apart: one request 350 ms after the last, with the typed player.
    field()->clear();
    settle();
    for (const QString& k : {QStringLiteral("B"), QStringLiteral("o"), QStringLiteral("b")}) {
        typeKey(k);
        advance(100ms);
    }
    EXPECT_EQ(asked_->size(), 1u);
    advance(250ms);
    ASSERT_EQ(asked_->size(), 2u);
    EXPECT_EQ(asked_->back().known.value("n1").value("player"), Json("Bob"));
    EXPECT_EQ(valueText(), QStringLiteral("kick Bob"));
    // A slow answer to an older text arrives after the newer one: the newer stays.
    slow_->insert(3);
    typeKey(QStringLiteral("o"));
    advance(350ms);
    typeKey(QStringLiteral("x"));
    advance(350ms);
    ASSERT_EQ(asked_->size(), 4u);
    EXPECT_EQ(valueText(), QStringLiteral("kick Bobox"));
    QTest::qWait(200);
    settle();
    EXPECT_EQ(valueText(), QStringLiteral("kick Bobox"));
    // Enter runs with the texts by key.
    QTest::keyClick(field(), Qt::Key_Return);
    settle();
    ASSERT_TRUE(result->has_value());
    ASSERT_TRUE(result->value().has_value());
    EXPECT_EQ(result->value()->value(fromEvent().key()), QStringLiteral("Bobox"));
}

TEST_F(NodeRunFormTest, WithoutComputedInputsNothingIsPreviewedAndAnUnreadableBooleanKeepsTheFormOpen) {
    open({fromEvent("boolean")});
    ASSERT_TRUE(field());
    field()->clear();
    typeKey(QStringLiteral("maybe"));
    advance(400ms);
    EXPECT_TRUE(asked_->empty());
    QTest::keyClick(field(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(result->has_value());  // still open, saying why
    ASSERT_TRUE(field());
    field()->setText(QStringLiteral("да"));  // the key simulator types ASCII only
    settle();
    QTest::keyClick(field(), Qt::Key_Return);
    settle();
    ASSERT_TRUE(result->has_value() && result->value().has_value());
    EXPECT_EQ(result->value()->value(fromEvent().key()), QStringLiteral("да"));
}

TEST_F(NodeRunFormTest, CancelGivesNone) {
    open({fromEvent()});
    auto* cancel = find<QWidget>(QStringLiteral("control-node-run-cancel"));
    ASSERT_TRUE(cancel);
    QTest::mouseClick(cancel, Qt::LeftButton, {}, cancel->rect().center());
    settle();
    ASSERT_TRUE(result->has_value());
    EXPECT_FALSE(result->value().has_value());
}
