#pragma once

// The measures of the channel and direct-chat areas: the two headers over the list, the pinned strip and
// the pinned panel, the channel's welcome, the notices under the list and the contact card. Text sizes are
// pixel sizes; line heights are multiples of the size.

#include "shared/widgets/role_metrics.h"

namespace talemo::chat {

// The header bar both areas share: 48 high, 20 in on the left and 12 on the right.
struct HeaderBarMetrics {
    static constexpr int height = ui::HeaderBarMetrics::height;
    static constexpr int leftInset = ui::HeaderBarMetrics::leftInset;
    static constexpr int rightInset = ui::HeaderBarMetrics::rightInset;
    static constexpr int titleGap = 1;      // between the title and the subtitle line
    static constexpr int trailingGap = 12;  // from the title column to what follows it
    static constexpr double titleText = ui::HeaderBarMetrics::titleText;
    static constexpr double subtitleText = ui::HeaderBarMetrics::subtitleText;
    static constexpr double subtitleLineHeight = 1.55;  // the typing line and the status line too
};

// The channel header: the bell, and the channel-settings button for those who may manage channels.
struct ChannelHeaderMetrics {
    static constexpr int bellIcon = 20;
    static constexpr int settingsIcon = 18;
    static constexpr int settingsGap = 2;  // from the bell to the settings button
};

// The direct-chat header: the peer's avatar, the status line, the join pill and the buttons.
struct DmHeaderMetrics {
    static constexpr int avatar = 38;
    static constexpr int sealGap = 5;  // between the service chat's name and its seal
    static constexpr int statusIcon = 13;
    static constexpr int statusIconGap = 5;  // from the status icon to its text
    static constexpr int joinGap = 8;        // from the join pill to the buttons
    static constexpr int buttonGap = ui::HeaderBarMetrics::buttonGap;
    static constexpr int button = ui::HeaderBarMetrics::button;
    static constexpr int buttonRadius = ui::HeaderBarMetrics::buttonRadius;
    static constexpr int buttonIcon = ui::HeaderBarMetrics::buttonIcon;
    static constexpr int menuWidth = ui::MenuMetrics::width;
    // The profile panel opens beside the list where the window keeps 480 for the list after the rail (72),
    // the sidebar (240) and the panel.
    static constexpr int railWidth = 72;
    static constexpr int sidebarWidth = 240;
    static constexpr int leastListWidth = 480;
};

// The pinned strip over the list: 40 high (44 on the phone) over its 1 divider, 16 in on either side.
struct PinnedBarMetrics {
    static constexpr int phoneAreaMin = 160;  // a phone area lower than this has no pinned bar
    static constexpr int height = 41;         // with the divider
    static constexpr int phoneHeight = 45;    // with the divider
    static constexpr int side = 16;
    static constexpr int spacing = 10;
    static constexpr int dotPull = -2;  // the live dot stands 8 from the card's text
    static constexpr int icon = 14;
    static constexpr int phoneIcon = 15;
    static constexpr int liveDot = 8;
    static constexpr double labelText = 12.5;
    static constexpr double phoneLabelText = 13;
    static constexpr double previewText = 13;  // the preview and the card's name
    static constexpr double indexText = 12;
    static constexpr double tint = 0.06;  // the accent over the background, desktop only
};

// The pinned panel under the header's pin button.
struct PinnedPanelMetrics {
    static constexpr int border = 1;  // the card's border, inside its layout
    static constexpr int headHeight = 46;
    static constexpr int headLeft = 16;
    static constexpr int headInset = 8;  // the head's top, right and bottom
    static constexpr double titleText = 14.5;
    static constexpr int close = 30;
    static constexpr int closeRadius = 8;
    static constexpr int closeIcon = 16;
    static constexpr int closePadding = 7;
    static constexpr int emptyPadding = 24;
    static constexpr double emptyText = 13;
    static constexpr double emptyLineHeight = 1.55;
    // A pinned row: avatar, then the name, time and unpin button over the preview.
    static constexpr int rowLeft = 14;
    static constexpr int rowVertical = 10;
    static constexpr int rowRight = 12;
    static constexpr int rowSpacing = 10;
    static constexpr int rowAvatar = 32;
    static constexpr int rowLineGap = 3;  // between the top line and the preview
    static constexpr int rowTopGap = 6;   // between the name, the time and the unpin button
    static constexpr double nameText = 13;
    static constexpr double timeText = 13;
    static constexpr int unpin = 20;
    static constexpr int unpinRadius = 6;
    static constexpr int unpinIcon = 14;
    static constexpr int unpinPadding = 3;
    static constexpr double previewText = 13.5;
    static constexpr double previewLineHeight = 1.4;
    static constexpr int previewLines = 3;
    // Placed 10 under its anchor, kept 24 from the window's bottom and 8 from either side.
    static constexpr int anchorGap = ui::HeaderPanelMetrics::anchorGap;
    static constexpr int bottomRoom = ui::HeaderPanelMetrics::bottomRoom;
    static constexpr int windowSide = ui::HeaderPanelMetrics::windowSide;
};

// The rounded card the header panels sit in.
struct HeaderPanelCardMetrics {
    static constexpr int radius = 12;
    static constexpr int anchorGap = ui::HeaderPanelMetrics::anchorGap;    // below the title-bar button
    static constexpr int windowSide = ui::HeaderPanelMetrics::windowSide;  // kept inside the window's sides
};

// The welcome at the top of a channel: the disc, its heading and line.
struct ChannelWelcomeMetrics {
    static constexpr int disc = 64;
    static constexpr int discIcon = 32;
    static constexpr int left = 16;
    static constexpr int top = 24;
    static constexpr int right = 16;
    static constexpr int bottom = 12;
    static constexpr int headingGap = 10;  // from the disc to the heading
    static constexpr int lineGap = 4;      // from the heading to the line
    static constexpr double headingText = 22;
    static constexpr double lineText = 14;
};

// The notices of the areas: the direct chat's strips, the bordered panels under the list, the channel that
// is loading or out of reach and the call room's chat note.
struct ChatNoticeMetrics {
    // A strip: its text, and a button 40 high.
    static constexpr int stripLeft = 16;
    static constexpr int stripVertical = 10;
    static constexpr int stripRight = 9;
    static constexpr int stripSpacing = 14;
    static constexpr double stripText = 14;
    static constexpr double stripLineHeight = 1.45;
    static constexpr int buttonHeight = 40;
    static constexpr int buttonRadius = 8;
    static constexpr int buttonSide = 16;
    static constexpr double buttonText = 14;
    static constexpr double buttonTint = 0.12;  // the accent over the surface
    // A panel: 16 from the sides and the bottom, 12 from the list.
    static constexpr int panelSide = 16;
    static constexpr int panelTop = 12;
    static constexpr int panelBottom = 16;
    static constexpr int panelPaddingH = 14;
    static constexpr int panelPaddingV = 12;
    static constexpr int panelSpacing = 10;
    static constexpr int panelIcon = 17;
    static constexpr int panelRadius = 8;
    static constexpr double panelText = 13;
    static constexpr double panelLineHeight = 1.4;
    // The channel still loading, or out of reach.
    static constexpr int spinner = 24;
    static constexpr int lockIcon = 28;
    static constexpr int unavailableSpacing = 10;
    static constexpr double unavailableText = 13.5;
    // The call room's chat note.
    static constexpr int noteSide = 16;
    static constexpr int noteTop = 8;
    static constexpr int noteBottom = 4;
    static constexpr double noteText = 12;
    static constexpr double noteLineHeight = 1.45;
};

// The contact card in a message (its row as the other cards' rows): the friend square beside the message
// button.
struct ContactCardMetrics {
    static constexpr int friendGap = 12;      // from the message button to the friend square
    static constexpr int phoneFriendGap = 8;  // the same on the phone
    static constexpr int friendRadius = 8;
    static constexpr int friendIcon = 16;
    static constexpr int avatarPicture = 96;
};

}  // namespace talemo::chat
