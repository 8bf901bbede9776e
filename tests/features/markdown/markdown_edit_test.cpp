#include <gtest/gtest.h>

#include "shared/markdown/markdown_wrap.h"

namespace talemo::markdown {
namespace {

enum class Op { wrap, code, quote };

struct EditCase {
    const char* name;
    Op op;
    QString marker;
    QString text;
    TextSelection selection;
    QString expectText;
    TextSelection expectSelection;
};

std::vector<EditCase> editCases() {
    return {
        {"bold adds", Op::wrap, "**", "hello world", {0, 5}, "**hello** world", {2, 7}},
        {"bold removes outside", Op::wrap, "**", "**hello** world", {2, 7}, "hello world", {0, 5}},
        {"bold removes inside", Op::wrap, "**", "**hello**", {0, 9}, "hello", {0, 5}},
        {"bold at a caret", Op::wrap, "**", "hello", {5, 5}, "hello****", {7, 7}},
        {"italic at a never-placed caret", Op::wrap, "*", "hello", {-1, -1}, "hello**", {6, 6}},
        {"italic inside bold", Op::wrap, "*", "**hello**", {2, 7}, "***hello***", {3, 8}},
        {"italic out of bold italic", Op::wrap, "*", "***hello***", {3, 8}, "**hello**", {2, 7}},
        {"bold out of bold italic", Op::wrap, "**", "***hello***", {3, 8}, "*hello*", {1, 6}},
        {"italic with the bold selected", Op::wrap, "*", "**hello**", {0, 9}, "*hello*", {0, 7}},
        {"code between fences wraps", Op::wrap, "`", "```x```", {3, 4}, "````x````", {4, 5}},
        {"code between ticks unwraps", Op::wrap, "`", "`x`", {1, 2}, "x", {0, 1}},
        {"one-sided marker wraps", Op::wrap, "**", "**a", {2, 3}, "****a**", {4, 5}},
        {"whitespace stays inside", Op::wrap, "**", " hi ", {0, 4}, "** hi **", {2, 6}},
        {"backward selection", Op::wrap, "**", "hello world", {5, 0}, "**hello** world", {2, 7}},
        {"code block on a line", Op::code, "", "let x = 1", {0, 9}, "```\nlet x = 1\n```", {4, 13}},
        {"code block at the end", Op::code, "", "say let x", {4, 9}, "say \n```\nlet x\n```", {9, 14}},
        {"code block toggled back", Op::code, "", "say \n```\nlet x\n```", {9, 14}, "say \nlet x", {5, 10}},
        {"code block on empty text", Op::code, "", "", {0, 0}, "```\n\n```", {4, 4}},
        {"code block at a caret", Op::code, "", "ab", {1, 1}, "a\n```\n\n```\nb", {6, 6}},
        {"code block with the fences selected", Op::code, "", "```\nx\n```", {0, 9}, "x", {0, 1}},
        {"quote two of three lines", Op::quote, "", "a\nb\nc", {0, 3}, "> a\n> b\nc", {0, 7}},
        {"quote removed", Op::quote, "", "> a\n> b\nc", {0, 7}, "a\nb\nc", {0, 3}},
        {"quote prefixes with and without blank", Op::quote, "", "> one\n>two", {0, 10}, "one\ntwo", {0, 7}},
        {"quote empty line too", Op::quote, "", "one\n\ntwo", {0, 8}, "> one\n> \n> two", {0, 14}},
        {"quote empty text", Op::quote, "", "", {0, 0}, "> ", {0, 2}},
        {"quote stops before the next line", Op::quote, "", "a\nb", {0, 2}, "> a\nb", {0, 3}},
    };
}

class MarkdownEditTable : public ::testing::TestWithParam<EditCase> {};

TEST_P(MarkdownEditTable, GivesTextAndSelection) {
    const EditCase& c = GetParam();
    MarkdownWrapResult result;
    switch (c.op) {
        case Op::wrap:
            result = wrapSelection(c.text, c.selection, c.marker);
            break;
        case Op::code:
            result = toggleCodeBlock(c.text, c.selection);
            break;
        case Op::quote:
            result = toggleQuote(c.text, c.selection);
            break;
    }
    EXPECT_EQ(result.text.toStdString(), c.expectText.toStdString());
    EXPECT_EQ(result.selection.base, c.expectSelection.base);
    EXPECT_EQ(result.selection.extent, c.expectSelection.extent);
}

std::string editName(const ::testing::TestParamInfo<EditCase>& info) {
    std::string out;
    for (const char* p = info.param.name; *p; ++p)
        out += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return out;
}

INSTANTIATE_TEST_SUITE_P(MarkdownEdit, MarkdownEditTable, ::testing::ValuesIn(editCases()), editName);

}  // namespace
}  // namespace talemo::markdown
