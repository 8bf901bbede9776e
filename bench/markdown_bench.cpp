// The message dialect: parsing and laying out a typical message, a hostile one, a screenful of a long
// history, the code highlighter's throughput, and the parse of two corpora beside cmark-gfm's parse of the
// same texts (a parser per message, with its autolink and strikethrough extensions): the demo world's
// message texts (bench/markdown_demo_texts.js, through node) and 10,000 generated mixed messages
// (bench/markdown_mixed_corpus.json, written by bench/make_markdown_corpus.py). BM_CorpusRatio prints the
// ratio of the two parses' times for each corpus.

#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#if TALEMO_BENCH_CMARK_GFM
#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>
#endif

#include "shared/markdown/code_highlight.h"
#include "shared/markdown/markdown_flatten.h"
#include "shared/markdown/message_markdown_parse.h"
#include "shared/markdown_view/markdown_layout.h"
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

// A streamed answer of 20 KB grows by a few characters: the append and the layout that follows it. Every
// 64 appends the answer starts again from its 20 KB (untimed), so the paragraph being written stays short
// as in a real answer, whatever the number of iterations.
void BM_StreamAppendTo20K(benchmark::State& state) {
    const ui::Tokens tokens = ui::Tokens::dark();
    QString answer;
    for (int i = 0; answer.size() < 20 * 1024; ++i)
        answer += QStringLiteral(
                      "## Step %1\n\nThe keeper climbs the **stairs** and lights the `lamp`, then "
                      "writes in the log.\n\n- one\n- two\n\n")
                      .arg(i);
    const auto fresh = [&] {
        auto layout = std::make_unique<markdown::MarkdownLayout>(QString(), markdown::MarkdownStyle{});
        layout->append(answer);
        layout->layout(720, tokens);
        return layout;
    };
    auto layout = fresh();
    const QString chunks[] = {QStringLiteral("a"), QStringLiteral("bc "), QStringLiteral("word "),
                              QStringLiteral("tails.")};
    int n = 0;
    for (auto _ : state) {
        if (n % 64 == 63) {
            state.PauseTiming();
            layout = fresh();
            state.ResumeTiming();
        }
        layout->append(chunks[n++ % 4]);
        benchmark::DoNotOptimize(layout->layout(720, tokens));
    }
}
BENCHMARK(BM_StreamAppendTo20K)->Unit(benchmark::kMicrosecond);

// The parse alone of the same 20 KB answer (what each append costs before any layout).
void BM_StreamParseOnly20K(benchmark::State& state) {
    QString answer;
    for (int i = 0; answer.size() < 20 * 1024; ++i)
        answer += QStringLiteral(
                      "## Step %1\n\nThe keeper climbs the **stairs** and lights the `lamp`, then "
                      "writes in the log.\n\n- one\n- two\n\n")
                      .arg(i);
    for (auto _ : state) benchmark::DoNotOptimize(markdown::parseMessageMarkdownFresh(answer));
}
BENCHMARK(BM_StreamParseOnly20K)->Unit(benchmark::kMicrosecond);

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

// ---- the corpora beside cmark-gfm

struct Corpus {
    std::vector<QString> texts;
    std::vector<QByteArray> utf8;  // the same texts as cmark-gfm reads them
    qint64 bytes = 0;
};

Corpus corpusOf(const QByteArray& json) {
    Corpus corpus;
    for (const QJsonValue& value : QJsonDocument::fromJson(json).array()) {
        corpus.texts.push_back(value.toString());
        corpus.utf8.push_back(corpus.texts.back().toUtf8());
        corpus.bytes += corpus.utf8.back().size();
    }
    return corpus;
}

