#pragma once

#include <QStringView>

namespace talemo::contracts {

// A value path addresses a value inside a JSON answer: name segments ("players", "a b") select object
// members and index segments ("[0]", one to four ASCII digits) select array elements. A name after the
// first segment follows a "."; an index follows the previous segment directly. So "players[0].name",
// "[2]" and "data.list[10][3]" are paths.

// True when `text`, trimmed at both ends, is a well-formed value path.
bool isValidCardPath(QStringView text);

}  // namespace talemo::contracts
