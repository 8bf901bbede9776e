#pragma once

// Adding and removing the dialect's markup around the composer's selection: inline markers, fenced code
// blocks and quoted lines. Pure text operations; offsets are UTF-16 code units.

#include <QString>

namespace talemo::markdown {

// A selection as the text field reports it; negative offsets mean the field never had a caret.
struct TextSelection {
    int base = -1;
    int extent = -1;
    bool operator==(const TextSelection&) const = default;
};

// The new text and the new (always forward) selection.
struct MarkdownWrapResult {
    QString text;
    TextSelection selection;
    bool operator==(const MarkdownWrapResult&) const = default;
};

// Markers: "**" bold, "*" italic, "__" underline, "~~" strike-through, "`" inline code.
MarkdownWrapResult wrapSelection(const QString& text, TextSelection selection, const QString& marker);
MarkdownWrapResult toggleCodeBlock(const QString& text, TextSelection selection);
MarkdownWrapResult toggleQuote(const QString& text, TextSelection selection);

}  // namespace talemo::markdown