// 0: the demo world's texts; 1: the generated mixed corpus.
const Corpus& corpus(int which) {
    static const Corpus demo = [] {
        QProcess node;
        node.start(QStringLiteral("node"),
                   {QStringLiteral(TALEMO_SOURCE_DIR "/bench/markdown_demo_texts.js")});
        node.waitForFinished(60000);
        return corpusOf(node.readAllStandardOutput());
    }();
    static const Corpus mixed = [] {
        QFile file(QStringLiteral(TALEMO_SOURCE_DIR "/bench/markdown_mixed_corpus.json"));
        file.open(QIODevice::ReadOnly);
        return corpusOf(file.readAll());
    }();
    return which == 0 ? demo : mixed;
}
const char* corpusName(int which) {
    return which == 0 ? "demo world" : "mixed 10,000";
}

// One parse of every text of the corpus, fresh (no cache).
void parseCorpusOnce(const Corpus& c) {
    for (const QString& text : c.texts) benchmark::DoNotOptimize(markdown::parseMessageMarkdownFresh(text));
}

#if TALEMO_BENCH_CMARK_GFM
void cmarkCorpusOnce(const Corpus& c) {
    static cmark_syntax_extension* autolink = [] {
        cmark_gfm_core_extensions_ensure_registered();
        return cmark_find_syntax_extension("autolink");
    }();
    static cmark_syntax_extension* strike = cmark_find_syntax_extension("strikethrough");
    for (const QByteArray& text : c.utf8) {
        cmark_parser* parser = cmark_parser_new(CMARK_OPT_DEFAULT);
        if (autolink) cmark_parser_attach_syntax_extension(parser, autolink);
        if (strike) cmark_parser_attach_syntax_extension(parser, strike);
        cmark_parser_feed(parser, text.constData(), static_cast<size_t>(text.size()));
        cmark_node* document = cmark_parser_finish(parser);
        benchmark::DoNotOptimize(document);
        cmark_node_free(document);
        cmark_parser_free(parser);
    }
}
#endif

// Every text of the corpus `state.range(0)` through `parseOnce`, with the corpus's bytes and messages.
void runCorpus(benchmark::State& state, void (*parseOnce)(const Corpus&)) {
    const Corpus& c = corpus(int(state.range(0)));
    if (c.texts.empty()) {
        state.SkipWithError("the corpus could not be read");
        return;
    }
    for (auto _ : state) parseOnce(c);
    state.SetLabel(corpusName(int(state.range(0))));
    state.SetBytesProcessed(int64_t(state.iterations()) * c.bytes);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(c.texts.size()));
}

void BM_CorpusParse(benchmark::State& state) {
    runCorpus(state, parseCorpusOnce);
}
BENCHMARK(BM_CorpusParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

#if TALEMO_BENCH_CMARK_GFM
void BM_CorpusCmarkGfm(benchmark::State& state) {
    runCorpus(state, cmarkCorpusOnce);
}
BENCHMARK(BM_CorpusCmarkGfm)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The two parses taken in turn, the best of several rounds each (the machine's load falls on both), and
// the ratio of the dialect's parse to cmark-gfm's as the counter "vs_cmark".
void BM_CorpusRatio(benchmark::State& state) {
    const Corpus& c = corpus(int(state.range(0)));
    if (c.texts.empty()) {
        state.SkipWithError("the corpus could not be read");
        return;
    }
    using Clock = std::chrono::steady_clock;
    double ours = 1e300, theirs = 1e300;
    for (auto _ : state) {
        for (int round = 0; round < 5; ++round) {
            auto t0 = Clock::now();
            parseCorpusOnce(c);
            auto t1 = Clock::now();
            cmarkCorpusOnce(c);
            auto t2 = Clock::now();
            ours = std::min(ours, std::chrono::duration<double, std::milli>(t1 - t0).count());
            theirs = std::min(theirs, std::chrono::duration<double, std::milli>(t2 - t1).count());
        }
    }
    state.SetLabel(corpusName(int(state.range(0))));
    state.counters["ours_ms"] = ours;
    state.counters["cmark_ms"] = theirs;
    state.counters["vs_cmark"] = ours / theirs;
}
BENCHMARK(BM_CorpusRatio)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
#endif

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
