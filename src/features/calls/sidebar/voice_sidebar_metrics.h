#pragma once

// The measures of the call screens' sidebar pieces: the people listed under a voice channel with the stream
// preview card beside a streaming row, and the voice panel at the bottom of the sidebar.

namespace talemo::calls {

// The people under a voice channel and the preview card of a streaming row.
struct VoiceParticipantsMetrics {
    // A person's row.
    static constexpr int rowHeight = 32;
    static constexpr int rowGap = 2;                     // between two rows
    static constexpr int rowPitch = rowHeight + rowGap;  // what each row adds to the list's height
    static constexpr int rowRadius = 8;
    static constexpr int rowPadding = 8;      // left and right, inside the row
    static constexpr int listIndent = 28;     // the rows' start past the channel row's indent
    static constexpr int avatar = 24;         // the person's avatar
    static constexpr int avatarGap = 9;       // avatar to name
    static constexpr double nameSize = 13.5;  // the name's text size
    static constexpr int crownGap = 6;        // name to the host's crown
    static constexpr int crown = 12;          // the host's crown icon
    static constexpr int markGap = 5;         // before each mark after the name
    static constexpr int stateIcon = 14;      // the muted or deafened mark
    static constexpr int stateBars = 12;      // the speaking bars of the mark
    static constexpr int liveRadius = 10;     // the live pill's button
    static constexpr int camera = 14;         // the camera mark
    static constexpr int anchorOverhang =
        10;  // the row's rectangle widened by this on both sides as an anchor
    static constexpr int minimumWidth = 120;  // the list's width hint
    static constexpr int dragThreshold = 4;   // how far a press moves before a row is dragged

    // The stream preview card.
    static constexpr int cardGap = 10;    // from the row's right edge
    static constexpr int cardTopMin = 8;  // never nearer the host's top
    static constexpr int cardWidth = 300;
    static constexpr int cardPadding = 10;
    static constexpr int cardRadius = 12;
    static constexpr int frameWidth = 280;  // the picture, 16:9
    static constexpr int frameRadius = 8;
    static constexpr int frameLiveInset = 8;  // the live pill from the picture's top left corner
    static constexpr int stillIcon = 28;      // the monitor drawn in place of a picture
    static constexpr int stubTextSize = 12;   // the text drawn while the picture comes
    static constexpr int stubInset = 12;      // its left and right room
    static constexpr int sectionGap = 10;     // between the picture, the who row, the button and the hint
    static constexpr int whoGap = 8;          // avatar to the name lines
    static constexpr int whoAvatar = 28;
    static constexpr int whoLineGap = 1;  // between the name and the meta line
    static constexpr double whoNameSize = 13.5;
    static constexpr double metaSize = 12;  // the meta line and the join hint
};

// The voice panel at the bottom of the sidebar.
struct VoicePanelMetrics {
    static constexpr int sideInset = 10;  // left and right, for the content and the user card
    static constexpr int topInset = 10;
    static constexpr int bottomInset = 4;     // under the content (the user card follows)
    static constexpr int userCardBottom = 8;  // under the user card
    static constexpr int userCardRadius = 8;
    static constexpr int rowGap = 10;        // status stack to the hang-up button
    static constexpr int stackGap = 3;       // status strip to the channel identity
    static constexpr int statusHeight = 14;  // the status strip, fixed so that the panel does not jump
    static constexpr int statusGap = 6;      // between the status strip's parts
    static constexpr int statusIcon = 12;
    static constexpr int statusDot = 3;  // the round dot between the parts
    static constexpr double statusTextSize = 10;
    static constexpr double statusLetterSpacing = 1.2;
    static constexpr int pathRadius = 4;  // the identity's click target
    static constexpr int pathGap = 6;     // headline to caption
    static constexpr double headlineSize = 17;
    static constexpr double captionSize = 11;
    static constexpr int leaveSize = 32;  // the round hang-up button
    static constexpr int leaveIcon = 16;
    static constexpr int degradedGap = 4;  // above the degraded line, and its icon to its text
    static constexpr int degradedIcon = 12;
    static constexpr double degradedTextSize = 11;
    static constexpr double degradedLineHeight = 18.6;
    static constexpr int buttonsGap = 10;    // above the camera and screen buttons
    static constexpr int buttonSpacing = 8;  // between the two
    static constexpr int buttonHeight = 36;
    static constexpr int buttonRadius = 8;
    static constexpr int buttonIcon = 16;
    static constexpr int buttonIconGap = 7;  // icon to label
    static constexpr double buttonTextSize = 12.5;
    static constexpr int cardGap = 8;  // above the user card
};

}  // namespace talemo::calls
