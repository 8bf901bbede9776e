#include "features/chat/list/rows/call_pill.h"

#include <QPainter>
#include <algorithm>

#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/text.h"

namespace talemo::chat {

namespace {

const ui::TextStyle kCallText = ui::TextStyle::of(12.5, 400, 1.55).lines(1);

// "m:ss" under an hour, "h:mm:ss" from an hour on.
QString callDurationText(std::int64_t seconds) {
    const std::int64_t h = seconds / 3600, m = (seconds % 3600) / 60, s = seconds % 60;
    const auto two = [](std::int64_t v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    if (h > 0) return QString::number(h) + QLatin1Char(':') + two(m) + QLatin1Char(':') + two(s);
    return QString::number(m) + QLatin1Char(':') + two(s);
}

}  // namespace

QSize CallPill::layout(const RowFacts& f, int width) {
    const i18n::Translator& tr = f.tr;
    call_ = parseCallEvent(f.message.content);
    const bool placed = f.env.myUserId && f.message.authorId == *f.env.myUserId;
    const QString time = bubbleTimeText(f.message.createdAt);
    switch (call_.kind) {
        case CallEvent::missed:
            text_ =
                tr.t("message.callRow", {{"label", tr.t(placed ? i18n::trKey("chat.preview.call.cancelled")
                                                               : i18n::trKey("chat.preview.call.missed"))},
                                         {"time", time}});
            break;
        case CallEvent::started:
            text_ = tr.t("message.callStarted", {{"time", time}});
            break;
        case CallEvent::ended: {
            QString label = tr.t(placed ? i18n::trKey("chat.preview.call.outgoing")
                                        : i18n::trKey("chat.preview.call.incoming"));
            if (call_.seconds > 0)
                label = tr.t("chat.preview.call.duration",
                             {{"label", label}, {"duration", callDurationText(call_.seconds)}});
            text_ = tr.t("message.callRow", {{"label", label}, {"time", time}});
            break;
        }
    }
    const QSize ts = textSize(text_, kCallText);
    return {std::min(width, 12 + 14 + 7 + ts.width() + 12), std::max(ts.height(), 14) + 12};
}

void CallPill::addElements(Elements& out, const QRect& rect) const {
    const QString key = call_.kind == CallEvent::missed  ? QStringLiteral("call-card-missed")
                        : call_.kind == CallEvent::ended ? QStringLiteral("call-card-ended")
                                                         : QStringLiteral("call-card-started");
    out.push_back({key, rect});
    if (call_.kind == CallEvent::missed) out.push_back({QStringLiteral("call-card-callback"), rect});
}

void CallPill::paint(QPainter& p, const QRect& rect, const BubbleInks& k) const {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(ui::tint(k.surface, 0.7));
    p.drawRoundedRect(QRectF(rect), 8, 8);
    p.restore();
    const ui::AppIconName icon = call_.kind == CallEvent::missed  ? ui::AppIconName::phoneXFill
                                 : call_.kind == CallEvent::ended ? ui::AppIconName::phoneDisconnect
                                                                  : ui::AppIconName::phoneCallFill;
    const QColor iconInk = call_.kind == CallEvent::missed  ? k.danger
                           : call_.kind == CallEvent::ended ? k.muted
                                                            : k.online;
    const QRect inner = rect.adjusted(12, 6, -12, -6);
    ui::paintAppIcon(p, QRectF(inner.left(), inner.top() + (inner.height() - 14) / 2.0, 14, 14), icon, 14,
                     iconInk);
    ui::paintText(p, QRectF(inner.left() + 21, inner.top(), inner.width() - 21, inner.height()), text_,
                  kCallText, k.muted);
}

}  // namespace talemo::chat
