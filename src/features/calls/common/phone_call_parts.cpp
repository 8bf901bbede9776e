#include "features/calls/common/phone_call_parts.h"

#include <QPainterPath>
#include <QRegion>
#include <QWidget>

#include "features/calls/common/call_common_metrics.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/text.h"

namespace talemo::calls {

ui::ChromeButton* phoneCallButton(QWidget* parent, const QString& key, ui::AppIconName icon, int iconSize,
                                  int width, int height, QColor fill, QColor ink, std::function<void()> onTap,
                                  const QString& label, std::optional<QColor> border,
                                  const QString& iconKey) {
    auto* button = new ui::ChromeButton(parent);
    button->setObjectName(key);
    button->setFixedSize(width, height);
    button->setRadius(height / 2.0);
    button->setBackground(fill);
    button->setBorderColor(border);
    button->setDimWhenDisabled(false);
    if (!label.isEmpty()) {
        button->setTooltip(label);
        button->setAccessibleName(label);
    }
    if (onTap) {
        button->setOnTap(std::move(onTap));
    } else {
        button->setEnabled(false);
        ink.setAlphaF(ink.alphaF() * PhoneCallButtonMetrics::disabledInkShare);
    }
    auto* glyph = new ui::AppIcon(icon, iconSize, ink, button);
    if (!iconKey.isEmpty()) {
        glyph->setObjectName(iconKey);
        glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    glyph->setFixedSize(iconSize, iconSize);
    button->contentLayout()->addWidget(glyph, 0, Qt::AlignCenter);
    return button;
}

ui::TextBox* phoneCallText(const QString& text, qreal size, int weight, QColor ink, QWidget* parent,
                           Qt::Alignment align) {
    ui::TextStyle style = ui::TextStyle::of(size, weight).lines(1).ink(ink);
    style.align = align;
    return new ui::TextBox(text, style, parent);
}

void clipToRoundedCorners(QWidget* tile, qreal radius) {
    QPainterPath clip;
    clip.addRoundedRect(QRectF(tile->rect()), radius, radius);
    tile->setMask(QRegion(clip.toFillPolygon().toPolygon()));
}

}  // namespace talemo::calls
