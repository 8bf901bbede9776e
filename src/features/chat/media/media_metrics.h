#pragma once

// The measures of the media screens: pictures and videos in a message (the tiles, their error plates, the
// inline video and round video notes) and the desktop and phone viewers. Text sizes are pixels.

namespace talemo::chat {

// A picture tile in a message and the plates painted in its place when it fails or cannot be read.
struct AttachmentTileMetrics {
    static constexpr int placeholderIcon = 22;  // the picture glyph while the tile loads
    static constexpr int plateText = 12;
    static constexpr double plateInset = 12;
    static constexpr int plateIcon = 22;
    static constexpr double plateGap = 8;  // between the icon, the file name and the retry button
    // The full plate shows from 96 × 108 (the unreadable one from 96 × 80); smaller tiles get a round
    // retry button only.
    static constexpr double plateMinWidth = 96;
    static constexpr double plateMinHeight = 108;
    static constexpr double unreadableMinHeight = 80;
    static constexpr double retryHeight = 26;
    static constexpr double retryPadding = 24;  // around the retry label, both sides together
    static constexpr double retryRadius = 8;
    static constexpr double retryTextInset = 8;
    static constexpr double smallRetry = 32;
    static constexpr double smallRetryRadius = 10;
    static constexpr int smallRetryIcon = 18;
    static constexpr double unreadableTextTop = 30;  // from the lock's top to the text's
};

// A video in a message: the card's corner button and controls, the round note's ring, badge and plaque.
struct InlineVideoMetrics {
    static constexpr double noteResting = 200;  // a resting note's diameter
    // The corner button that opens the viewer: 28 square, 6 from the top right, an 8 radius.
    static constexpr int expand = 28;
    static constexpr int expandInset = 6;
    static constexpr double expandRadius = 8;
    static constexpr int expandIcon = 16;
    static constexpr int controlsHeight = 56;
    // The play badge: a 48 disc with a 22 glyph.
    static constexpr int badge = 48;
    static constexpr int badgeIcon = 22;
    // The length chip on a resting card, 6 in from the top left, 20 high.
    static constexpr int chipText = 11;
    static constexpr double chipInset = 6;
    static constexpr double chipPadding = 12;
    static constexpr double chipHeight = 20;
    static constexpr double chipRadius = 6;
    // A round note's ring: strokes of 3 on the circle inset by 1.5, the inner ring 3 further in, and a
    // sounding note's video 6 inside.
    static constexpr double ringInset = 1.5;
    static constexpr double ringStroke = 3;
    static constexpr int soundingInset = 6;
    // The plaque at a note's bottom left: the time (12, semi-bold) 8 in, the muted speaker 18 and the dot
    // 10 after it; 8 from the disc's edge (16 while sounding, 14 on the phone).
    static constexpr int plaqueText = 12;
    static constexpr double plaqueHeight = 20;
    static constexpr double plaqueRadius = 10;
    static constexpr double plaqueInset = 8;
    static constexpr double soundingPlaqueInset = 16;
    static constexpr double phoneSoundingPlaqueInset = 14;
    static constexpr double plaquePadding = 8;  // inside the plaque, either side of the time
    static constexpr double speakerRoom = 18;
    static constexpr double dotRoom = 10;
    static constexpr double dot = 6;
    static constexpr double speakerBox = 14;
    static constexpr double speakerIcon = 12;
    static constexpr double speakerTop = 3;
    static constexpr double speakerPull = 2;  // the speaker's box starts 2 before its room
};

// The desktop viewer: its 56 header, the pages between the header and the thumbnail strip, the side
// arrows beside the drawn picture.
struct MediaViewerMetrics {
    static constexpr int headerHeight = 56;
    static constexpr int side = 16;  // the header's insets, left and right
    static constexpr int avatar = 32;
    static constexpr int avatarTop = 12;
    static constexpr int avatarGap = 10;
    static constexpr int button = 36;  // the header's buttons, 4 apart, 10 from the top
    static constexpr int buttonTop = 10;
    static constexpr int buttonGap = 4;
    static constexpr double buttonRadius = 8;
    static constexpr int buttonIcon = 20;
    static constexpr int textGap = 8;  // from the text column to the buttons
    static constexpr int authorText = 14;
    static constexpr int counterText = 12;
    static constexpr int authorTop = 9;
    static constexpr int authorHeight = 20;
    static constexpr int counterTop = 29;
    static constexpr int counterAloneTop = 19;  // without an author line
    static constexpr int counterHeight = 18;
    // The pages: 68 from the top, 116 from either side with several items, 12 above the strip.
    static constexpr int pagesTop = 68;
    static constexpr int pagesSide = 116;
    static constexpr int pagesBottom = 12;
    // The arrows: 44 square, 24 beside the drawn picture (48 from the window's edge before it is known).
    static constexpr int arrow = 44;
    static constexpr int arrowGap = 24;
    static constexpr int arrowEdge = 48;
    // The thumbnail strip: 68 high, thumbnails 56 × 40, 6 apart and 8 from its top.
    static constexpr int strip = 68;
    static constexpr int thumbWidth = 56;
    static constexpr int thumbHeight = 40;
    static constexpr int thumbGap = 6;
    static constexpr int thumbTop = 8;
    static constexpr double thumbRadius = 6;
    static constexpr double thumbInset = 1;
    static constexpr double thumbRing = 2;  // the current thumbnail's accent ring
    static constexpr int thumbPlayIcon = 16;
};

// The viewer's plates over a page: the load ring with its caption, and the failed plate with its retry.
struct ViewerPlateMetrics {
    // The load ring: a 48 box, a 21 disc under an 18 cross, strokes of 3 on the box inset by 1.5; the
    // caption 10 below it, 16 high.
    static constexpr int ring = 48;
    static constexpr double ringDisc = 21;
    static constexpr int ringIcon = 18;
    static constexpr double ringInset = 1.5;
    static constexpr double ringStroke = 3;
    static constexpr int captionGap = 10;
    static constexpr int captionTop = ring + captionGap;
    static constexpr int captionHeight = 16;
    static constexpr int captionText = 13;  // 12.5 rounded to whole pixels
    static constexpr int captionRoom = 4;   // added to the caption's width
    // The failed plate: a 56 disc, the message 10 below it, the retry button 10 below that.
    static constexpr int failedDisc = 56;
    static constexpr int failedIcon = 24;
    static constexpr int messageTop = 66;
    static constexpr int messageHeight = 20;
    static constexpr int messageText = 15;  // 14.5 rounded to whole pixels
    static constexpr int messageRoom = 2;
    static constexpr int retryTop = 96;
    static constexpr int retryHeight = 36;
    static constexpr int retryPadding = 32;  // both sides together
    static constexpr int retryText = 14;
    static constexpr double retryRadius = 8;
    static constexpr int gap = 10;
};

// The phone viewer's video bar: the time line (28 high) over the row of 44 tap squares, and the scrub
// preview above the track.
struct ViewerVideoBarMetrics {
    static constexpr int width = 360;  // its preferred width
    static constexpr int height = 76;
    static constexpr int landscapeHeight = 72;
    static constexpr int text = 13;  // 12.5, to the whole pixel the font takes
    static constexpr int side = 16;  // the time line's inset (none in landscape)
    static constexpr int lineHeight = 28;
    static constexpr int trackGap = 12;  // between the track and the times
    static constexpr double trackBand = 3;
    static constexpr int rowGap = 4;   // from the time line to the row (none in landscape)
    static constexpr int rowSide = 6;  // the row's inset (none in landscape)
    static constexpr int button = 44;
    static constexpr int buttonIcon = 22;
    static constexpr int chipGap = 8;  // from the sound button to the rate chip
    // The rate chip: a 28 high pill, 10 either side of its label.
    static constexpr int chipHeight = 28;
    static constexpr double chipRadius = 14;
    static constexpr int chipPadding = 20;
    static constexpr int chipRoom = 2;
    // The scrub preview: a 120 × 68 frame with 6 corners, its time 8 below.
    static constexpr int previewWidth = 120;
    static constexpr int previewHeight = 68;
    static constexpr double previewRadius = 6;
    static constexpr int previewTimeGap = 8;
};

// A page of either viewer: the notice on a sealed picture, the loading quarter ring and the failed glyph,
// the picture's rounded corners.
struct ViewerPageMetrics {
    static constexpr int noticeText = 14;
    static constexpr int noticeInset = 24;
    static constexpr double loadRing = 42;
    static constexpr double loadStroke = 3;
    static constexpr double failedBox = 28;
    static constexpr int failedIcon = 24;  // the desktop's retry glyph in that box, 20 above the centre
    static constexpr double failedLift = 20;
    static constexpr int phoneFailedIcon = 28;
    static constexpr double radius = 10;  // the picture's corners at rest
    // The stall ring over a video: a 56 disc with a quarter arc 14 inside.
    static constexpr int stall = 56;
    static constexpr int stallInset = 14;
    static constexpr double stallStroke = 3;
    static constexpr int controlsHeight = 64;  // the desktop viewer's video controls
};

// The controls over a video: play and mute at the left, full screen at the right, the time after them
// and the seek bar above; 28 buttons under 300 wide, else 36.
struct VideoControlsMetrics {
    static constexpr int smallWidth = 300;
    static constexpr int smallButton = 28;
    static constexpr int button = 36;
    static constexpr int bottom = 4;
    static constexpr int side = 6;
    static constexpr int timeWidth = 110;
    static constexpr int timeText = 12;
    static constexpr int seekSide = 12;
    static constexpr int seekHeight = 12;
    static constexpr int seekLift = 14;      // the seek bar's top above the buttons'
    static constexpr double trackInset = 4;  // the painted track inside the seek bar, above and below
    static constexpr double trackRadius = 2;
    static constexpr double thumb = 6;      // the thumb's radius
    static constexpr double grabReach = 6;  // presses this far above or below the bar still grab it
};

// The phone viewer's chrome: the 52 header (close, the author and time, the menu), the bottom panel's
// rows and their gaps, the 44 icon buttons of its panels.
struct PhoneViewerMetrics {
    static constexpr int headerHeight = 52;
    static constexpr int side = 4;  // the header's buttons, 4 from the edges and the top
    static constexpr int button = 44;
    static constexpr int buttonIcon = 22;
    static constexpr int litInset = 4;  // a lit button's faint square inside it
    static constexpr double litRadius = 8;
    static constexpr int middleGap = 8;  // from the buttons to the middle
    static constexpr int avatar = 28;
    static constexpr int avatarTop = 12;
    static constexpr int avatarGap = 10;
    static constexpr double authorText = 14.5;
    static constexpr int authorWeight = 500;
    static constexpr double whenText = 12;
    static constexpr int whenWeight = 400;
    // Portrait: the author over the time. Landscape: side by side, 10 apart, on one line.
    static constexpr int authorTop = 8;
    static constexpr int authorHeight = 19;
    static constexpr int whenTop = 28;
    static constexpr int whenHeight = 16;
    static constexpr int lineAuthorTop = 16;
    static constexpr int lineAuthorHeight = 20;
    static constexpr int lineWhenTop = 17;
    static constexpr int lineWhenHeight = 18;
    static constexpr int lineGap = 10;
    // The bottom panel: its rows 10 apart (4 after the video bar), 16 in and 6 from the top in
    // landscape (none and 12 in portrait), 14 (30) below.
    static constexpr int landscapeMargin = 16;
    static constexpr int landscapeTop = 6;
    static constexpr int portraitTop = 12;
    static constexpr int landscapeBottom = 14;
    static constexpr int portraitBottom = 30;
    static constexpr int stripHeight = 48;
    static constexpr int actionsHeight = 52;
    static constexpr int rowGap = 10;
    static constexpr int barGap = 4;
    // The zoom chip 12 below the header (or the top), the reaction strip 12 from the right, 8 above the
    // actions.
    static constexpr int chipTop = 12;
    static constexpr int reactSide = 12;
    static constexpr int reactGap = 8;
    // A video page: the 64 play disc (a 28 glyph), the 72 skip badge 18 from its side (a 20 glyph 18 above
    // the centre, the 12 semi-bold "10 s" 1 under it, 16 high).
    static constexpr int playDisc = 64;
    static constexpr int playIcon = 28;
    static constexpr int jumpDisc = 72;
    static constexpr int jumpSide = 18;
    static constexpr double jumpIcon = 20;
    static constexpr double jumpIconLift = 18;
    static constexpr int jumpText = 12;
    static constexpr double jumpTextGap = 1;
    static constexpr double jumpTextHeight = 16;
};

// The phone viewer's panels: the album strip of thumbnails (40 square, 4 apart, the current one 44) in its
// 48 high row, the caption, and the zoom chip.
struct PhoneViewerPanelsMetrics {
    static constexpr int stripWidth = 360;  // the strip's preferred width
    static constexpr int stripHeight = 48;
    static constexpr int thumb = 40;
    static constexpr int currentThumb = 44;
    static constexpr int thumbGap = 4;
    static constexpr double pitch = thumb + thumbGap;
    static constexpr double thumbRadius = 6;
    static constexpr double currentRing = 2;  // the current thumbnail's ring, 1 inside with a 5 radius
    static constexpr double currentRingInset = 1;
    static constexpr double currentRingRadius = 5;
    static constexpr int chipText = 13;      // 12.5, to the whole pixel
    static constexpr int chipPaddingX = 24;  // both sides together
    static constexpr int chipPaddingY = 10;
    static constexpr double chipRadius = 14;
    static constexpr int captionText = 15;
    static constexpr int captionSide = 16;
};

// The phone viewer's actions row: 44 buttons (24 icons, 8 round when raised) spread evenly with 16 free at
// each side, and the share glyph's busy ring (4 inside the glyph, a stroke of 2).
struct ViewerActionsMetrics {
    static constexpr int width = 360;  // the row's preferred width
    static constexpr int height = 52;
    static constexpr int side = 16;
    static constexpr int button = 44;
    static constexpr int icon = 24;
    static constexpr double raisedRadius = 8;
    static constexpr int ringRoom = 4;
    static constexpr double ringStroke = 2;
    static constexpr double ringInset = 1;
};

}  // namespace talemo::chat
