// The message dialect: parsing and laying out a typical message, a hostile one, a screenful of a long
// history, and the code highlighter's throughput.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <memory>
#include <vector>

#include "features/messages/markdown/code_highlight.h"
#include "features/messages/markdown/markdown_flatten.h"
#include "features/messages/markdown/message_markdown_parse.h"
#include "features/messages/markdown_view/markdown_layout.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace {

using namespace talemo;

// About 500 characters with mentions, emphasis, a link and a code block.
QString typicalMessage(int variant) {
    return QStringLiteral(
               "Hi <@12> and <@&7>, the **build %1** is green again. I moved the _flaky_ test into <#9> and "
               "wrote down why in [the notes](https://a.example/notes). Please check `retry()` before "
               "merging:\n\n```js\nconst total = items.reduce((a, b) => a + b.price, 0); // sum\nif (total > "
               "100) notify(user, \"over budget\");\n```\nThanks! Ping me if the numbers look off, I will be "
               "around until six and again tomorrow morning.")
        .arg(variant);
}

markdown::MarkdownNames names() {
    markdown::MarkdownNames n;
    n.userNames.insert(QStringLiteral("12"), QStringLiteral("Ann"));
    n.roles.insert(QStringLiteral("7"), {QStringLiteral("mods"), QStringLiteral("#E5484D")});
    n.channels.insert(QStringLiteral("9"), QStringLiteral("general"));
    return n;
}

// Parse (uncached: each text is new) and lay out one typical message.
void BM_ParseAndLayoutTypical(benchmark::State& state) {
    const ui::Tokens tokens = ui::Tokens::dark();
    int variant = 0;
    for (auto _ : state) {
        markdown::MarkdownLayout layout(typicalMessage(variant++), markdown::MarkdownStyle::messageRow(),
                                        names());
        benchmark::DoNotOptimize(layout.layout(520, tokens));
    }
}
BENCHMARK(BM_ParseAndLayoutTypical)->Unit(benchmark::kMicrosecond);

// 10,000 messages of which one screen (25) is laid out, as the list does lazily.
void BM_TenThousandLazily(benchmark::State& state) {
    const ui::Tokens tokens = ui::Tokens::dark();
    std::vector<std::unique_ptr<markdown::MarkdownLayout>> items;
    items.reserve(10000);
    for (int i = 0; i < 10000; ++i)
        items.push_back(std::make_unique<markdown::MarkdownLayout>(
            typicalMessage(i), markdown::MarkdownStyle::messageRow(), names()));
    int first = 0;
    for (auto _ : state) {
        for (int i = 0; i < 25; ++i)
            benchmark::DoNotOptimize(items[(first + i) % items.size()]->layout(520, tokens));
        first += 25;
    }
}
BENCHMARK(BM_TenThousandLazily)->Unit(benchmark::kMillisecond);

// 100 KB on one line made to hurt naive matchers: underscore pairs, brackets and backticks.
void BM_HostileSingleLine(benchmark::State& state) {
    const ui::Tokens tokens = ui::Tokens::dark();
    QString text;
    while (text.size() < 100 * 1024) text += QStringLiteral("__a [b](c ``d *e _f <g ~~h ");
    int variant = 0;
    for (auto _ : state) {
        // A new text each time: the parse is measured too, not taken from the cache.
        markdown::MarkdownLayout layout(text + QString::number(variant++),
                                        markdown::MarkdownStyle::messageRow());
        benchmark::DoNotOptimize(layout.layout(520, tokens));
    }
}
BENCHMARK(BM_HostileSingleLine)->Unit(benchmark::kMillisecond);

void BM_HostileParseOnly(benchmark::State& state) {
    QString text;
    while (text.size() < 100 * 1024) text += QStringLiteral("__a [b](c ``d *e _f <g ~~h ");
    for (auto _ : state) benchmark::DoNotOptimize(markdown::parseMessageMarkdownFresh(text));
}
BENCHMARK(BM_HostileParseOnly)->Unit(benchmark::kMillisecond);

