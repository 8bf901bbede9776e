#pragma once

#include <QStringView>

namespace talemo::contracts {

// Access levels of a control, lowest first: "none" 0, "view" 1, "buttons" 2, "console" 3, "edit" 4. Any
// other word ranks -1, below "none". Callers that hold no level for a user pass "none".
int controlLevelRank(QStringView level);
// True when `level` ranks at least as high as `minimum`.
bool controlLevelAtLeast(QStringView level, QStringView minimum);

}  // namespace talemo::contracts
