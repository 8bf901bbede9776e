#include "features/chat/list/rows/meta_line.h"

#include <QPainter>
#include <algorithm>

#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/text.h"

namespace talemo::chat {

namespace {

const ui::TextStyle kMetaTime = ui::TextStyle::of(11.5, 400, 1.0).lines(1);
const ui::TextStyle kMetaEdited = ui::TextStyle::of(11, 400, 1.0).lines(1);

}  // namespace

void MetaLine::measure() {
    // Line height 1.0: the line boxes are as high as the type sizes.
    timeSize = QSize(textSize(time, kMetaTime).width(), 12);
    editedSize = edited.isEmpty() ? QSize() : QSize(textSize(edited, kMetaEdited).width(), 11);
    int w = timeSize.width();
    int h = std::max(timeSize.height(), 12);
    if (!edited.isEmpty()) w += editedSize.width() + 3, h = std::max(h, editedSize.height());
    if (hasTick()) w += 3 + 14, h = std::max(h, 14);
    size = QSize(w, h);
}

void MetaLine::paint(QPainter& p, QPoint at, const BubbleInks& k, bool mine) const {
    const QColor ink = tint ? *tint : mine ? k.accentInk : k.secondary;
    const QColor tickInk = tint ? *tint : k.link;
    int x = at.x();
    const int h = size.height();
    if (!edited.isEmpty()) {
        ui::paintText(
            p,
            QRectF(x, at.y() + (h - editedSize.height()) / 2.0, editedSize.width() + 1, editedSize.height()),
            edited, kMetaEdited, ink);
        x += editedSize.width() + 3;
    }
    ui::paintText(p,
                  QRectF(x, at.y() + (h - timeSize.height()) / 2.0, timeSize.width() + 1, timeSize.height()),
                  time, kMetaTime, ink);
    x += timeSize.width();
    if (hasTick()) {
        const QRectF box(x + 3, at.y() + (h - 14) / 2.0, 14, 14);
        const ui::AppIconName icon = ticks == BubbleTicks::read   ? ui::AppIconName::checks
                                     : ticks == BubbleTicks::sent ? ui::AppIconName::check
                                                                  : ui::AppIconName::clock;
        ui::paintAppIcon(p, box, icon, ticks == BubbleTicks::sending ? 13 : 14, tickInk);
    }
}

QString tickName(BubbleTicks t) {
    switch (t) {
        case BubbleTicks::none:
            return QStringLiteral("none");
        case BubbleTicks::sending:
            return QStringLiteral("sending");
        case BubbleTicks::sent:
            return QStringLiteral("sent");
        case BubbleTicks::read:
            return QStringLiteral("read");
        case BubbleTicks::failed:
            return QStringLiteral("failed");
    }
    return {};
}

}  // namespace talemo::chat
