#pragma once

// The measures of the sign-in screen: the desktop card over the glowing window, the phone column under the
// brand, the form both share (each with its phone value where the two differ) and the pieces of the form.

namespace talemo::signin {

// The desktop layout: a 420 wide card (radius 18) centred in the window, the call-room card under it.
struct SignInCardMetrics {
    static constexpr int width = 420;
    static constexpr int radius = 18;
    static constexpr int padding = 32;     // inside the card, every side
    static constexpr int windowSide = 24;  // the least room left and right of the card
    static constexpr int windowTopBottom = 32;
    static constexpr int callRoomGap = 16;  // from the card to the call-room card
    static constexpr int bodySpacing = 18;  // between the pieces of the form inside the card
    // The language switch 16 from the right and 14 from the top; the back link at (8, 6).
    static constexpr int languageRight = 16;
    static constexpr int languageTop = 14;
    static constexpr int backLeft = 8;
    static constexpr int backTop = 6;
};

// The phone layout: a column under the brand, the legal line at its foot.
struct SignInPhoneMetrics {
    static constexpr int side = 24;
    static constexpr int top = 8;
    static constexpr int brandAbove = 34;  // from the top row to the brand
    static constexpr int brandBelow = 30;  // from the brand to the form
    static constexpr int bodySpacing = 16;
    static constexpr int legalAbove = 24;
    static constexpr int legalBelow = 30;
    static constexpr int emailFixHeight = 44;  // the touch height of the suggested address
};

// The form, on either layout.
struct SignInFormMetrics {
    // The title 26 (weight 500, 1.55 lines, letters -0.52 closer) on the desktop, 19 on the phone; 6 (4) to
    // the subtitle, 13.5 (13) on 1.5 lines.
    static constexpr double title = 26;
    static constexpr double titleLineHeight = 1.55;
    static constexpr double titleLetterSpacing = -0.52;
    static constexpr double phoneTitle = 19;
    static constexpr int headerGap = 6;
    static constexpr int phoneHeaderGap = 4;
    static constexpr double subtitle = 13.5;
    static constexpr double phoneSubtitle = 13;
    static constexpr double subtitleLineHeight = 1.5;
    static constexpr double emailFix = 12.5;  // the suggested address beside the mail field
    static constexpr double phoneEmailFix = 13;
    static constexpr int passwordGap = 10;  // from the password field to the forgotten-password link
    static constexpr int linksGap = 4;      // between the links under the form
    // The pending view: the spinner (17) 10 from the polling text (13) and the link's lifetime (11.5); the
    // spam hint 12 (12.5) on 1.5 lines.
    static constexpr int pendingSpacing = 10;
    static constexpr int spinner = 17;
    static constexpr double pollingText = 13;
    static constexpr double lifetimeText = 11.5;
    static constexpr double spamHint = 12;
    static constexpr double phoneSpamHint = 12.5;
    static constexpr double spamHintLineHeight = 1.5;
    // The guest-claim close button, 40 with a 20 icon at (8, 8).
    static constexpr int guestClose = 40;
    static constexpr int guestCloseIcon = 20;
    static constexpr int guestCloseInset = 8;
};

// The restore view of an account pending deletion: the 64 glyph (30 icon), 16 to the title (19, 500, 1.55),
// 8 to the body (14 on 1.55), 20 to the main action, 10 to the second.
struct SignInRestoreMetrics {
    static constexpr int glyph = 64;
    static constexpr int glyphIcon = 30;
    static constexpr int titleAbove = 16;
    static constexpr double title = 19;
    static constexpr double titleLineHeight = 1.55;
    static constexpr int bodyAbove = 8;
    static constexpr double body = 14;
    static constexpr double bodyLineHeight = 1.55;
    static constexpr int actionAbove = 20;
    static constexpr int secondAbove = 10;
};

// The fields: the desktop field is the kit's input group (text 14); the phone field a box of its own, 48
// high with a 3 focus glow around it, radius 14, the label (12) 7 above it and the text at 15.
struct AuthFieldMetrics {
    static constexpr double desktopText = 14;
    static constexpr double phoneLabel = 12;
    static constexpr int phoneLabelGap = 7;
    static constexpr int phoneBoxHeight = 48;
    static constexpr int phoneBoxRadius = 14;
    static constexpr int phoneGlow = 3;
    static constexpr int phoneTextSide = 14;    // inside the box, left (and right without the eye)
    static constexpr int phoneEyeSide = 2;      // right of the eye
    static constexpr int phoneTrailingGap = 8;  // before a trailing piece
    static constexpr double phoneText = 15;
    static constexpr int hiddenLetterSpacing = 3;  // between the bullets of a hidden password
    // The eye of a password field: 32 (44 on the phone), radius 8, icon 18 (19).
    static constexpr int eye = 32;
    static constexpr int phoneEye = 44;
    static constexpr int eyeRadius = 8;
    static constexpr int eyeIcon = 18;
    static constexpr int phoneEyeIcon = 19;
    // The help text (11.5 on 1.45) and the strength meter, 6 under the field.
    static constexpr double help = 11.5;
    static constexpr double helpLineHeight = 1.45;
    static constexpr int helpAbove = 6;
    // The strength meter: three bars 3 high (radius 2), 5 apart, 9 before the word (11).
    static constexpr int strengthBar = 3;
    static constexpr int strengthBarRadius = 2;
    static constexpr int strengthSpacing = 5;
    static constexpr int strengthWordPull = 4;  // with the spacing: 9 before the word
    static constexpr double strengthWord = 11;
    static constexpr int keyboardLinkRadius = 4;
};

// The phone's own button: 50 high (radius 14) when large, else 40 (radius 8); its label 15.5 (13.5), 8 in.
struct AuthButtonMetrics {
    static constexpr int largeHeight = 50;
    static constexpr int height = 40;
    static constexpr int largeRadius = 14;
    static constexpr int radius = 8;
    static constexpr double largeLabel = 15.5;
    static constexpr double label = 13.5;
    static constexpr int labelSide = 8;
};

// The error and info banners and the deletion plaque: radius 8, their icon 15 (17), the text 12.5 (13).
struct AuthBannerMetrics {
    static constexpr int radius = 8;
    static constexpr int side = 12;
    static constexpr int topBottom = 9;
    static constexpr int spacing = 8;
    static constexpr int icon = 15;
    static constexpr double text = 12.5;
    static constexpr double lineHeight = 1.45;
    static constexpr int plaqueTopBottom = 10;
    static constexpr int plaqueSpacing = 10;
    static constexpr int plaqueIcon = 17;
    static constexpr double plaqueText = 13;
};

// The pieces around the form: the links, the legal line, the language switch, the way back to the account,
// the call-room entries, the "or" line and the brand.
struct SignInSideMetrics {
    static constexpr int phoneLinkRadius = 8;
    static constexpr int phoneLinkHeight = 44;
    static constexpr double phoneLinkText = 13.5;
    static constexpr double linkText = 13;
    static constexpr double linkLineHeight = 1.55;
    static constexpr double legalText = 11.5;
    static constexpr double legalLineHeight = 1.55;
    // The language switch: segments 40×28 (44×32 on the phone), radius 7 inside the row's border of radius 8.
    static constexpr int languageBorder = 1;
    static constexpr int languageWidth = 40;
    static constexpr int languageHeight = 28;
    static constexpr int phoneLanguageWidth = 44;
    static constexpr int phoneLanguageHeight = 32;
    static constexpr int languageSegmentRadius = 7;
    static constexpr int languageRadius = 8;
    static constexpr double languageText = 11.5;
    static constexpr double phoneLanguageText = 12;
    // The way back to the account: 44 high, radius 8, 8 in on the left and 10 on the right, caret 16.
    static constexpr int backHeight = 44;
    static constexpr int backRadius = 8;
    static constexpr int backLeft = 8;
    static constexpr int backRight = 10;
    static constexpr int backSpacing = 6;
    static constexpr int backCaret = 16;
    static constexpr double backText = 14;
    // The call-room entries: a card (radius 14) whose glyph (radius 12) is 40 with a 19 icon on the desktop,
    // a 72 high row with a 44 glyph (21 icon) on the phone.
    static constexpr int entryRadius = 14;
    static constexpr int glyphRadius = 12;
    static constexpr int cardPadding = 16;
    static constexpr int cardSpacing = 14;
    static constexpr int cardGlyph = 40;
    static constexpr double cardGlyphIcon = 19;
    static constexpr int cardTextGap = 4;
    static constexpr double cardTitle = 14.5;
    static constexpr double cardTitleLineHeight = 1.55;
    static constexpr double cardBody = 13;
    static constexpr double cardBodyLineHeight = 1.45;
    static constexpr double cardButtonText = 13.5;
    static constexpr int cardButtonMaxWidth = 140;
    static constexpr int rowHeight = 72;
    static constexpr int rowSide = 14;
    static constexpr int rowTopBottom = 12;
    static constexpr int rowSpacing = 14;
    static constexpr int rowGlyph = 44;
    static constexpr double rowGlyphIcon = 21;
    static constexpr int rowTextGap = 3;
    static constexpr double rowTitle = 15.5;
    static constexpr double rowBody = 13;
    static constexpr double rowBodyLineHeight = 1.4;
    static constexpr int rowCaret = 18;
    // The "or" line: 1 px lines 12 from the word (12).
    static constexpr int orSpacing = 12;
    static constexpr double orText = 12;
    // The brand: the 56 logo 12 above the name (24, 500).
    static constexpr int brandSpacing = 12;
    static constexpr int brandLogo = 56;
    static constexpr double brandName = 24;
};

}  // namespace talemo::signin
