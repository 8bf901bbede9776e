#include "features/chat/list/rows/bubble_row_style.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <memory>

#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/shapes.h"

namespace talemo::chat {

BubbleInks BubbleInks::of(const ui::Tokens& t) {
    BubbleInks k;
    const theme::SchemeSteps& s = t.steps();
    k.ownFill = s.accentBubble ? QColor::fromRgba(s.accentBubble) : ui::over(t.accent, t.bg, 0.34);
    k.peerFill = t.surface;
    k.text = t.text;
    k.link = t.accent300.isValid() && t.accent300.alpha() ? t.accent300 : t.accent;
    k.accentInk = t.accent200.isValid() && t.accent200.alpha() ? t.accent200 : t.accent;
    k.ownIcon = t.accent100.isValid() && t.accent100.alpha() ? t.accent100 : t.accent;
    k.dim = t.step(300);
    k.muted = t.step(500);
    k.secondary = t.step(400);
    k.quoteOwn = t.step(100);
    k.quotePeer = t.step(200);
    k.faint = t.step(800);
    k.danger = t.danger;
    k.ring = ui::tint(t.accent, 0.6);
    k.scrim = QColor(0, 0, 0, 128);
    k.glass = ui::tint(t.surface, 0.92);
    k.accent = t.accent;
    k.line = t.divider;
    k.online = t.online;
    k.surface = t.surface;
    k.ownSelection = ui::over(t.accent, t.bg, 0.18);
    k.peerSelection = peerBubbleSelection(t.accent, k.peerFill, k.text, ui::tint(t.accent, 0.15));
    return k;
}

int noteMetaLift(int diameter, bool phone) {
    const double resting = 200, grown = phone ? 292 : 332, lifted = phone ? 6 : 8;
    const double t = std::clamp((diameter - resting) / (grown - resting), 0.0, 1.0);
    return int(std::lround(4 + t * (lifted - 4)));
}

std::optional<QString> uploadKeyOf(const conversations::UiMessage& m, bool mine) {
    if (!mine || m.sendState == conversations::MessageSendState::sent || !m.clientId()) return std::nullopt;
    return m.clientId();
}

QPainterPath roundedPath(const QRectF& r, const BubbleCorners& c) {
    return ui::roundedRectPath(r, c.topLeft, c.topRight, c.bottomLeft, c.bottomRight);
}

QSize textSize(const QString& text, const ui::TextStyle& style, int width) {
    return ui::measureText(text, style, width).toSize();
}

const i18n::Translator& builtInTranslator(const QString& language) {
    static const auto data = std::make_shared<const i18n::I18nData>(i18n::I18nData::load());
    static const i18n::Translator ru(data, QStringLiteral("ru"));
    static const i18n::Translator en(data, QStringLiteral("en"));
    return language == QStringLiteral("en") ? en : ru;
}

void paintUploadControl(QPainter& p, const QRect& box, int size, std::optional<double> progress,
                        bool failed) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(box.center().x() - size / 2.0 + 0.5, box.center().y() - size / 2.0 + 0.5, size, size);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 0x99));
    p.drawEllipse(r);
    if (!failed) {
        const qreal stroke = size >= 36 ? 2.5 : 2;
        const QRectF ring = r.adjusted(4 + stroke / 2, 4 + stroke / 2, -4 - stroke / 2, -4 - stroke / 2);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(255, 255, 255, 61), stroke));
        p.drawEllipse(ring);
        p.setPen(QPen(Qt::white, stroke, Qt::SolidLine, Qt::RoundCap));
        if (progress)
            p.drawArc(ring, 90 * 16, -int(std::clamp(*progress, 0.0, 1.0) * 360 * 16));
        else
            p.drawArc(ring, 90 * 16, -90 * 16);
    }
    ui::paintAppIcon(p, r, ui::AppIconName::x, size >= 36 ? 16 : 11, Qt::white);
    p.restore();
}

}  // namespace talemo::chat
