#pragma once

#include <QString>
#include <QStringView>
#include <optional>

namespace talemo::contracts {

// Checks of a card's parse pattern and of the names of its groups, made before the editor accepts them.
// The server evaluates the same pattern on every refresh, with ECMAScript syntax in Unicode mode.

// 1 to 24 UTF-16 code units, each a Unicode letter, a Unicode number or "_"; nothing is trimmed first.
bool isValidParseName(QStringView name);

// The first problem of `pattern` as a code word: "empty", "long" (over 500 UTF-16 code units),
// "lookaround", "backreference", "syntax" (does not compile); none when the pattern is acceptable.
std::optional<QString> cardPatternProblem(QStringView pattern);

// The capturing groups (named and plain) the pattern declares; 0 when it does not compile.
int cardPatternGroups(QStringView pattern);

}  // namespace talemo::contracts
