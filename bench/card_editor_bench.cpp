// The card editor: one keystroke's rebuild of an editor with 12 fields and an answer tree of 400 rows, the
// tree's rows built from a sample, toField and ready of 12 drafts, how many previews a burst of typing
// sends, one keystroke in the field panel (the panel and the editor built again), one keystroke in the parse
// dialog's pattern on a 4,000-character answer, and the pattern written from 12 marks. Figures only:
// nothing here asserts a time. Run from a Release build: build/rel/bench/card_editor_bench.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>

#include "card_test_world.h"
#include "core/i18n/i18n_providers.h"
#include "core/state/application.h"
#include "core/state/microtask.h"
#include "fake_gateway.h"
#include "features/control/cards/card_editor_model.h"
#include "features/control/cards/card_parse_dialog_model.h"
#include "features/control/cards/editor/card_editor_view.h"
#include "features/control/cards/editor/card_field_panel.h"
#include "features/control/cards/editor/card_parse_dialog.h"
#include "manual_clock.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"

namespace {

using namespace talemo;
using namespace talemo::control;
using namespace std::chrono_literals;

// 40 members, each a list of 12 maps: 40 list rows, each open with 10 items and "…" = 480 rows (cut at 400).
Json bigSample() {
    Json doc = Json::object();
    for (int k = 0; k < 40; ++k) {
        Json list = Json::array();
        for (int i = 0; i < 12; ++i)
            list.push_back({{"name", QStringLiteral("p%1").arg(i).toStdString()}, {"score", i}});
        doc[QStringLiteral("list%1").arg(k).toStdString()] = list;
    }
    return doc;
}

contracts::ControlPayload pressLine() {
    return contracts::ControlPayload::fromJson(Json::parse(
        R"({"channelId":"k1","serverId":"s1","level":"edit","connections":[{"kind":"rcon"}],"access":[]})"));
}

struct World {
    test::ManualClock clock;
    std::shared_ptr<test::FakeGateway> fake = std::make_shared<test::FakeGateway>(clock);
    std::unique_ptr<state::ProviderContainer> container;
    World() {
        fake->setConnected(true);
        fake->reply("control:scenario:list", Json{{"scenarios", Json::array()}}, {.times = 0});
        fake->reply("control:card:preview", Json{{"values", Json::object()}}, {.times = 0});
        container = test::cardsContainer(fake, &clock, test::serverWithControls({"k1"}));
    }
    void settle() {
        for (int i = 0; i < 4; ++i) {
            QCoreApplication::processEvents();
            state::drainMicrotasks();
        }
    }
};

void fillTwelve(CardEditorModel& m) {
    for (int i = 0; i < 12; ++i)
        m.addField(QStringLiteral("Field %1").arg(i), QStringLiteral("list%1").arg(i), nullptr);
}

void BM_EditorKeystrokeRebuild12Fields400Rows(benchmark::State& state) {
    World w;
    ui::setKitClock(&w.clock);
    ui::setReducedMotion(true);
    QWidget window;
    window.resize(1500, 1000);
    ui::installEnv(&window).setContainer(w.container.get());
    window.show();
    const Json sample = bigSample();
    auto* editor = new ControlCardEditor(
        &window, "k1", pressLine(), CardEditTarget{.sample = QString::fromStdString(sample.dump())}, [] {},
        &window);
    editor->setGeometry(0, 0, 1480, 980);
    editor->show();
    w.settle();
    fillTwelve(editor->model());
    w.settle();
    int n = 0;
    for (auto _ : state) {
        editor->model().fields[0]->label->setText(QStringLiteral("Label %1").arg(++n));
        editor->model().edited(true);
        QCoreApplication::processEvents();
    }
    state.counters["tree_rows"] = static_cast<double>(editor->model().treeRows().size());
    delete editor;
    ui::setKitClock(nullptr);
}
BENCHMARK(BM_EditorKeystrokeRebuild12Fields400Rows)->Unit(benchmark::kMillisecond);

void BM_EditorTreeRows400(benchmark::State& state) {
    World w;
    CardEditorModel m(*w.container, "k1", pressLine(), {});
    m.takeSample(CardEditorModel::sampleOf(QString::fromStdString(bigSample().dump()), 0));
    std::size_t rows = 0;
    for (auto _ : state) {
        auto r = m.treeRows();
        rows = r.size();
        benchmark::DoNotOptimize(r);
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_EditorTreeRows400)->Unit(benchmark::kMillisecond);

void BM_EditorToFieldAndReady12(benchmark::State& state) {
    World w;
    CardEditorModel m(*w.container, "k1", pressLine(), {});
    fillTwelve(m);
    for (auto _ : state) {
        bool all = true;
        for (const auto& d : m.fields) {
            auto f = d->toField();
            benchmark::DoNotOptimize(f);
            all = all && d->ready();
        }
        benchmark::DoNotOptimize(all);
    }
}
BENCHMARK(BM_EditorToFieldAndReady12)->Unit(benchmark::kMicrosecond);

// Twenty keystrokes 80 ms apart, then the wait: the previews sent.
void BM_EditorTypingBurstPreviews(benchmark::State& state) {
    World w;
    CardEditorModel m(*w.container, "k1", pressLine(), {});
    m.takeSample(CardEditorModel::sampleOf(QStringLiteral(R"({"map":"de_press"})"), 0));
    m.addField(QStringLiteral("Map"), QStringLiteral("map"));
    w.clock.advance(300ms);
    w.settle();
    double sent = 0;
    for (auto _ : state) {
        const std::size_t before = w.fake->payloads("control:card:preview").size();
        for (int i = 0; i < 20; ++i) {
            m.fields[0]->label->setText(QStringLiteral("Map %1").arg(i));
            m.edited(true);
            w.clock.advance(80ms);
            w.settle();
        }
        w.clock.advance(300ms);
        w.settle();
        sent = static_cast<double>(w.fake->payloads("control:card:preview").size() - before);
    }
    state.counters["previews_per_burst"] = sent;
}
BENCHMARK(BM_EditorTypingBurstPreviews)->Unit(benchmark::kMillisecond)->Iterations(20);

// A shown window with the kit's environment on the world's container, on the world's clock.
std::unique_ptr<QWidget> benchWindow(World& w) {
    ui::setKitClock(&w.clock);
    ui::setReducedMotion(true);
    auto window = std::make_unique<QWidget>();
    window->resize(1500, 1000);
    ui::installEnv(window.get()).setContainer(w.container.get());
    window->show();
    return window;
}

// One key as the keyboard gives it to the focused field.
void typeKey(QWidget* field, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(field, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(field, &release);
}

// A keystroke in the open field panel's label: the panel and the editor are built again.
void BM_FieldPanelKeystrokeRebuild(benchmark::State& state) {
    World w;
    auto window = benchWindow(w);
    auto* editor = new ControlCardEditor(
        window.get(), "k1", pressLine(), CardEditTarget{.sample = QString::fromStdString(bigSample().dump())},
        [] {}, window.get());
    editor->setGeometry(0, 0, 1480, 980);
    editor->show();
    w.settle();
    fillTwelve(editor->model());
    w.settle();
    auto panel =
        showCardFieldPanel(editor, w.container.get(), &editor->model(), editor->model().fields[0].get());
    w.settle();
    QWidget* box = window->findChild<QWidget*>(QStringLiteral("card-editor-panel-label"));
    QLineEdit* line = box ? box->findChild<QLineEdit*>() : nullptr;
    if (!line) {
        state.SkipWithError("the field panel did not open");
        return;
    }
    line->setFocus();
    int n = 0;
    for (auto _ : state) {
        if (++n % 2)
            typeKey(line, Qt::Key_A, QStringLiteral("a"));
        else
            typeKey(line, Qt::Key_Backspace, {});
        QCoreApplication::processEvents();
    }
    window.reset();
    w.settle();
    ui::setKitClock(nullptr);
}
BENCHMARK(BM_FieldPanelKeystrokeRebuild)->Unit(benchmark::kMillisecond);

// A text answer of 4,000 characters: lines like the game server's players answer.
QString longAnswer() {
    QString text;
    for (int i = 0; text.size() < kParseMarkLimit - 60; ++i)
        text += QStringLiteral("Players: %1/20. Map: forest (day %2.5)\r\n").arg(i % 20).arg(i);
    return text;
}

// A keystroke in the parse dialog's pattern on a 4,000-character answer: the pattern is tried on the
// answer and the dialog shows the values again.
void BM_ParseDialogKeystroke4000(benchmark::State& state) {
    World w;
    auto window = benchWindow(w);
    w.settle();
    const QString answer = longAnswer();
    auto dialog = showCardParseDialog(window.get(), w.container->read(i18n::translatorProvider), answer,
                                      std::nullopt, QStringLiteral("#tl players"), false);
    w.settle();
    auto* regex = window->findChild<QPlainTextEdit*>(QStringLiteral("card-parse-regex"));
    if (!regex) {
        state.SkipWithError("the parse dialog did not open");
        return;
    }
    regex->setPlainText(QStringLiteral("^Players: (\\d+)/(\\d+)"));
    w.settle();
    regex->moveCursor(QTextCursor::End);
    int n = 0;
    for (auto _ : state) {
        if (++n % 2)
            typeKey(regex->viewport(), Qt::Key_Period, QStringLiteral("."));
        else
            typeKey(regex->viewport(), Qt::Key_Backspace, {});
        QCoreApplication::processEvents();
    }
    state.counters["answer_chars"] = static_cast<double>(answer.size());
    window.reset();
    w.settle();
    ui::setKitClock(nullptr);
}
BENCHMARK(BM_ParseDialogKeystroke4000)->Unit(benchmark::kMillisecond);

// The pattern written from 12 marks over a players answer.
void BM_ParseBuildPattern12Marks(benchmark::State& state) {
    QString text;
    std::vector<CardParseMark> marks;
    for (int i = 0; i < 12; ++i) {
        text += QStringLiteral("value %1 (x): ").arg(i);
        const qsizetype start = text.size();
        text += QString::number(100 + i);
        marks.push_back({start, text.size(), QStringLiteral("number")});
        text += QStringLiteral(". ");
    }
    std::reverse(marks.begin(), marks.end());  // in any order
    for (auto _ : state) {
        QString pattern = cardBuildPattern(text, marks);
        benchmark::DoNotOptimize(pattern);
    }
}
BENCHMARK(BM_ParseBuildPattern12Marks)->Unit(benchmark::kMicrosecond);

}  // namespace
