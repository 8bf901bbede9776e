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

namespace talemo::messages::cards {

inline constexpr int kPadH = 14, kPadV = 12, kGap = 10, kCaption = 14, kBody = 48, kCardMax = 380;

// The cards' buttons: medium with a 13.5 px label (other sizes as they are).
ui::AppButton::Options cardButton(ui::AppButtonKind kind, ui::AppButtonSize size = ui::AppButtonSize::medium);
int cardHeight(bool phone, bool withAction);
// The body's row inside a card of rectangle `card`.
QRectF bodyRect(const QRectF& card);
// The outline and the caption.
void paintFrame(QPainter& p, const QRectF& card, const ui::Tokens& tokens, const QString& caption);
// The action button's place: the phone's full-width row under the body, else `width` at the body's end.
QRect actionRectIn(const QRect& card, bool phone, int width);

}  // namespace talemo::messages::cards
