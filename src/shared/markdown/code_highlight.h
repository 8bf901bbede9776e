#pragma once

// Colouring of fenced code blocks: one scan over the text with a record per language family that switches
// lexical rules on or off and gives the word lists. A tag that is absent or unknown gives no tokens.

#include <QString>
#include <QStringView>
#include <optional>
#include <vector>

namespace talemo::markdown {

enum class CodeTokenKind { plain, keyword, string, number, comment };

// A covered stretch of the code (never empty); the tokens of a text cover it exactly once, in order.
struct CodeToken {
    CodeTokenKind kind = CodeTokenKind::plain;
    int start = 0;
    int length = 0;
    bool operator==(const CodeToken&) const = default;
};

// The tokens of `code` for the language tag, or none when the tag names no known language.
std::optional<std::vector<CodeToken>> highlightCode(QStringView code, const std::optional<QString>& language);
// Whether a tag names a known language (trimmed, any letter case).
bool isKnownCodeLanguage(const QString& language);

const char* codeTokenKindName(CodeTokenKind kind);
// "kind(text)" per token with newlines written as "\n", joined by " " (tests and logs).
QString describeCodeTokens(QStringView code, const std::vector<CodeToken>& tokens);

}  // namespace talemo::markdown
