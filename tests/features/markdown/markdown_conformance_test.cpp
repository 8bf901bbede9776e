// The standard syntax of the message dialect checked against the CommonMark conformance examples (the npm
// package named in tests/corpus/package.json, installed there by scripts/setup). Each example's tree is
// written as HTML the way the reference renderer writes it and compared after both are normalised. The
// examples where the dialect differs on purpose are listed below by reason; every other example must match,
// and a listed example that starts to match fails too, so the list stays exact.

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <map>

#include "markdown_html.h"
#include "shared/markdown/message_markdown_parse.h"

namespace talemo::markdown {
namespace {

struct Example {
    int number = 0;
    QString section;
    QString markdown;
    QString html;
};

std::vector<Example> corpus() {
    QFile file(QStringLiteral(TALEMO_CORPUS_DIR "/node_modules/commonmark-spec/spec.txt"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QString text =
        QString::fromUtf8(file.readAll()).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QString fence = QString(32, QLatin1Char('`'));
    std::vector<Example> out;
    QString section;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.startsWith(QLatin1String("<!-- END TESTS -->"))) break;
        static const QRegularExpression heading(QStringLiteral("^#{1,6} *(.*)$"));
        if (const auto m = heading.match(line); m.hasMatch()) {
            section = m.captured(1);
            continue;
        }
        if (line != fence + QLatin1String(" example")) continue;
        Example example;
        example.section = section;
        example.number = int(out.size()) + 1;
        bool inHtml = false;
        for (++i; i < lines.size() && lines[i] != fence; ++i) {
            if (!inHtml && lines[i] == QLatin1String(".")) {
                inHtml = true;
                continue;
            }
            (inHtml ? example.html : example.markdown) += lines[i] + QLatin1Char('\n');
        }
        // The examples write tabs as arrows.
        example.markdown.replace(QChar(0x2192), QLatin1Char('\t'));
        example.html.replace(QChar(0x2192), QLatin1Char('\t'));
        out.push_back(example);
    }
    return out;
}

// The examples where the dialect gives another tree on purpose, by reason.
const std::map<QString, std::vector<int>>& differences() {
    static const std::map<QString, std::vector<int>> list = {
        // Raw HTML, inline or as a block, is shown as text and never interpreted.
        {"raw HTML stays text",
         {118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 132, 133, 134, 135,
          136, 137, 138, 139, 140, 141, 142, 143, 144, 145, 146, 147, 148, 149, 150, 151, 152, 153,
          154, 155, 156, 157, 158, 159, 160, 170, 278, 279, 307, 317, 344, 474, 475, 476, 480, 488,
          491, 520, 532, 602, 609, 610, 611, 612, 613, 619, 621, 624, 625, 626, 627, 628, 639, 640}},
        // Blank lines cut the text into chunks parsed one after another: items of one list separated by a
        // blank line become separate lists, an item cannot begin with a blank line and go on after it, a
        // definition is seen across blank lines only when a line begins with a plain label ("[label]:"),
        // and a blank line kept inside a chunk keeps no spaces.
        {"blank lines cut chunks", {82, 163, 187, 250, 276, 284, 285, 296, 537}},
        // Text between double underscores is underline, never strong emphasis.
        {"double underscore is underline", {381, 384, 385, 386, 387, 388, 389, 397, 398, 399, 400, 401,
                                            402, 405, 423, 424, 425, 451, 452, 455, 457, 461, 464, 469}},
        // Bare web and e-mail addresses become links (the extended autolinks of GFM).
        {"extended autolinks", {604, 607, 608}},
    };
    return list;
}

TEST(MarkdownConformance, StandardSyntaxMatchesTheExamplesBarTheListedDifferences) {
    const std::vector<Example> examples = corpus();
    ASSERT_GT(examples.size(), 600u) << "the corpus is missing: run scripts/setup";
    std::map<int, QString> listed;
    for (const auto& [reason, numbers] : differences())
        for (const int n : numbers) listed[n] = reason;
    int matched = 0;
    QStringList unexpected;
    for (const Example& example : examples) {
        const QString ours = normalizeHtml(nodesToHtml(parseMessageMarkdownFresh(example.markdown)));
        const QString expected = normalizeHtml(example.html);
        const bool same = ours == expected;
        const auto it = listed.find(example.number);
        if (same) ++matched;
        if (same == (it == listed.end())) continue;
        unexpected << QStringLiteral("example %1 (%2)%3\n  markdown: %4\n  expected: %5\n  ours:     %6")
                          .arg(example.number)
                          .arg(example.section, it == listed.end() ? QString() : " listed as " + it->second,
                               example.markdown.toHtmlEscaped(), expected, ours);
    }
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.size() << " examples differ from the list:\n"
                                      << unexpected.join(QLatin1Char('\n')).toStdString();
    RecordProperty("matched", matched);
}

}  // namespace
}  // namespace talemo::markdown
