#pragma once

// The measures of the profile views (the links, the about text, the mutual lists), shared by every surface
// that shows them: the direct-chat profile panel, the profile card and the phone sheet.

namespace talemo::accounts {

// The links: icon marks that wrap, or full rows (taller on touch).
struct ProfileLinksMetrics {
    static constexpr int markGap = 6;  // between marks and between their lines
    static constexpr int mark = 32;
    static constexpr int markRadius = 8;
    static constexpr int markIcon = 17;
    static constexpr int rowHeight = 40;
    static constexpr int touchRowHeight = 48;
    static constexpr int rowSide = 16;  // inside a row, left and right (none on touch)
    static constexpr int rowIcon = 18;
    static constexpr int rowIconGap = 12;    // from the service icon to the link's name
    static constexpr int rowServiceGap = 8;  // from the name to the service's name
    static constexpr int rowArrowGap = 6;    // from the service's name to the arrow
    static constexpr int rowArrow = 13;
    // The link's name: 14 on 1.55 lines; the service's name 12.
    static constexpr double nameText = 14;
    static constexpr double nameLineHeight = 1.55;
    static constexpr double serviceText = 12;
};

// The about text: 13.5 on 1.45 lines.
struct ProfileAboutMetrics {
    static constexpr double text = 13.5;
    static constexpr double lineHeight = 1.45;
};

// The profile summary modal: its header, then the links.
struct ProfileSummaryMetrics {
    static constexpr int headerGap = 16;  // from the header to the links
};

}  // namespace talemo::accounts
