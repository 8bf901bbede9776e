#pragma once

// The measures of the plaque that asks for calls on the lock screen. Text sizes are pixels; weights are CSS
// weights.

namespace talemo::voice {

// The plaque that asks to let calls show on the lock screen.
struct CallLockOffPlaqueMetrics {
    static constexpr int insetX = 14;
    static constexpr int insetY = 12;
    static constexpr int spacing = 12;  // from the icon to the texts
    static constexpr int icon = 20;
    static constexpr int textSpacing = 4;
    static constexpr double radius = 10;
    static constexpr double titleText = 14;
    static constexpr int titleWeight = 600;
    static constexpr double bodyText = 13;
};

}  // namespace talemo::voice
