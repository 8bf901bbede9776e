// Emoji in message text: a message of 50 emoji (toned, joined and flag sequences among them) found and laid
// out with their pictures, against the same text laid out without pictures.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <memory>

#include "core/state/provider_container.h"
#include "features/expressions/emoji/emoji_catalog.h"
#include "features/expressions/emoji/emoji_spans.h"
#include "features/expressions/expression_pictures.h"
#include "shared/markdown_view/markdown_layout.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace {

using namespace talemo;

QString fiftyEmoji(int variant) {
    const QStringList pool = {QStringLiteral("\U0001F600"),
                              QStringLiteral("\U0001F44D\U0001F3FD"),
                              QStringLiteral("\u2764\uFE0F"),
                              QStringLiteral("\U0001F1FA\U0001F1E6"),
                              QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467"),
                              QStringLiteral("\U0001F525"),
                              QStringLiteral("1\uFE0F\u20E3"),
                              QStringLiteral("\U0001F389"),
                              QStringLiteral("\u2764\uFE0F\u200D\U0001F525"),
                              QStringLiteral("\U0001F929")};
    QString text = QString::number(variant) + ' ';
    for (int i = 0; i < 50; ++i) text += pool[(i + variant) % pool.size()];
    return text;
}

struct Pictures {
    Pictures() {
        container = std::make_unique<state::ProviderContainer>();
        expressions::installExpressionPictures({container.get(), state::AliveToken(alive)});
    }
    std::shared_ptr<const bool> alive = std::make_shared<const bool>(true);
    std::unique_ptr<state::ProviderContainer> container;
};

void BM_FiftyEmojiLaidOut(benchmark::State& state) {
    static Pictures pictures;
    const ui::Tokens tokens = ui::Tokens::dark();
    int variant = 0;
    for (auto _ : state) {
        markdown::MarkdownLayout layout(fiftyEmoji(variant++), markdown::MarkdownStyle::messageRow());
        benchmark::DoNotOptimize(layout.layout(520, tokens));
    }
}
BENCHMARK(BM_FiftyEmojiLaidOut)->Unit(benchmark::kMicrosecond);

void BM_FiftyEmojiAsPlainText(benchmark::State& state) {
    const ui::Tokens tokens = ui::Tokens::dark();
    auto style = markdown::MarkdownStyle::messageRow();
    style.inlinePictures = markdown::InlinePictureFinder();
    int variant = 0;
    for (auto _ : state) {
        markdown::MarkdownLayout layout(fiftyEmoji(variant++), style);
        benchmark::DoNotOptimize(layout.layout(520, tokens));
    }
}
BENCHMARK(BM_FiftyEmojiAsPlainText)->Unit(benchmark::kMicrosecond);

// The hostile 100 KB line of the markdown benchmark, with the emoji pictures installed as in the program.
void BM_HostileSingleLineWithPictures(benchmark::State& state) {
    static Pictures pictures;
    const ui::Tokens tokens = ui::Tokens::dark();
    QString text;
    while (text.size() < 100 * 1024) text += QStringLiteral("__a [b](c ``d *e _f <g ~~h 1# ");
    int variant = 0;
    for (auto _ : state) {
        markdown::MarkdownLayout layout(text + QString::number(variant++),
                                        markdown::MarkdownStyle::messageRow());
        benchmark::DoNotOptimize(layout.layout(520, tokens));
    }
}
BENCHMARK(BM_HostileSingleLineWithPictures)->Unit(benchmark::kMillisecond);

// The matcher alone.
void BM_FiftyEmojiSpans(benchmark::State& state) {
    const auto catalog = expressions::EmojiCatalog::loadFile(expressions::emojiAssetFolder() +
                                                             QStringLiteral("/emoji/catalog.json"));
    int variant = 0;
    for (auto _ : state) benchmark::DoNotOptimize(expressions::twemojiSpans(fiftyEmoji(variant++), *catalog));
}
BENCHMARK(BM_FiftyEmojiSpans)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ui::loadAppFonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
