#include "features/chat/list/rows/withheld_attachment_line.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/text.h"

namespace talemo::chat {
namespace {

ui::TextStyle lineStyle() {
    return ui::TextStyle::of(WithheldAttachmentLine::textSize).lines(1);
}

}  // namespace

QString WithheldAttachmentLine::key(const contracts::AttachmentPayload& attachment) {
    return QStringLiteral("attachment-withheld:") +
           (attachment.id ? *attachment.id : QString(attachment.url));
}

QSize WithheldAttachmentLine::size(const QString& text, int maxWidth) {
    const QFontMetricsF metrics(ui::fontFor(lineStyle()));
    const int textWidth = int(std::ceil(metrics.horizontalAdvance(text)));
    const int height = std::max(int(iconSize), int(std::ceil(metrics.height())));
    return {std::min(maxWidth, int(iconSize) + iconGap + textWidth), height};
}

void WithheldAttachmentLine::paint(QPainter& painter, const QRect& rect, const QString& text,
                                   const QColor& ink) {
    ui::paintAppIcon(painter,
                     QRectF(rect.left(), rect.top() + (rect.height() - iconSize) / 2, iconSize, iconSize),
                     ui::AppIconName::lockSimple, iconSize, ink);
    const qreal x = rect.left() + iconSize + iconGap;
    ui::paintText(painter, QRectF(x, rect.top(), std::max<qreal>(0, rect.right() + 1 - x), rect.height()),
                  text, lineStyle(), ink);
}

}  // namespace talemo::chat
