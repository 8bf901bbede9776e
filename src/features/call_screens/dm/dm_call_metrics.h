#pragma once

// The measures of the direct-call stage: the desktop stage with its people, clock line and call circles, the
// two 40-pixel strips (the own call collapsed, a call going on without the user), and the phone shell's
// forms of the same stage. Text sizes are in logical pixels.

namespace talemo::call_screens {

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

}  // namespace talemo::call_screens
