#include "features/safes/screens/safe_widgets.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::safes {

SafeDisc::SafeDisc(SafeDiscKind kind, int diameter, int iconSize, QWidget* parent)
    : QWidget(parent), kind_(kind), icon_(iconSize) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SafeDisc::setKind(SafeDiscKind kind) {
    if (kind_ == kind) return;
    kind_ = kind;
    update();
}

void SafeDisc::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool accent = kind_ != SafeDiscKind::locked;
    p.setPen(Qt::NoPen);
    p.setBrush(accent ? t.accent : t.step(700));
    p.drawEllipse(QRectF(rect()));
    const QRectF box((width() - icon_) / 2.0, (height() - icon_) / 2.0, icon_, icon_);
    ui::paintAppIcon(p, box,
                     kind_ == SafeDiscKind::open ? ui::AppIconName::lockKeyOpen : ui::AppIconName::lockKey,
                     icon_, accent ? QColor(Qt::white) : t.step(200));
}

SafeLockCircle::SafeLockCircle(int diameter, int iconSize, qreal mix, QWidget* parent)
    : QWidget(parent), icon_(iconSize), mix_(mix) {
    setFixedSize(diameter, diameter);
    setObjectName(QStringLiteral("safe-lock-circle"));
}

void SafeLockCircle::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.divider, 1));
    p.setBrush(ui::over(t.accent900, t.bg, mix_));
    p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    const QRectF box((width() - icon_) / 2.0, (height() - icon_) / 2.0, icon_, icon_);
    ui::paintAppIcon(p, box, ui::AppIconName::lockKey, icon_, t.accent);
}

SafeHatch::SafeHatch(qreal tint, QWidget* parent) : QWidget(parent), tint_(tint) {
    setObjectName(QStringLiteral("safe-hatch"));
}

void SafeHatch::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter p(this);
    p.fillRect(rect(), t.bg);
    QColor line = t.accent;
    line.setAlphaF(line.alphaF() * tint_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(line, 1));
    const qreal h = height();
    const qreal step = 14.0 * std::sqrt(2.0);
    for (qreal x = 0.7071067811865476; x < width() + h + step; x += step)
        p.drawLine(QPointF(x, 0), QPointF(x - h, h));
}

QWidget* makeSafeBanner(const QString& text, QWidget* parent) {
    auto* banner = new QWidget(parent);
    banner->setObjectName(QStringLiteral("safe-banner"));
    banner->setAttribute(Qt::WA_StyledBackground);
    const ui::Tokens& t = ui::tokensOf(banner);
    QColor ground = t.accent;
    ground.setAlphaF(0.10);
    QColor edge = t.accent;
    edge.setAlphaF(0.28);
    banner->setStyleSheet(
        QStringLiteral("#safe-banner { background: %1; border: 1px solid %2; border-radius: 10px; }")
            .arg(ground.name(QColor::HexArgb), edge.name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    auto* icon = new ui::AppIcon(ui::AppIconName::lockKey, 14, t.accent);
    icon->setFixedSize(14, 14);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("safe-banner-text"));
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(12);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, t.step(200));
    label->setPalette(palette);
    // At most two lines at the banner's width; the panel is as high as its text.
    constexpr int kWidth = 440;
    const int textWidth = kWidth - 12 - 12 - 14 - 8;
    const int lines = std::min(2, (label->fontMetrics().horizontalAdvance(text) + textWidth - 1) / textWidth);
    label->setFixedHeight(label->fontMetrics().lineSpacing() * std::max(1, lines) + 2);
    banner->setFixedWidth(kWidth);
    row->addWidget(label, 1);
    return banner;
}

}  // namespace talemo::safes
