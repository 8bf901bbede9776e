#include "features/calls/common/mobile_ptt_hold.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "features/calls/common/call_common_metrics.h"
#include "features/preferences/settings_controller.h"
#include "features/voice/mic/mic_gate.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::calls {

namespace {
constexpr int kHeight = MobilePttHoldMetrics::height;
}

MobilePttHold::MobilePttHold(QMargins margins, QWidget* parent) : Screen(parent), margins_(margins) {
    setObjectName(QStringLiteral("mobile-ptt-hold"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    watch(voice::voiceControllerProvider);
    watch(preferences::settingsControllerProvider);
    watch(i18n::translatorProvider);
    hide();
    refresh();  // placed by its parent at once with its real height
}

MobilePttHold::~MobilePttHold() {
    setHeld(false);
}

QSize MobilePttHold::sizeHint() const {
    return {MobilePttHoldMetrics::widthHint + margins_.left() + margins_.right(),
            kHeight + margins_.top() + margins_.bottom()};
}

void MobilePttHold::refresh() {
    const bool ptt = voice::resolveMicGateMode(read(preferences::settingsControllerProvider).voiceMode) ==
                     voice::MicGateMode::ptt;
    const voice::VoiceUiState s = read(voice::voiceControllerProvider);
    label_ = read(i18n::translatorProvider).t("mobile.voice.holdToTalk");
    // Shown before it grows and shrunk before it hides, so that the parent hears of the new height.
    if (ptt) {
        show();
        setFixedHeight(kHeight + margins_.top() + margins_.bottom());
    } else {
        setFixedHeight(0);
        hide();
    }
    setEnabled(!s.muted && !s.deafened);
    update();
}

void MobilePttHold::setHeld(bool held) {
    if (held_ == held) return;
    held_ = held;
    try {
        container().read(voice::voiceControllerProvider.notifier()).setPttPressed(held);
    } catch (const std::exception&) {
        // The window's container has gone: nothing holds the microphone any more.
    }
    update();
}

void MobilePttHold::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const ui::Tokens& t = ui::tokensOf(this);
    const QRectF box = QRectF(rect().marginsRemoved(margins_)).adjusted(0.5, 0.5, -0.5, -0.5);
    const bool on = held_ && isEnabled();
    p.setPen(QPen(on ? t.accent : t.divider, 1));
    p.setBrush(on ? ui::tint(t.accent, 0.28) : t.step(800));
    using M = MobilePttHoldMetrics;
    p.drawRoundedRect(box, M::radius, M::radius);
    QColor ink = on ? t.accent200 : t.text;
    if (!isEnabled()) ink.setAlphaF(0.4);
    const ui::TextStyle style = ui::TextStyle::of(M::textSize, 500).lines(1);
    const QSizeF text = ui::measureText(label_, style, box.width() - M::textRoom);
    const qreal x = box.center().x() - (M::icon + M::iconGap + text.width()) / 2;
    ui::paintAppIcon(p, QRectF(x, box.center().y() - M::icon / 2.0, M::icon, M::icon), ui::AppIconName::mic,
                     M::icon, ink);
    ui::paintText(p, QRectF(QPointF(x + M::icon + M::iconGap, box.center().y() - text.height() / 2), text),
                  label_, style, ink);
}

void MobilePttHold::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton && isEnabled()) setHeld(true);
}

void MobilePttHold::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton) setHeld(false);
}

void MobilePttHold::hideEvent(QHideEvent* event) {
    setHeld(false);
    Screen::hideEvent(event);
}

void MobilePttHold::changeEvent(QEvent* event) {
    // Muted or deafened while held: the hold ends.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) setHeld(false);
    Screen::changeEvent(event);
}

}  // namespace talemo::calls
