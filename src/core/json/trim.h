#pragma once

#include <QString>
#include <QStringView>

namespace talemo::json {

// White space as texts are trimmed throughout the client: the characters with the Unicode White_Space
// property and U+FEFF.
bool isTrimSpace(char16_t c);
QStringView trimmedView(QStringView text);
QString trimmed(QStringView text);

}  // namespace talemo::json
