#include "features/calls/common/call_circle.h"

#include <QPainter>

#include "shared/widgets/kit/tokens.h"

namespace talemo::calls {

QString callCircleToneText(CallCircleTone tone) {
    switch (tone) {
        case CallCircleTone::rest:
            return QStringLiteral("CallCircleTone.rest");
        case CallCircleTone::danger:
            return QStringLiteral("CallCircleTone.danger");
        case CallCircleTone::accent:
            return QStringLiteral("CallCircleTone.accent");
        case CallCircleTone::idle:
            return QStringLiteral("CallCircleTone.idle");
        case CallCircleTone::hangUp:
            return QStringLiteral("CallCircleTone.hangUp");
    }
    return {};
}

CallCircleColours callCircleColours(const ui::Tokens& t, CallCircleTone tone) {
    const QColor surface = t.step(800);  // the raised neutral surface
    const QColor hairline = t.step(700);
    switch (tone) {
        case CallCircleTone::rest:
            return {surface, hairline, t.text};
        case CallCircleTone::danger: {
            const QColor fill = ui::over(t.danger, surface, 0.16);
            return {fill, hairline, ui::pillInk(t, t.danger, fill)};
        }
        case CallCircleTone::accent: {
            const QColor fill = ui::over(t.accent, t.surface, 0.22);
            return {fill, t.accent, ui::pillInk(t, t.accent, fill, 0.5)};
        }
        case CallCircleTone::idle: {
            const QColor fill = ui::over(t.afk, surface, 0.16);
            return {fill, hairline, ui::pillInk(t, t.afk, fill)};
        }
        case CallCircleTone::hangUp: {
            const QColor fill = ui::tint(t.danger, 0.18);
            return {fill, ui::tint(t.danger, 0.40), ui::pillInk(t, t.danger, ui::blend(fill, t.surface))};
        }
    }
    return {surface, hairline, t.text};
}

CallCircle::CallCircle(ui::AppIconName icon, CallCircleTone tone, qreal size, qreal iconSize, QWidget* parent)
    : ChromeButton(parent), icon_(icon), tone_(tone), size_(size), iconSize_(iconSize) {
    setCircle(true);
    setFeedback(ui::ChromeFeedback::underlay);
    setBackgroundOf(
        [this](const ui::Tokens& t) { return std::optional<QColor>(callCircleColours(t, tone_).fill); });
    setBorderColorOf(
        [this](const ui::Tokens& t) { return std::optional<QColor>(callCircleColours(t, tone_).border); });
    setFixedSize(qRound(size_), qRound(size_));
}

void CallCircle::setIcon(ui::AppIconName icon) {
    if (icon_ == icon) return;
    icon_ = icon;
    update();
}

void CallCircle::setTone(CallCircleTone tone) {
    if (tone_ == tone) return;
    tone_ = tone;
    update();
}

void CallCircle::setLabel(std::optional<QString> label) {
    label_ = std::move(label);
    setAccessibleName(label_.value_or(QString()));
    syncTooltip();
}

void CallCircle::setAction(std::function<void()> onTap) {
    setOnTap(std::move(onTap));
    syncTooltip();
}

void CallCircle::setCircleSize(qreal size, qreal iconSize) {
    size_ = size;
    iconSize_ = iconSize;
    setFixedSize(qRound(size_), qRound(size_));
    update();
}

QSize CallCircle::sizeHint() const {
    return {qRound(size_), qRound(size_)};
}

void CallCircle::syncTooltip() {
    setTooltip(enabledForTap() ? label_.value_or(QString()) : QString());
}

void CallCircle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintChrome(painter);
    ui::paintAppIcon(painter, QRectF(rect()), icon_, iconSize_,
                     callCircleColours(ui::tokensOf(this), tone_).icon);
}

}  // namespace talemo::calls
