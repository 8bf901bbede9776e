#include <gtest/gtest.h>

#include "shared/markdown/code_highlight.h"

namespace talemo::markdown {
namespace {

struct HighlightCase {
    const char* name;
    const char* language;
    QString code;
    QString tokens;  // describeCodeTokens of the result
};

// One table per language family; each row is a code text and the tokens it gives.
std::vector<HighlightCase> highlightCases() {
    return {
        {"js string and comment", "js", "a = \"x\"; // note",
         R"(plain(a = ) string("x") plain(; ) comment(// note))"},
        {"js unterminated quote", "js", "a \"b c\nd", R"(plain(a "b c\nd))"},
        {"js unterminated backtick", "js", "a `b\nc", R"(plain(a ) string(`b\nc))"},
        {"js keywords and literals", "ts", "const x = null", "keyword(const) plain( x = ) number(null)"},
        {"shell variables", "bash", "echo $HOME ${PATH} $? $%",
         "keyword(echo) plain( ) keyword($HOME) plain( ) keyword(${PATH}) plain( ) keyword($?) plain( $%)"},
        {"shell hash after a word", "sh", "a#b # c", "plain(a#b ) comment(# c)"},
        {"yaml key and literal", "yaml", "my-key: yes", "keyword(my-key) plain(: ) number(yes)"},
        {"yaml literal wins over key", "yml", "True: 1", "number(True) plain(: ) number(1)"},
        {"json keys", "json", R"({"a": 1, "b": "c"})",
         R"(plain({) keyword("a") plain(: ) number(1) plain(, ) keyword("b") plain(: ) string("c") plain(}))"},
        {"sql case-insensitive", " SQL ", "SELECT NULL", "keyword(SELECT) plain( ) number(NULL)"},
        {"css keys, colours, lengths", "css", "a { color: #fff; margin: 10px }",
         "plain(a { ) keyword(color) plain(: ) number(#fff) plain(; ) keyword(margin) plain(: ) number(10px) "
         "plain( })"},
        {"css at-word", "scss", "@media x", "keyword(@media) plain( x)"},
        {"c char literals", "c", R"('a' '\n' 'ab')", R"(string('a') plain( ) string('\n') plain( 'ab'))"},
        {"python unclosed triple quote", "py", "x = '''abc\ndef", R"(plain(x = ) string('''abc\ndef))"},
        {"python comment", "python", "def f(): # hi", "keyword(def) plain( f(): ) comment(# hi)"},
        {"lua block comment", "lua", "--[[ x ]] y", "comment(--[[ x ]]) plain( y)"},
        {"powershell block comment", "ps1", "<# a #> $x", "comment(<# a #>) plain( ) keyword($x)"},
        {"markup tags", "html", "<div class=\"a\"></div>",
         R"(keyword(<div) plain( class=) string("a") plain(>) keyword(</div) plain(>))"},
        {"numbers", "js", "1.5e3f 0x1F_FF 0b1010 .5 100% 1.2.3",
         "number(1.5e3f) plain( ) number(0x1F_FF) plain( ) number(0b1010) plain( ) number(.5) plain( ) "
         "number(100%) plain( ) number(1.2) plain(.3)"},
        {"digits after words are plain", "js", "x2 x.5", "plain(x2 x.5)"},
        {"php variable", "php", "$a = 1; # c", "keyword($a) plain( = ) number(1) plain(; ) comment(# c)"},
        {"go keywords", "golang", "func main() {}", "keyword(func) plain( main() {})"},
    };
}

class CodeHighlightTable : public ::testing::TestWithParam<HighlightCase> {};

TEST_P(CodeHighlightTable, GivesTokens) {
    const HighlightCase& c = GetParam();
    const auto tokens = highlightCode(c.code, QString::fromLatin1(c.language));
    ASSERT_TRUE(tokens);
    EXPECT_EQ(describeCodeTokens(c.code, *tokens).toStdString(), c.tokens.toStdString());
    // The tokens cover the text exactly once, in order, and never merge into empty ones.
    int at = 0;
    for (const CodeToken& token : *tokens) {
        EXPECT_EQ(token.start, at);
        EXPECT_GT(token.length, 0);
        at += token.length;
    }
    EXPECT_EQ(at, c.code.size());
}

std::string highlightName(const ::testing::TestParamInfo<HighlightCase>& info) {
    std::string out;
    for (const char* p = info.param.name; *p; ++p)
        out += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return out;
}

INSTANTIATE_TEST_SUITE_P(CodeHighlight, CodeHighlightTable, ::testing::ValuesIn(highlightCases()),
                         highlightName);

TEST(CodeHighlight, UnknownOrMissingTagGivesNoTokens) {
    EXPECT_FALSE(highlightCode(u"x", QStringLiteral("text")));
    EXPECT_FALSE(highlightCode(u"x", std::nullopt));
    const auto empty = highlightCode(u"", QStringLiteral("js"));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace talemo::markdown