// A link followed by 32,000 ")": each one is trimmed off the link in turn (the budget is 20 ms a parse).
void BM_HostileAutolinkParens(benchmark::State& state) {
    const QString text = QStringLiteral("see www.example.com/a") + QString(32000, QLatin1Char(')'));
    for (auto _ : state) benchmark::DoNotOptimize(markdown::parseMessageMarkdownFresh(text));
}
BENCHMARK(BM_HostileAutolinkParens)->Unit(benchmark::kMillisecond);

// 10,000 levels of nesting, parsed and laid out: quotes on one line, list items on one line, and list items
// each indented one level deeper on lines of their own. Past the nesting bound the rest is plain text.
QString deeplyNested(int kind) {
    QString text;
    switch (kind) {
        case 0:
            text = QString(10000, QLatin1Char('>')) + QStringLiteral(" deep");
            break;
        case 1:
            text = QStringLiteral("- ").repeated(10000) + QStringLiteral("deep");
            break;
        default:
            // The indentation grows with the depth, so the text is quadratic in it: 320 levels fill 100 KB.
            for (int i = 0; i < 320; ++i)
                text += QString(2 * i, QLatin1Char(' ')) + QStringLiteral("- item\n");
    }
    return text;
}

void BM_DeeplyNested(benchmark::State& state) {
    const ui::Tokens tokens = ui::Tokens::dark();
    const QString text = deeplyNested(int(state.range(0)));
    int variant = 0;
    for (auto _ : state) {
        markdown::MarkdownLayout layout(text + QString::number(variant++),
                                        markdown::MarkdownStyle::messageRow());
        benchmark::DoNotOptimize(layout.layout(520, tokens));
    }
}
BENCHMARK(BM_DeeplyNested)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The table of hostile inputs, each through parse, layout and flatten (the list preview's and the reply
// quote's form): 100 KB runs of one marker, a link followed by 32,000 ")", 10,000 nested quotes and lists.
// Each should stay within 20 ms.
QString hostileInput(int kind) {
    switch (kind) {
        case 0:
            return QString(100 * 1024, QLatin1Char('_'));
        case 1:
            return QString(100 * 1024, QLatin1Char('*'));
        case 2:
            return QString(100 * 1024, QLatin1Char('`'));
        case 3:
            return QString(100 * 1024, QLatin1Char('['));
        case 4:
            return QString(100 * 1024, QLatin1Char('('));
        case 5:
            return QStringLiteral("see https://a.example/x") + QString(32000, QLatin1Char(')'));
        case 6:
            return QStringLiteral("www.a.example/(") + QString(32000, QLatin1Char(')'));
        case 7:
            return deeplyNested(0);
        default:
            return deeplyNested(1);
    }
}

void BM_HostileTable(benchmark::State& state) {
    const ui::Tokens tokens = ui::Tokens::dark();
    const QString text = hostileInput(int(state.range(0)));
    int variant = 0;
    for (auto _ : state) {
        // A new text each time (the parse is measured, not the cache); the mark goes first, so that the
        // input still ends as it is written.
        const QString fresh = QString::number(variant++) + QLatin1Char(' ') + text;
        markdown::MarkdownLayout layout(fresh, markdown::MarkdownStyle::messageRow());
        benchmark::DoNotOptimize(layout.layout(520, tokens));
        benchmark::DoNotOptimize(markdown::flattenMarkdown(fresh));
    }
}
BENCHMARK(BM_HostileTable)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

void BM_Highlight(benchmark::State& state) {
    QString code;
    while (code.size() < 256 * 1024)
        code +=
            QStringLiteral("function add(a, b) { return a + b * 2.5; } // the sum\nconst s = \"text\";\n");
    const std::optional<QString> js = QStringLiteral("js");
    for (auto _ : state) benchmark::DoNotOptimize(markdown::highlightCode(code, js));
    state.SetBytesProcessed(int64_t(state.iterations()) * code.size() * 2);
}
BENCHMARK(BM_Highlight)->Unit(benchmark::kMicrosecond);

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
