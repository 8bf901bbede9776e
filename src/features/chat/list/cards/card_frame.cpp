#include "features/chat/list/cards/card_frame.h"

#include "shared/widgets/kit/tokens.h"

namespace talemo::chat::cards {

ui::AppButton::Options cardButton(ui::AppButtonKind kind, ui::AppButtonSize size) {
    ui::AppButton::Options options;
    options.kind = kind;
    options.size = size;
    if (size == ui::AppButtonSize::medium) options.fontSize = 13.5;
    return options;
}

int cardHeight(bool phone, bool withAction) {
    const int body = phone && withAction ? kBody + kGap + 44 : kBody;
    return kPadV + kCaption + kGap + body + kPadV + 2;
}

QRectF bodyRect(const QRectF& card) {
    return QRectF(card.left() + kPadH, card.top() + 1 + kPadV + kCaption + kGap, card.width() - 2 * kPadH,
                  kBody);
}

void paintFrame(QPainter& p, const QRectF& card, const ui::Tokens& tokens, const QString& caption) {
    p.setPen(QPen(tokens.divider, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), CardMetrics::radius, CardMetrics::radius);
    ui::paintText(
        p, QRectF(card.left() + kPadH, card.top() + 1 + kPadV, card.width() - 2 * kPadH, kCaption), caption,
        ui::TextStyle::of(CardMetrics::captionText, 600).spacing(CardMetrics::captionSpacing).lines(1).caps(),
        tokens.step(400));
}

QRect actionRectIn(const QRect& card, bool phone, int width) {
    const QRectF body = bodyRect(QRectF(card));
    if (phone)
        return QRect(int(body.left()), int(body.bottom() + kGap), int(body.width()),
                     CardMetrics::phoneButton);
    return QRect(int(body.right()) - width, int(body.top() + (kBody - CardMetrics::button) / 2), width,
                 CardMetrics::button);
}

}  // namespace talemo::chat::cards
