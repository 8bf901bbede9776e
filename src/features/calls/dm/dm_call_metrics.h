#pragma once

// The measures of the direct-call screens: the desktop stage with its people, clock line and call circles,
// the two 40-pixel strips (the own call collapsed, a call going on without the user), the phone shell's forms
// of the same stage, and the phone's full call page. Text sizes are in logical pixels.

namespace talemo::calls {

// The desktop stage and its strips.
struct DmStageMetrics {
    // The expanded stage: 16 at the sides, 28 above, 22 below; people, clock line and circles 18 apart.
    static constexpr int paddingSide = 16;
    static constexpr int paddingTop = 28;
    static constexpr int paddingBottom = 22;
    static constexpr int spacing = 18;
    static constexpr double clockText = 12.5;
    // Above the messages in the video layout: this share of the window's height, within these bounds.
    static constexpr double videoShare = 0.45;
    static constexpr int videoMinHeight = 260;
    static constexpr int videoMaxHeight = 480;
    static constexpr int fallbackWindowHeight = 800;  // before the stage sits in a window
    // The ground's glow: the accent's share at the top centre, where it has faded (of the radius), and how
    // wide the ellipse is against the box.
    static constexpr double glowShare = 0.08;
    static constexpr double glowFadeAt = 0.7;
    static constexpr double glowWidthShare = 0.6;
    // The corner buttons: 12 from the top and right edges, 6 apart.
    static constexpr int cornerInset = 12;
    static constexpr int cornerSpacing = 6;
    static constexpr int cornerCircle = 28;
    static constexpr int cornerIcon = 14;
    static constexpr double disabledOpacity = 0.45;  // the pop-out circle while nobody's stream is watched
    // The people row: tiles 48 apart, each label 140 wide.
    static constexpr int peopleSpacing = 48;
    // A person: avatar 96 inside a 6 inset, speaking ring 2, badge 24, the label 10 below; the ringing
    // halo stands 16 out.
    static constexpr int personAvatar = 96;
    static constexpr int personInset = 6;
    static constexpr double personRing = 2;
    static constexpr int personBadge = 24;
    static constexpr double personBadgeShare = 0.16;
    static constexpr int personLabelGap = 10;
    static constexpr int haloExtent = 16;
    static constexpr int labelWidth = 140;
    static constexpr double labelText = 14;
    // The ring status 12 under the row, the ring-again button 10 under it.
    static constexpr int ringStatusTop = 12;
    static constexpr double ringStatusText = 12.5;
    static constexpr int ringStatusLines = 2;
    static constexpr int ringAgainTop = 10;
    static constexpr int ringAgainRadius = 8;
    static constexpr int ringAgainHeight = 32;  // at least
    static constexpr int ringAgainSide = 14;
    static constexpr double ringAgainText = 13;
    // The call circles, 10 apart; the mute circle fades while deafened.
    static constexpr int circleSpacing = 10;
    static constexpr int circle = 44;
    static constexpr int circleIcon = 19;
    static constexpr double deafenedMuteOpacity = 0.4;
    // The strips: 40 high, 12 before and 8 after their row.
    static constexpr int stripHeight = 40;
    static constexpr int stripLeft = 12;
    static constexpr int stripRight = 8;
    static constexpr int stripAvatar = 24;
    static constexpr int stripAvatarGap = 10;  // from the avatars to the text
    static constexpr int stripGap = 8;         // between the texts, and before the buttons
    static constexpr double stripNameText = 14;
    static constexpr double stripClockText = 12.5;
    static constexpr int stripButton = 32;
    static constexpr int stripButtonIcon = 17;
    static constexpr int stripButtonRadius = 8;
    static constexpr int stripButtonSpacing = 2;
    // Speaking bars: 12 high, bars 2 wide and 2 apart.
    static constexpr int barsHeight = 12;
    static constexpr double barWidth = 2;
    static constexpr double barGap = 2;
    // The ongoing-call strip: at most three avatars, each 18 after the one before, ringed 2 wide.
    static constexpr int ongoingAvatars = 3;
    static constexpr int ongoingOverlapStep = 18;
    static constexpr double ongoingRing = 2;
    static constexpr double ongoingText = 14;
    static constexpr int joinVideoGap = 6;  // from the join button to join with video
    // The join button: radius, height, icon and label, and the space at its sides.
    static constexpr int joinRadius = 8;
    static constexpr int joinHeight = 32;
    static constexpr int joinIcon = 15;
    static constexpr double joinText = 13;
    static constexpr int joinWeight = 500;
    static constexpr int joinSide = 12;
    // The icon stands this far from the label, further for large icons.
    static constexpr int joinLargeIcon = 16;  // above this an icon counts as large
    static constexpr int joinIconGap = 6;
    static constexpr int joinLargeIconGap = 8;
    // The muted badge's ring in the ground, and how far the badge's corner stands inside the avatar's.
    static constexpr double badgeRing = 2.5;
    static constexpr int badgeInside = 22;
};

// The phone shell's forms of the direct-call stage.
struct PhoneDmStageMetrics {
    // The active stage: 12 at the sides, 40 above (under the head), 14 below; its blocks 14 apart.
    static constexpr int paddingSide = 12;
    static constexpr int paddingTop = 40;
    static constexpr int paddingBottom = 14;
    static constexpr int spacing = 14;
    // The head at the top left: 14 in, 12 down; the phone icon 7 before the clock.
    static constexpr int headLeft = 14;
    static constexpr int headTop = 12;
    static constexpr int headSpacing = 7;
    static constexpr int headIcon = 13;
    static constexpr double clockText = 11.5;
    // The corner buttons, 2 apart, 10 from the right and 8 from the top.
    static constexpr int cornerSpacing = 2;
    static constexpr int cornerRight = 10;
    static constexpr int cornerTop = 8;
    static constexpr int cornerButton = 28;
    static constexpr int cornerIcon = 14;
    // The people: columns 34 apart; the name line's pieces 6 apart; the ring status 10 above ring again.
    static constexpr int peopleSpacing = 34;
    static constexpr double labelText = 12.5;
    static constexpr int labelSpacing = 6;
    static constexpr int ringSpacing = 10;
    static constexpr int ringAgainRadius = 8;
    static constexpr int ringAgainHeight = 32;  // at least
    static constexpr int ringAgainSide = 12;
    // A person: avatar 76 inside a 3 inset, ring 2.5, badge 22 standing 1 further in, name 8 below.
    static constexpr int personAvatar = 76;
    static constexpr int personInset = 3;
    static constexpr double personRing = 2.5;
    static constexpr int personBadge = 22;
    static constexpr int personBadgeIn = 1;
    static constexpr double personBadgeShare = 0.30;
    static constexpr int personLabelGap = 8;
    // Speaking bars: 10 high, bars 2.5 wide and 1.5 apart.
    static constexpr int barsHeight = 10;
    static constexpr double barWidth = 2.5;
    static constexpr double barGap = 1.5;
    // The pill of call buttons: stadium buttons 38 high, the hang-up wider, 8 apart inside the pill's
    // margins; the pill stands 11 taller than its buttons (its margins and shadow).
    static constexpr int pillButton = 38;
    static constexpr int pillButtonIcon = 17;
    static constexpr int pillExtra = 11;
    static constexpr int pillSide = 6;
    static constexpr int pillTop = 5;
    static constexpr int pillBottom = 6;
    static constexpr int pillSpacing = 8;
    static constexpr int hangUpWidth = 44;
    static constexpr int hangUpIcon = 18;
    static constexpr int dividerHeight = 22;
    static constexpr double disabledOpacity = 0.4;
    static constexpr double pillGroundShare = 0.72;  // the ground's opacity
    // The collapsed strip: at least 40 high, 12 before and 6 after its row, its pieces 9 apart; 8 and 6
    // around it.
    static constexpr int stripRadius = 8;
    static constexpr int stripHeight = 40;
    static constexpr int stripLeft = 12;
    static constexpr int stripRight = 6;
    static constexpr int stripSpacing = 9;
    static constexpr int stripIcon = 14;
    static constexpr double stripClockText = 12.5;
    static constexpr int stripAroundSide = 8;
    static constexpr int stripAroundTop = 6;
    // The ongoing-call panel: 12 at the sides, 16 above and below; avatars 56, 12 apart; 10 and 12 between
    // the avatars, the text and the buttons.
    static constexpr int ongoingSide = 12;
    static constexpr int ongoingTop = 16;
    static constexpr int ongoingAvatar = 56;
    static constexpr int ongoingAvatarSpacing = 12;
    static constexpr int ongoingAvatarsGap = 10;
    static constexpr double ongoingText = 14;
    static constexpr int ongoingButtonsTop = 12;
    static constexpr int ongoingButtonSpacing = 10;
    // Its join button and join with video.
    static constexpr int joinRadius = 10;
    static constexpr int joinHeight = 44;
    static constexpr int joinIcon = 18;
    static constexpr double joinText = 14;
    static constexpr int joinWeight = 600;
    static constexpr int joinSide = 16;
    static constexpr int joinVideo = 44;
    static constexpr int joinVideoRadius = 10;
    static constexpr int joinVideoIcon = 20;
};

// The phone's full call page (the answered call): its faces for audio, video, a watched stream, the own share
// and landscape, the picture-in-picture and the controls.
struct DmCallPageMetrics {
    // The header: 44 high, its back and flip buttons 44 square with 20 icons, the clock at 13.
    static constexpr int headerHeight = 44;
    static constexpr int headerButton = 44;
    static constexpr int headerIcon = 20;
    static constexpr double headerClockText = 13;
    static constexpr int faceTop = 8;  // above the header of the portrait faces
    // The dark capsules over video: 10 at the sides, their pieces 6 apart.
    static constexpr int pillSide = 10;
    static constexpr int pillSpacing = 6;
    static constexpr double waitingText = 13;
    // The round controls: 54 wide with 22 icons in rows 12 apart; the hang-up's icon 23.
    static constexpr int circle = 54;
    static constexpr int circleIcon = 22;
    static constexpr int circleSpacing = 12;
    static constexpr int hangUpIcon = 23;
    // The audio face's controls: 58 columns 12 apart, the circle's label 6 below at 11.
    static constexpr int mainColumn = 58;
    static constexpr int mainIcon = 23;
    static constexpr int mainLabelGap = 6;
    static constexpr double mainLabelText = 11;
    // The landscape capsule: 48 high, 6 inside, buttons 36 with 16 icons 8 apart, a divider 20 high, the
    // hang-up 42 wide with a 17 icon.
    static constexpr int capsuleHeight = 48;
    static constexpr int capsulePadding = 6;
    static constexpr int capsuleSpacing = 8;
    static constexpr int capsuleButton = 36;
    static constexpr int capsuleIcon = 16;
    static constexpr int capsuleDividerHeight = 20;
    static constexpr int capsuleHangUpWidth = 42;
    static constexpr int capsuleHangUpIcon = 17;
    // The audio face: the header 24 in, 24 free below; the peer 48 under the header: a 128 avatar in a 6
    // inset, the name 18 below at 27, the speaking bars 6 below (12 high, bars 3 wide and 2 apart).
    static constexpr int audioHeaderSide = 24;
    static constexpr int audioBottom = 24;
    static constexpr int audioPeerTop = 48;
    static constexpr int peerAvatar = 128;
    static constexpr int peerInset = 6;
    static constexpr int peerNameTop = 18;
    static constexpr double peerNameText = 27;
    static constexpr int peerBarsTop = 6;
    static constexpr int peerBarsHeight = 12;
    static constexpr double peerBarWidth = 3;
    static constexpr double peerBarGap = 2;
    // Hold to talk: 24 at the sides and 16 below on the audio face, 22 and 14 or 16 on the others.
    static constexpr int audioHoldSide = 24;
    static constexpr int holdSide = 22;
    static constexpr int holdBottom = 16;
    static constexpr int videoHoldBottom = 14;
    // The end-call bar, 20 under the controls: 24 in, at least 52 high, radius 14, icon 19 and label 15.5,
    // 9 apart.
    static constexpr int endTop = 20;
    static constexpr int endSide = 24;
    static constexpr int endHeight = 52;
    static constexpr int endRadius = 14;
    static constexpr int endSpacing = 9;
    static constexpr int endIcon = 19;
    static constexpr double endText = 15.5;
    // The own tile of the audio face: 64 square, radius 18, 20 from the right, its top under the header
    // (8 + 44) and 68 more; the initial at 22 in a 28 line; the label 5 under it at 10.5 in a 14 line; the
    // muted badge 22 (icon 11, ring 2) standing 4 into the tile's right edge and 14 up from its bottom.
    static constexpr int selfTile = 64;
    static constexpr int selfRadius = 18;
    static constexpr int selfRight = 20;
    static constexpr int selfBelowHeader = 68;
    static constexpr double selfLetterText = 22;
    static constexpr int selfLetterHeight = 28;
    static constexpr int selfLabelGap = 5;
    static constexpr double selfLabelText = 10.5;
    static constexpr int selfLabelHeight = 14;
    static constexpr int selfBadge = 22;
    static constexpr int selfBadgeIcon = 11;
    static constexpr int selfBadgeRing = 2;
    static constexpr int selfBadgeInto = 4;
    static constexpr int selfBadgeRise = 14;
    // The landscape stream's own tile: 104 × 62, radius 10; its name 6 in at 10.5 (12 for "you") in a 16
    // line; the muted badge 20 (icon 10) 6 in from the bottom left.
    static constexpr int selfVideoWidth = 104;
    static constexpr int selfVideoHeight = 62;
    static constexpr int selfVideoRadius = 10;
    static constexpr double selfVideoNameText = 10.5;
    static constexpr double selfVideoYouText = 12;
    static constexpr int tileInset = 6;  // of the names and badges inside tiles
    static constexpr int tileLabelHeight = 16;
    static constexpr int videoBadge = 20;
    static constexpr int videoBadgeIcon = 10;
    // The picture-in-picture: 92 × 124 (radius 16) over a portrait video, 124 × 70 (radius 12) in
    // landscape, clear of the top and bottom bands (its place from the sides and its glide home are
    // PipMetrics); its badge 20 (icon 10) from 92 wide, else 18 (icon 9); a drag starts past 6.
    static constexpr int pipWidth = 92;
    static constexpr int pipHeight = 124;
    static constexpr int pipRadius = 16;
    static constexpr int pipTop = 118;
    static constexpr int pipBottom = 256;
    static constexpr int pipLandscapeWidth = 124;
    static constexpr int pipLandscapeHeight = 70;
    static constexpr int pipLandscapeRadius = 12;
    static constexpr int pipLandscapeTop = 60;
    static constexpr int pipLandscapeBottom = 96;
    static constexpr int pipSmallBadge = 18;
    static constexpr int pipSmallBadgeIcon = 9;
    static constexpr double pipLabelText = 11;
    // The glass card of a side without video: the avatar or initial, the label 7 below, the speaking row.
    static constexpr int pipGlassFace = 44;
    static constexpr double pipGlassLetterText = 20;
    static constexpr int pipGlassLetterHeight = 26;
    static constexpr int pipGlassGap = 7;
    static constexpr double pipGlassLabelText = 11;
    static constexpr int pipGlassBars = 9;
    static constexpr int pipDragThreshold = 6;
    static constexpr int controlsFadeMs = 150;
    // The video face: the header 10 in and 6 down; the buttons 26 above the bottom; the name pill (28, text
    // 12.5, bars 9 / 2.5 / 1.5) 14 in and 98 above the bottom; the swap hint (24, icon 12, 5 apart, 10.5)
    // 190 above the bottom.
    static constexpr int videoHeaderSide = 10;
    static constexpr int videoHeaderTop = 6;
    static constexpr int videoButtonsBottom = 26;
    static constexpr int namePillHeight = 28;
    static constexpr double namePillText = 12.5;
    static constexpr int namePillBarsHeight = 9;
    static constexpr double namePillBarWidth = 2.5;
    static constexpr double namePillBarGap = 1.5;
    static constexpr int namePillSide = 14;
    static constexpr int namePillBottom = 98;
    static constexpr int hintHeight = 24;
    static constexpr int hintIcon = 12;
    static constexpr int hintSpacing = 5;
    static constexpr double hintText = 10.5;
    static constexpr int hintBottom = 190;
    // The stream face: 60 free below, the box 46 under the header (at least 180 high, 16:9 of the width);
    // its pills 10 in: live and watching (24, text 10.5, eye 12), whose screen (26, icon 13, 11.5), the
    // fullscreen button (32, icon 16, radius 8); the rotate hint 14 below (icon 14, 12.5, 6 apart).
    static constexpr int streamBottom = 60;
    static constexpr int streamBoxTop = 46;
    static constexpr int streamBoxMinHeight = 180;
    static constexpr int streamInset = 10;
    static constexpr int smallPillHeight = 24;
    static constexpr double smallPillText = 10.5;
    static constexpr int smallPillIcon = 12;
    static constexpr int screenOfHeight = 26;
    static constexpr int screenOfIcon = 13;
    static constexpr double screenOfText = 11.5;
    static constexpr int fullscreenButton = 32;
    static constexpr int fullscreenIcon = 16;
    static constexpr int squareRadius = 8;  // of the fullscreen and exit buttons
    static constexpr int rotateTop = 14;
    static constexpr int rotateIcon = 14;
    static constexpr double rotateText = 12.5;
    static constexpr int rotateSpacing = 6;
    // The own share's face: an 88 round with its 38 icon, the title 16 below at 21, the status 16 below
    // (13, the dot 7 before), the pills 16 below (36 high, 10 apart, 14 in, icon 15 and text 13 6 apart),
    // the note 16 below (12, three lines in 300 × 48).
    static constexpr int shareBadge = 88;
    static constexpr int shareBadgeIcon = 38;
    static constexpr int shareGap = 16;
    static constexpr double shareTitleText = 21;
    static constexpr int shareStatusSpacing = 7;
    static constexpr double shareStatusText = 13;
    static constexpr int sharePillHeight = 36;
    static constexpr int sharePillSpacing = 10;
    static constexpr int sharePillSide = 14;
    static constexpr int sharePillIconGap = 6;
    static constexpr int sharePillIcon = 15;
    static constexpr double sharePillText = 13;
    static constexpr double shareNoteText = 12;
    static constexpr int shareNoteLines = 3;
    static constexpr int shareNoteWidth = 300;
    static constexpr int shareNoteHeight = 48;
    // The landscape face: the exit button (30, icon 16) 14 in and 12 down, the title pill (26, clock 11.5)
    // 8 after it; the corner (viewers 26 with eye 12 and 11.5, or flip 36 with 18) 14 in; the name pill 30
    // above the bottom; the own tile 58 above it; the capsule 12 above it.
    static constexpr int landscapeInset = 14;
    static constexpr int landscapeTop = 12;
    static constexpr int exitButton = 30;
    static constexpr int exitIcon = 16;
    static constexpr int titleGap = 8;
    static constexpr int titlePillHeight = 26;
    static constexpr double titleClockText = 11.5;
    static constexpr int cornerTop = 14;
    static constexpr double viewersText = 11.5;
    static constexpr int flipButton = 36;
    static constexpr int flipIcon = 18;
    static constexpr int landscapeNameBottom = 30;
    static constexpr int landscapeTileBottom = 58;
    static constexpr int capsuleBottom = 12;
};

}  // namespace talemo::calls
