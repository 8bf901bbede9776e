#pragma once

// The frame the cards under a message's bubble share (invite, call-room and contact cards): a box with
// 14 px space left and right and 12 above and below, a 1 px outline rounded 8, a caption of 11 px capitals
// and, 10 below it, the card's 48 px body (on the phone, with an action, the 44 px action under it).

#include <QPainter>
#include <QRect>
#include <QString>

#include "shared/widgets/app_button.h"
#include "shared/widgets/kit/text.h"

namespace talemo::ui {
struct Tokens;
}

namespace talemo::chat::cards {

inline constexpr int kPadH = 14, kPadV = 12, kGap = 10, kCaption = 14, kBody = 48, kCardMax = 380;

// The cards' frame and their body's row: a tile (or avatar) of the body's height, then a name line and a
// second line, and the action at the row's end (36 high; the phone's 44 under the body).
struct CardMetrics {
    static constexpr int radius = 8;
    static constexpr double captionText = 11;
    static constexpr double captionSpacing = 0.66;
    static constexpr int button = 36;
    static constexpr int phoneButton = 44;
    static constexpr int textGap = 12;  // from the tile to the texts, and from the texts to the action
    static constexpr int nameTop = 4;   // the name line: 4 below the body's top, 19 high
    static constexpr int nameLine = 19;
    static constexpr int secondTop = 26;  // the second line: 26 below the body's top, 17 high
    static constexpr int secondLine = 17;
    static constexpr int asideTop = 15;  // a remark at the row's end ("you", "inside"): 15 below, 18 high
    static constexpr int asideLine = 18;
    static constexpr int asideWidth = 200;
    static constexpr double nameText = 15;
    static constexpr double secondText = 12.5;
    static constexpr double asideText = 13;
    static constexpr int tileRadius = 16;
    static constexpr int tileIcon = 22;
    static constexpr double serverIconText = 20;
    // The call-room card: its name 2 below the top over a line of two (24 high, 24 below the top); a room
    // that is gone has its one line 14 below.
    static constexpr int roomNameTop = 2;
    static constexpr int roomLineTop = 24;
    static constexpr int roomLineHeight = 24;
    static constexpr int roomLines = 2;
    static constexpr int goneLineTop = 14;
    static constexpr double liveTint = 0.18;  // the online colour behind a live room's tile
};

// The invite preview dialog: the server's 64 icon (rounded 20, initials at 24) 14 from its name, the
// dialog's parts 12 apart.
struct InvitePreviewMetrics {
    static constexpr int spacing = 12;
    static constexpr int iconGap = 14;
    static constexpr int icon = 64;
    static constexpr int iconRadius = 20;
    static constexpr double iconText = 24;
};

// The cards' buttons: medium with a 13.5 px label (other sizes as they are).
ui::AppButton::Options cardButton(ui::AppButtonKind kind, ui::AppButtonSize size = ui::AppButtonSize::medium);
int cardHeight(bool phone, bool withAction);
// The body's row inside a card of rectangle `card`.
QRectF bodyRect(const QRectF& card);
// The outline and the caption.
void paintFrame(QPainter& p, const QRectF& card, const ui::Tokens& tokens, const QString& caption);
// The action button's place: the phone's full-width row under the body, else `width` at the body's end.
QRect actionRectIn(const QRect& card, bool phone, int width);

}  // namespace talemo::chat::cards
