#pragma once

// One line of plain text from a message in the dialect, for previews, reply quotes and notifications:
// markup removed, blocks and line breaks as single spaces, list items with a short marker, images as their
// alternative text, and mention and channel tokens kept in their wire form (resolved by the caller).

#include <QString>

namespace talemo::markdown {

// Never fails; cached by the exact text (256 entries) for texts that may hold markup.
QString flattenMarkdown(const QString& text);

}  // namespace talemo::markdown
