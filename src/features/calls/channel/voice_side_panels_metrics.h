#pragma once

// The measures of the voice channel's side pieces: the chat panel, the desktop resume card and the phone's
// resume strip.

namespace talemo::calls {

struct VoiceChatPanelMetrics {
    static constexpr int headerHeight = 48;
    static constexpr int headerLeft = 16;
    static constexpr int headerRight = 8;
    static constexpr int titleLineGap = 1;  // the title to the channel line
    static constexpr double titleSize = 14.5;
    static constexpr double channelSize = 12.5;
    static constexpr double channelLineHeight = 1.55;
    static constexpr int closeGap = 8;  // before the close button
    static constexpr int closeFace = 36;
    static constexpr int closeGlyph = 17;
    static constexpr int glyphRadius = 8;   // the close buttons of the panel and the resume card
    static constexpr int noticeInset = 24;  // around a notice in place of the chat
    static constexpr double noticeSize = 13.5;
    static constexpr double noticeLineHeight = 1.5;
    static constexpr int spinner = 20;
    static constexpr double roomNoteSize = 12;
    static constexpr double roomNoteLineHeight = 1.45;
    static constexpr double readOnlySize = 13;
    static constexpr int readOnlyHeight = 40;  // at least
};

struct VoiceResumeCardMetrics {
    static constexpr int inset = 8;     // the card inside its slot
    static constexpr int padding = 12;  // inside the card
    static constexpr int radius = 12;
    static constexpr int rowGap = 12;  // the top row to the reconnect button
    static constexpr int topGap = 10;  // between the badge, the texts and the dismiss button
    static constexpr int badge = 36;
    static constexpr int badgeRadius = 10;
    static constexpr int badgeIcon = 17;
    static constexpr int textGap = 2;
    static constexpr double titleSize = 14;
    static constexpr double subtitleSize = 12.5;
    static constexpr double subtitleLineHeight = 1.45;
    static constexpr int dismissFace = 28;
    static constexpr int dismissGlyph = 16;
    static constexpr int buttonRadius = 8;
    static constexpr int buttonHeight = 40;  // at least
    static constexpr int buttonPadding = 18;
    static constexpr double buttonTextSize = 14;
};

struct VoiceLostRowMetrics {
    static constexpr int height = 56;
    static constexpr int leftInset = 12;
    static constexpr int rightInset = 8;
    static constexpr int badge = 36;
    static constexpr int badgeRadius = 8;
    static constexpr int badgeIcon = 19;
    static constexpr int gap = 10;  // badge to texts, texts to the reconnect button
    static constexpr int textGap = 2;
    static constexpr double titleSize = 14.5;
    static constexpr double lineSize = 12;
    static constexpr double lineHeight = 1.55;
    static constexpr int buttonHeight = 36;  // and the narrow square's side
    static constexpr int buttonRadius = 8;
    static constexpr int buttonPadding = 12;
    static constexpr double buttonTextSize = 13.5;
    static constexpr int buttonIcon = 16;
    static constexpr int closeGap = 4;
    static constexpr int closeWidth = 28;
    static constexpr int closeHeight = 36;
    static constexpr int closeRadius = 8;
    static constexpr int closeGlyph = 16;
    static constexpr int narrowUpTo = 340;  // at this width or less the button is the round-arrow square
};

}  // namespace talemo::calls
