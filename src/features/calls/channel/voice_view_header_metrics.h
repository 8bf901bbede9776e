#pragma once

// The measures of the voice channel view's header bar.

#include "shared/widgets/role_metrics.h"

namespace talemo::calls {

struct VoiceViewHeaderMetrics {
    static constexpr int height = ui::HeaderBarMetrics::height;
    static constexpr int leftInset = ui::HeaderBarMetrics::leftInset;
    static constexpr int rightInset = ui::HeaderBarMetrics::rightInset;
    static constexpr int glyph = 18;  // the speaker before the name
    static constexpr int gap = 10;    // glyph, name, subtitle and buttons apart
    static constexpr double nameSize = ui::HeaderBarMetrics::titleText;
    static constexpr double subtitleSize = ui::HeaderBarMetrics::subtitleText;
    static constexpr int buttonGap = ui::HeaderBarMetrics::buttonGap;  // chat button to more button
    static constexpr int buttonSize = ui::HeaderBarMetrics::button;
    static constexpr int buttonRadius = ui::HeaderBarMetrics::buttonRadius;
    static constexpr int buttonIcon = ui::HeaderBarMetrics::buttonIcon;
    static constexpr int menuWidth = ui::MenuMetrics::width;
    // The chat button's marks.
    static constexpr int badgeHeight = 16;  // the mention count
    static constexpr double badgeTextSize = 10;
    static constexpr int badgePadding = 4;
    static constexpr int badgeRing = 2;
    static constexpr int badgeOverhang = 4;  // beyond the button's top right corner
    static constexpr int dot = 7;            // the unread dot
    static constexpr double dotRing = 1.5;
    static constexpr int dotInset = 5;  // inside the button's top right corner
    // Whether a right panel fits beside the content: the window less the rail, the sidebar and the panel
    // leaves at least this much.
    static constexpr int railWidth = 72;
    static constexpr int sidebarWidth = 240;
    static constexpr int voiceChatWidth = 300;
    static constexpr int membersWidth = 240;
    static constexpr int contentLeast = 480;
};

}  // namespace talemo::calls
