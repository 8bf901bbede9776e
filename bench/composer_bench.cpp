// The composer's field under typing: one keystroke (a letter typed and taken back) in the middle of a
// 4 KB text with markdown and mention labels, through the field's key handling, the label matches and the
// styling of the changed block; and styleComposerText alone over the whole text. Run from a Release build:
// build/rel/bench/composer_bench (offscreen platform unless one is set).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>

#include "features/composer/composer_field.h"
#include "features/composer/composer_styling.h"
#include "features/composer/mention_draft.h"
#include "shared/widgets/kit/text.h"

using namespace talemo;
using namespace talemo::composer;

namespace {

MentionDraft benchDraft() {
    MentionDraft d;
    d.registerUser("1", "Anna", false);
    d.registerUser("2", "Anna Lee", false);
    d.registerUser("3", "mods", true);
    d.registerChannel("4", "general");
    return d;
}

QString fourKilobytes() {
    const QString line = QStringLiteral(
        "Thanks @Anna for **the notes** in #general, see `make test` and https://x.y/docs#general ok\n");
    QString text;
    while (text.size() < 4096) text += line;
    return text.left(4096);
}

void BM_KeystrokeIn4KbText(benchmark::State& state) {
    const MentionDraft draft = benchDraft();
    ComposerField field;
    field.resize(700, 200);
    field.accentOf = [&draft](const QString& text) { return accentRanges(draft, text); };
    field.setValue(fourKilobytes(), 2048);
    QApplication::processEvents();
    QKeyEvent letter(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    for (auto _ : state) {
        QApplication::sendEvent(&field, &letter);
        QApplication::sendEvent(&field, &back);
    }
    state.SetItemsProcessed(state.iterations() * 2);
    state.counters["keystrokes"] =
        benchmark::Counter(static_cast<double>(state.iterations() * 2),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_KeystrokeIn4KbText)->Unit(benchmark::kMicrosecond);

void BM_StyleWhole4KbText(benchmark::State& state) {
    const MentionDraft draft = benchDraft();
    ComposerStyleInput in;
    in.text = fourKilobytes();
    for (auto _ : state) {
        in.highlight = accentRanges(draft, in.text);
        benchmark::DoNotOptimize(styleComposerText(in));
    }
}
BENCHMARK(BM_StyleWhole4KbText)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::loadAppFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
