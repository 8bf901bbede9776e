// The dialect's standard syntax against the reference GFM parser (Debian's libcmark-gfm, linked into this
// test only) over generated texts: pieces of markup shuffled from a fixed seed, leaving out what the dialect
// treats otherwise on purpose (blank lines, double underscores, raw HTML, mention tokens, footnotes).

#include <gtest/gtest.h>

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <QRegularExpression>
#include <random>

#include "markdown_html.h"
#include "shared/markdown/message_markdown_parse.h"

namespace talemo::markdown {
namespace {

QString referenceHtml(const QString& text) {
    cmark_gfm_core_extensions_ensure_registered();
    const int options = CMARK_OPT_STRIKETHROUGH_DOUBLE_TILDE;
    cmark_parser* parser = cmark_parser_new(options);
    for (const char* name : {"table", "strikethrough", "autolink", "tasklist"})
        if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
            cmark_parser_attach_syntax_extension(parser, extension);
    const QByteArray utf8 = text.toUtf8();
    cmark_parser_feed(parser, utf8.constData(), size_t(utf8.size()));
    cmark_node* document = cmark_parser_finish(parser);
    char* html = cmark_render_html(document, options, cmark_parser_get_syntax_extensions(parser));
    const QString out = QString::fromUtf8(html);
    free(html);
    cmark_node_free(document);
    cmark_parser_free(parser);
    return out;
}

// What the dialect does otherwise on purpose: never generated.
bool dialectOwn(const QString& text) {
    static const QRegularExpression blankLine(QStringLiteral(R"((^|\n)[ \t]*(\n|$))"));
    return text.contains(QLatin1String("__")) || blankLine.match(text).hasMatch();
}

QString generated(std::mt19937& random) {
    static const char* const pieces[] = {
        "a",
        "word",
        " ",
        "b c",
        "*",
        "**",
        "_",
        "`",
        "``",
        "[",
        "]",
        "(",
        ")",
        "!",
        "# ",
        "- ",
        "+ ",
        "1. ",
        "2) ",
        "> ",
        "\n",
        "  \n",
        "\\",
        "\\*",
        "&amp;",
        "&#42;",
        "&copy;",
        "~~",
        "~",
        "---",
        "***",
        "    ",
        "```",
        "~~~",
        "x.y",
        "[t](/u)",
        "[t]",
        "[t]: /v",
        "![i](/p.png)",
        " https://e.example/p ",
        " www.e.example ",
        " a@e.example ",
        "|",
        " | ",
        "|-|",
        "- [ ] ",
        "- [x] ",
        "=",
        "\t",
        "é",
        "\"",
        "'",
        "&",
        "1",
        ".",
        ":",
    };
    std::uniform_int_distribution<int> count(1, 14);
    std::uniform_int_distribution<int> pick(0, int(std::size(pieces)) - 1);
    QString text;
    const int n = count(random);
    for (int i = 0; i < n; ++i) text += QString::fromUtf8(pieces[pick(random)]);
    return text;
}

// Points where the reference parser leaves the GFM rules and the dialect keeps them:
// - task items: it ticks a box when a later "[x]" stands on the line, takes "[ ]" with nothing after it,
//   misses some items whose line goes on with brackets and every task item that opens another item;
// - extended autolinks: it makes none after an unclosed "[" (the rules have no such exception);
// - an emphasis run next to a tilde (its strike-through character) neither opens nor closes there;
// - a fence's info word: it decodes references after backslash escapes ("\\&amp;" gives "&");
// - a definition right after a task item's marker is read as one, and a definition line can head a table.
bool knownDifference(const QString& text, const QString& ours, const QString& reference) {
    static const QRegularExpression box(QStringLiteral(R"re(<input type="checkbox"[^>]*> ?|\[[ xX]\] ?)re"));
    static const QRegularExpression link(QStringLiteral(R"re(<a href="[^"]*">([^<]*)</a>)re"));
    if (text.contains(QLatin1String("[ ]")) || text.contains(QLatin1String("[x]"))) {
        static const QRegularExpression blanks(QStringLiteral("\\s+"));
        QString a = ours, b = reference;
        a.replace(box, QString());
        b.replace(box, QString());
        if (a.remove(blanks) == b.remove(blanks)) return true;
        // A definition right after a task marker counts as one there.
        if (text.contains(QRegularExpression(QStringLiteral(R"re(\[[ xX]\] +\[t\]:)re")))) return true;
        // A task item that opens another item ("- - [x]") is no task item there.
        static const QRegularExpression nestedTask(QStringLiteral(R"re([-+*.)] +[-+*] +\[[ xX]\])re"));
        if (nestedTask.match(text).hasMatch()) return true;
    }
    if (text.contains(QLatin1Char('['))) {
        QString a = ours, b = reference;
        a.replace(link, QStringLiteral("\\1"));
        b.replace(link, QStringLiteral("\\1"));
        if (a == b) return true;
    }
    static const QRegularExpression tildeRun(QStringLiteral("[*_]~|~[*_]"));
    if (tildeRun.match(text).hasMatch()) {
        static const QRegularExpression emphasis(QStringLiteral("</?(?:em|strong)>|[*_]"));
        QString a = ours, b = reference;
        if (a.remove(emphasis) == b.remove(emphasis)) return true;
    }
    if (text.contains(QLatin1String("\\&")) && ours.startsWith(QLatin1String("<pre><code lang=")) &&
        reference.startsWith(QLatin1String("<pre><code lang=")))
        return true;
    if (text.contains(QLatin1String("]:")) && reference.startsWith(QLatin1String("<table>"))) return true;
    return false;
}

TEST(MarkdownOracle, GeneratedTextsParseAsTheReferenceParserDoes) {
    std::mt19937 random(20261219);
    int compared = 0;
    QStringList differing;
    for (int i = 0; i < 10000 && differing.size() < 25; ++i) {
        const QString text = generated(random);
        if (dialectOwn(text)) continue;
        ++compared;
        const QString ours = normalizeHtml(nodesToHtml(parseMessageMarkdownFresh(text)));
        const QString reference = normalizeHtml(referenceHtml(text));
        if (ours == reference || knownDifference(text, ours, reference)) continue;
        QString shown = text;
        shown.replace(QLatin1Char('\n'), QLatin1String("\\n"))
            .replace(QLatin1Char('\t'), QLatin1String("\\t"));
        differing
            << QStringLiteral("text:      %1\n  reference: %2\n  ours:      %3").arg(shown, reference, ours);
    }
    EXPECT_GT(compared, 6000);
    EXPECT_TRUE(differing.isEmpty()) << differing.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
}  // namespace talemo::markdown
