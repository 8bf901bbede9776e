#pragma once

// The message dialect: GitHub-flavoured markdown with user and role mentions, channel links, "__" underline
// and message links, and blank lines kept as tlblank elements that count them. Texts are cut at blank lines
// into chunks parsed one after another.

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "shared/markdown/markdown_nodes.h"

namespace talemo::markdown {

struct MdChunk {
    int blank = 0;  // blank lines that stood before the chunk (0 for the first)
    QStringList lines;
    int start = 0;  // where its first line starts in the text
};

// The cached parse (256 texts, least recently used evicted): the same text gives the same shared tree.
MdTree parseMessageMarkdown(const QString& text);
// A parse that bypasses the cache.
MdNodes parseMessageMarkdownFresh(const QString& text);
std::vector<MdChunk> splitAtBlankLines(const QString& text);
// Whether a line of the text (a link reference definition, an HTML block) makes the whole text one chunk.
bool keepsWholeText(const QString& text);
// One chunk as parseMessageMarkdownFresh reads it (its blank lines first), drawing on the inline markup left
// to the text (`markupLeft`, which starts at kMaxMarkedUpLength): chunks parsed in order give its result.
MdNodes parseMessageChunk(const MdChunk& chunk, int* markupLeft);
// "&amp;", "&lt;", "&gt;", "&quot;" and "&#39;" replaced in this order.
QString unescapeMarkdownText(const QString& text);
// The language word of a code block's code element ("class" = "language-" + word), or none.
std::optional<QString> codeLanguage(const MdNode* code);

// Nesting of quotes and lists deeper than this is shown as plain text; so is inline nesting past its own
// bound. Hostile texts stay cheap to parse and to lay out.
inline constexpr int kMaxBlockDepth = 24;
inline constexpr int kMaxInlineDepth = 16;
// Inline content past this many characters of one message is shown as plain text, as written.
inline constexpr int kMaxMarkedUpLength = 32 * 1024;

}  // namespace talemo::markdown
