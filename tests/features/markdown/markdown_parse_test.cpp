#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "shared/markdown/message_markdown_parse.h"

namespace talemo::markdown {
namespace {

struct ParseCase {
    const char* name;
    QString text;
    QString tree;
};

std::vector<ParseCase> parseCases() {
    return {
        // Blank lines become tlblank elements that count them; those at the edges vanish.
        {"paragraphs with two blank lines", "one\n\n\ntwo", R"(<p>one</p><tlblank lines="2"/><p>two</p>)"},
        {"blank lines at the edges", "\nword\n", "<p>word</p>"},
        {"soft break stays a line break", "one\ntwo", "<p>one\ntwo</p>"},
        {"hard break", "one  \ntwo", "<p>one<br/>two</p>"},
        {"bullet items split by a blank line", "- a\n\n- b",
         R"(<ul><li>a</li></ul><tlblank lines="1"/><ul><li>b</li></ul>)"},
        {"ordered items split by a blank line", "1. a\n\n2. b",
         R"(<ol><li>a</li></ol><tlblank lines="1"/><ol start="2"><li>b</li></ol>)"},
        {"indented line after a blank stays in the item", "- a\n\n  b",
         R"(<ul><li><p>a</p><tlblank lines="1"/><p>b</p></li></ul>)"},
        {"fence keeps its blank lines", "```\na\n\n\nb\n```", "<pre><code>a\n\n\nb\n</code></pre>"},
        {"fence with a language", "```sql\nselect 1\n```", R"(<pre><code class="language-sql">select 1
</code></pre>)"},
        {"indented code keeps the tabs past its indentation", "\t\tx\n  \ty",
         "<pre><code>\tx\ny\n</code></pre>"},
        // Tabs count to the next stop of four for the structure; the text keeps those the markers and
        // indentation do not take.
        {"code in a quote keeps the tab past its indentation", ">     \tx",
         "<blockquote><pre><code>\tx\n</code></pre></blockquote>"},
        {"code opening an item keeps the tab past its indentation", "-     \tx",
         "<ul><li><pre><code>\tx\n</code></pre></li></ul>"},
        {"a tab the quote marker reaches into leaves its rest as spaces", ">\t\tx",
         "<blockquote><pre><code>  x\n</code></pre></blockquote>"},
        {"paragraph line that is no list item keeps its tab", "a\n2.\tb", "<p>a\n2.\tb</p>"},
        {"item's paragraph line keeps its tab", "- a\n  2.\tb", "<ul><li>a\n2.\tb</li></ul>"},
        {"fenced code keeps its tabs", "```make\nall:\n\tcc -o a a.c\n```",
         "<pre><code class=\"language-make\">all:\n\tcc -o a a.c\n</code></pre>"},
        {"backticks with a backtick in the rest open no fence", "```a`b\n\nx",
         R"(<p>```a`b</p><tlblank lines="1"/><p>x</p>)"},
        {"tildes do not close a backtick fence", "```\na\n~~~\n\nb\n```",
         "<pre><code>a\n~~~\n\nb\n</code></pre>"},
        {"a shorter run does not close", "````\na\n```\n\nb\n````", "<pre><code>a\n```\n\nb\n</code></pre>"},
        {"reference definitions make one chunk", "[x]: https://a.example\n\n[x]",
         R"(<tlblank lines="1"/><p><a href="https://a.example">x</a></p>)"},
        {"underline", "__word__", "<p><u>word</u></p>"},
        {"a run of underscores underlines nothing", "a _______ b", "<p>a _______ b</p>"},
        {"underlined underscores with a letter", "___a___", "<p><u>_a</u>_</p>"},
        {"brackets with nothing to close them stay text", "[[[ a [b](c) [[",
         R"(<p>[[[ a <a href="c">b</a> [[</p>)"},
        {"underline inside a word", "a__b__c", "<p>a<u>b</u>c</p>"},
        {"no underline after a blank", "__ word__", "<p>__ word__</p>"},
        {"underline does not span lines", "__a\nb__", "<p><strong>a\nb</strong></p>"},
        {"underline in a code span stays literal", "`__a__`", "<p><code>__a__</code></p>"},
        {"strong stays strong", "**bold**", "<p><strong>bold</strong></p>"},
        {"emphasis and strong nest", "***both***", "<p><em><strong>both</strong></em></p>"},
        {"emphasis with underscores", "_it_ and *it*", "<p><em>it</em> and <em>it</em></p>"},
        {"intraword underscore is literal", "snake_case_name", "<p>snake_case_name</p>"},
        {"strike-through with two tildes", "~~gone~~", "<p><del>gone</del></p>"},
        {"a single tilde is no strike-through", "~kept~", "<p>~kept~</p>"},
        {"role mention", "<@&7>", R"(<p><tlmention type="role" id="7"/></p>)"},
        {"user mention", "hi <@12>", R"(<p>hi <tlmention type="user" id="12"/></p>)"},
        {"channel link", "<#9>", R"(<p><tlchannel id="9"/></p>)"},
        {"no token without digits", "<@ 1> <#>", "<p><@ 1> <#></p>"},
        {"message link after words", "see talemo://msg/1/2",
         R"(<p>see <a href="talemo://msg/1/2">talemo://msg/1/2</a></p>)"},
        {"custom emoji stays text", "<:5:png>", "<p><:5:png></p>"},
        {"character reference decoded once", "&amp;lt;", "<p>&lt;</p>"},
        {"references in code spans are not decoded", "`&lt;b&gt;`", "<p><code>&lt;b&gt;</code></p>"},
        {"inline link", "[site](https://a.example \"t\")", R"(<p><a href="https://a.example">site</a></p>)"},
        {"image", "![cat](/c.png)", R"(<p><img src="/c.png" alt="cat"/></p>)"},
        {"autolink", "<https://a.example/x>",
         R"(<p><a href="https://a.example/x">https://a.example/x</a></p>)"},
        {"extended autolink", "go www.a.example.",
         R"(<p>go <a href="http://www.a.example">www.a.example</a>.</p>)"},
        {"extended autolink keeps its balanced parentheses", "www.a.example/(x)) and (www.b.example/y)",
         R"md(<p><a href="http://www.a.example/(x)">www.a.example/(x)</a>) and (<a href="http://www.b.example/y">www.b.example/y</a>)</p>)md"},
        {"email autolink", "to ann@a.example",
         R"(<p>to <a href="mailto:ann@a.example">ann@a.example</a></p>)"},
        {"raw html is text", "<b>x</b>", "<p><b>x</b></p>"},
        {"atx headings", "# One\n### Three ###", "<h1>One</h1><h3>Three</h3>"},
        {"setext heading", "Title\n---", "<h2>Title</h2>"},
        {"no-break spaces under a definition's paragraph underline nothing", "[a]: /u\nb\n\u00a0",
         "<p>b</p>"},
        {"thematic break", "***", "<hr/>"},
        {"quote with lazy continuation", "> a\nb", "<blockquote><p>a\nb</p></blockquote>"},
        {"lazy line keeps its leading blanks in a code span", "> `a\n   b`",
         "<blockquote><p><code>a    b</code></p></blockquote>"},
        {"lazy line in an item keeps its leading blanks in a code span", "- `a\n `b",
         "<ul><li><code>a  </code>b</li></ul>"},
        {"nested quote", "> > a", "<blockquote><blockquote><p>a</p></blockquote></blockquote>"},
        {"task items", "- [x] done\n- [ ] todo",
         R"(<ul><li class="task-list-item"><input type="checkbox" checked="true"/>done</li><li class="task-list-item"><input type="checkbox"/>todo</li></ul>)"},
        {"nested list", "- a\n  - b", "<ul><li>a<ul><li>b</li></ul></li></ul>"},
        {"table", "| a | b |\n|---|:-:|\n| 1 | 2 |",
         "<table><thead><tr><th>a</th><th>b</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody></"
         "table>"},
        {"indented code", "    code", "<pre><code>code\n</code></pre>"},
        {"backslash escape", "\\*not\\*", "<p>*not*</p>"},
        // Footnotes: references are numbered in the order they appear; the notes close the document.
        {"footnote", "Note[^a] and[^b].\n\n[^b]: *second*\n[^a]: first",
         R"(<p>Note<sup class="footnote-ref">1</sup> and<sup class="footnote-ref">2</sup>.</p><tlblank lines="1"/><section class="footnotes"><ol><li id="fn-1"><p>first</p></li><li id="fn-2"><p><em>second</em></p></li></ol></section>)"},
        {"footnote continues on indented lines", "x[^1]\n\n[^1]: one\n\n    two",
         R"(<p>x<sup class="footnote-ref">1</sup></p><tlblank lines="1"/><section class="footnotes"><ol><li id="fn-1"><p>one</p><tlblank lines="1"/><p>two</p></li></ol></section>)"},
        {"undefined footnote stays text", "x[^none]", "<p>x[^none]</p>"},
        {"unreferenced footnote is dropped", "x\n[^a]: note", "<p>x</p>"},
        // Every HTML5 named reference, written with its ";"; unknown names and missing ";" stay text.
        {"named references of HTML5", "&frac78; &CounterClockwiseContourIntegral; &ngE; &Vopf;",
         "<p>\u215E \u2233 \u2267\u0338 \U0001D54D</p>"},
        {"unknown or open references stay text", "&bogus; &frac78 &#xZZ;", "<p>&bogus; &frac78 &#xZZ;</p>"},
    };
}

class MarkdownParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(MarkdownParseTable, GivesTheTree) {
    const ParseCase& c = GetParam();
    EXPECT_EQ(describeNodes(parseMessageMarkdownFresh(c.text)).toStdString(), c.tree.toStdString());
}

std::string caseName(const ::testing::TestParamInfo<ParseCase>& info) {
    std::string out;
    for (const char* p = info.param.name; *p; ++p)
        out += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return out;
}

INSTANTIATE_TEST_SUITE_P(MarkdownParse, MarkdownParseTable, ::testing::ValuesIn(parseCases()), caseName);

TEST(MarkdownParse, CachedParseIsSharedAndEvictsTheOldest) {
    const MdTree first = parseMessageMarkdown(QStringLiteral("cache **probe**"));
    EXPECT_EQ(first.get(), parseMessageMarkdown(QStringLiteral("cache **probe**")).get());
    for (int i = 0; i < 256; ++i) parseMessageMarkdown(QStringLiteral("filler %1").arg(i));
    EXPECT_NE(first.get(), parseMessageMarkdown(QStringLiteral("cache **probe**")).get());
}

TEST(MarkdownParse, CodeLanguageOfBlankClassIsNone) {
    const MdNode code = MdNode::element(QStringLiteral("code"), {},
                                        {{QStringLiteral("class"), QStringLiteral("language-   ")}});
    EXPECT_FALSE(codeLanguage(&code));
    const MdNode sql = MdNode::element(QStringLiteral("code"), {},
                                       {{QStringLiteral("class"), QStringLiteral("language-sql")}});
    EXPECT_EQ(codeLanguage(&sql).value_or(QString()), QStringLiteral("sql"));
    EXPECT_FALSE(codeLanguage(nullptr));
}

TEST(MarkdownParse, SplitsAtBlankLinesOutsideFences) {
    const auto chunks = splitAtBlankLines(QStringLiteral("a\n\n\nb\r\n```\n\n```\n"));
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].blank, 0);
    EXPECT_EQ(chunks[0].lines, QStringList{QStringLiteral("a")});
    EXPECT_EQ(chunks[1].blank, 2);
    EXPECT_EQ(chunks[1].lines, (QStringList{"b", "```", "", "```"}));
}

// Hostile texts: deep nesting is cut to plain text and long single lines parse in linear time.
TEST(MarkdownParse, HostileTextsStayBounded) {
    QString quotes = QString(10000, QLatin1Char('>')) + QStringLiteral(" x");
    const MdNodes nested = parseMessageMarkdownFresh(quotes);
    int depth = 0;
    const MdNode* node = &nested.front();
    while (node->is("blockquote") && !node->children.empty()) {
        ++depth;
        node = &node->children.front();
    }
    EXPECT_LE(depth, kMaxBlockDepth);
    EXPECT_TRUE(node->is("p"));

    QString lists;
    for (int i = 0; i < 10000; ++i) lists += QStringLiteral("- ");
    const MdNodes listTree = parseMessageMarkdownFresh(lists + QStringLiteral("a"));
    ASSERT_FALSE(listTree.empty());
    depth = 0;
    node = &listTree.front();
    while ((node->is("ul") || node->is("li")) && !node->children.empty()) {
        ++depth;
        node = &node->children.front();
    }
    EXPECT_LE(depth, 2 * kMaxBlockDepth);

    QString underline;
    for (int i = 0; i < 25000; ++i) underline += QStringLiteral("__a ");
    const MdNodes flat = parseMessageMarkdownFresh(underline);
    ASSERT_EQ(flat.size(), 1u);
    EXPECT_TRUE(flat.front().is("p"));
}

// A link loses exactly its unmatched closing parentheses, however many follow it.
TEST(MarkdownParse, AnAutolinkKeepsItsMatchedParenthesesOnly) {
    const auto hrefOf = [](const QString& text) -> QString {
        const MdNodes nodes = parseMessageMarkdownFresh(text);
        if (nodes.empty()) return {};
        for (const MdNode& n : nodes.front().children)
            if (n.is("a")) return n.attr("href");
        return {};
    };
    EXPECT_EQ(hrefOf(QStringLiteral("www.a.com/x(y))")), QStringLiteral("http://www.a.com/x(y)"));
    EXPECT_EQ(hrefOf(QStringLiteral("(www.a.com/x)")), QStringLiteral("http://www.a.com/x"));
    EXPECT_EQ(hrefOf(QStringLiteral("www.a.com/x(y)z).")), QStringLiteral("http://www.a.com/x(y)z"));
    EXPECT_EQ(hrefOf(QStringLiteral("see www.a.com/a") + QString(5000, QLatin1Char(')'))),
              QStringLiteral("http://www.a.com/a"));
}

TEST(MarkdownParse, InlineContentPastTheBoundIsPlainText) {
    // Two paragraphs: the first takes most of the bound, the second is cut after a blank near it.
    const QString word = QStringLiteral("**b** ");
    const QString first = word.repeated((kMaxMarkedUpLength - 600) / int(word.size()));
    const QString second = word.repeated(200);
    const MdNodes nodes = parseMessageMarkdownFresh(first + QStringLiteral("\n\n") + second);
    ASSERT_EQ(nodes.size(), 3u);
    const auto strongs = [](const MdNode& p) {
        return std::count_if(p.children.begin(), p.children.end(),
                             [](const MdNode& n) { return n.is("strong"); });
    };
    EXPECT_EQ(strongs(nodes[0]), first.size() / word.size());
    const MdNode& cut = nodes[2];
    ASSERT_FALSE(cut.children.empty());
    // What fits is marked up; the rest is one text node as written, starting at a word.
    EXPECT_GT(strongs(cut), 0);
    EXPECT_LT(strongs(cut), 200);
    ASSERT_TRUE(cut.children.back().isText());
    EXPECT_TRUE(cut.children.back().text.startsWith(QStringLiteral("**b** **b**")));
    QString shown;
    for (const MdNode& n : cut.children)
        shown += n.isText() ? n.text : QStringLiteral("**") + n.textContent() + "**";
    EXPECT_EQ(shown.trimmed(), second.trimmed());
}

}  // namespace
}  // namespace talemo::markdown
