#include "features/signin/sign_in_paint.h"

#include <QPainter>
#include <QtMath>

namespace talemo::signin {

TokenIcon::TokenIcon(ui::AppIconName icon, qreal size, TokenColour colour, QWidget* parent)
    : QWidget(parent), icon_(icon), size_(size), colour_(std::move(colour)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize TokenIcon::sizeHint() const {
    const QMargins m = contentsMargins();
    const int side = qCeil(size_);
    return {side + m.left() + m.right(), side + m.top() + m.bottom()};
}

void TokenIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ui::paintAppIcon(painter, QRectF(contentsRect()), icon_, size_, colour_(ui::tokensOf(this)));
}

TokenText::TokenText(const QString& text, ui::TextStyle style, TokenColour colour, QWidget* parent)
    : ui::TextBox(text, std::move(style), parent), colour_(std::move(colour)) {}

void TokenText::paintEvent(QPaintEvent* event) {
    const QColor ink = colour_(ui::tokensOf(this));
    if (style().color != ink) setStyle(style().ink(ink));
    ui::TextBox::paintEvent(event);
}

}  // namespace talemo::signin
