#pragma once

// The measures of the roles that screens of many features share: the header bar over a content area, the
// floating card opened beside its anchor, the card of a person, the panel under a title-bar button, the caps
// heading of a section, and the widths of the kit's menus and desktop modals. A feature's metrics name these
// where its piece plays the role, so that the role changes in one place; a value that only happens to be
// equal stays the feature's own.

namespace talemo::ui {

// The header bar over a content area (a channel, a direct chat, a voice channel): 48 high, 20 in on the
// left and 12 on the right, the title 15.5 over the subtitle 12.5; its buttons 36 square (radius 8, icon
// 20), 2 apart.
struct HeaderBarMetrics {
    static constexpr int height = 48;
    static constexpr int leftInset = 20;
    static constexpr int rightInset = 12;
    static constexpr double titleText = 15.5;
    static constexpr double subtitleText = 12.5;
    static constexpr int button = 36;
    static constexpr int buttonRadius = 8;
    static constexpr int buttonIcon = 20;
    static constexpr int buttonGap = 2;
};

// A floating card opened beside its anchor (a profile card, the expression panel): 14 corners, kept 8 from
// the window's edges and 8 beside its anchor.
struct FloatingCardMetrics {
    static constexpr int radius = 14;
    static constexpr int windowEdge = 8;
    static constexpr int anchorGap = 8;
};

// The card of a person opened beside its anchor (a member's, the own one): 300 wide over a 64 high banner;
// the 68 avatar with its 16 status dot ringed 3, 16 in on the sides and 12 from the names; the name 17 and
// the tag 12.5, 2 apart; each section 12 below the one before, its title 6 above its content.
struct PersonCardMetrics {
    static constexpr int width = 300;
    static constexpr int banner = 64;
    static constexpr int avatar = 68;
    static constexpr int avatarDot = 16;
    static constexpr int avatarDotBorder = 3;
    static constexpr int side = 16;
    static constexpr int avatarToNames = 12;
    static constexpr double nameText = 17;
    static constexpr double tagText = 12.5;
    static constexpr int namesGap = 2;
    static constexpr int sectionGap = 12;
    static constexpr int titleGap = 6;
};

// A panel under a title-bar button (the pinned messages, the message search): 10 under its anchor, kept 8
// from the window's sides and 24 from its bottom.
struct HeaderPanelMetrics {
    static constexpr int anchorGap = 10;
    static constexpr int windowSide = 8;
    static constexpr int bottomRoom = 24;
};

// The caps heading of a section: 10, semi-bold, letters 1.2 apart.
struct CapsHeadingMetrics {
    static constexpr double text = 10;
    static constexpr int weight = 600;
    static constexpr double letterSpacing = 1.2;
};

// The kit's menus (MenuOptions) and desktop modals (ModalOptions) by default.
struct MenuMetrics {
    static constexpr int width = 240;
};
struct ModalMetrics {
    static constexpr int width = 440;
};

}  // namespace talemo::ui
