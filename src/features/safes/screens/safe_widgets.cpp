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

SafeStateLine::SafeStateLine(bool open, const QString& text, qreal fontSize, int iconSize, QWidget* parent)
    : QWidget(parent), open_(open), text_(text), icon_(iconSize) {
    QFont f = font();
    f.setPointSizeF(fontSize * 0.75);  // sizes are logical pixels, as in the kit's text
    setFont(f);
    setAccessibleName(text);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SafeStateLine::setState(bool open, const QString& text) {
    if (open_ == open && text_ == text) return;
    open_ = open;
    text_ = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

QSize SafeStateLine::sizeHint() const {
    const QFontMetrics m(font());
    return {icon_ + m.horizontalAdvance(u' ') + m.horizontalAdvance(text_), std::max(icon_, m.height())};
}

QSize SafeStateLine::minimumSizeHint() const {
    return {icon_, sizeHint().height()};
}

void SafeStateLine::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = open_ ? t.accent : t.step(400);
    const QFontMetrics m(font());
    const qreal mid = height() / 2.0;
    ui::paintAppIcon(p, QRectF(0, mid - icon_ / 2.0, icon_, icon_), ui::AppIconName::lockKeyFill, icon_, ink);
    const int x = icon_ + m.horizontalAdvance(u' ');
    p.setPen(ink);
    p.drawText(QRect(x, 0, std::max(0, width() - x), height()), Qt::AlignVCenter | Qt::AlignLeft,
               m.elidedText(text_, Qt::ElideRight, std::max(0, width() - x)));
}

NewSafeCircle::NewSafeCircle(int diameter, int plusSize, int badgeDiameter, int badgeIconSize,
                             std::optional<QColor> ring, QWidget* parent)
    : QWidget(parent),
      diameter_(diameter),
      plus_(plusSize),
      badge_(badgeDiameter),
      badgeIcon_(badgeIconSize),
      ring_(ring) {
    setFixedSize(diameter + 4, diameter + 4);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void NewSafeCircle::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle(0.5, 0.5, diameter_ - 1.0, diameter_ - 1.0);
    QPen dashed(t.step(500), 1);
    dashed.setDashPattern({3, 3});
    p.setPen(dashed);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(circle);
    ui::paintAppIcon(p, QRectF(0, 0, diameter_, diameter_), ui::AppIconName::plus, plus_, t.step(300));
    // The badge reaches 4 pixels past the circle's lower right corner; its ring is drawn inside its box.
    const QRectF badge(diameter_ + 4 - badge_, diameter_ + 4 - badge_, badge_, badge_);
    p.setPen(Qt::NoPen);
    p.setBrush(ring_.value_or(t.bg));
    p.drawEllipse(badge);
    p.setBrush(t.accent800);
    p.drawEllipse(badge.adjusted(2, 2, -2, -2));
    ui::paintAppIcon(p, badge, ui::AppIconName::lockKeyFill, badgeIcon_, t.accent100);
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
    font.setPointSizeF(12 * 0.75);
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
