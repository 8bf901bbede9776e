#include "features/shell/chrome/curtain_ring.h"

#include <QPainter>
#include <QPen>

#include "core/state/clock.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"

namespace talemo::shell {

CurtainRing::CurtainRing(qreal size, qreal stroke, QWidget* parent)
    : QWidget(parent), size_(size), stroke_(stroke) {
    setFixedSize(qCeil(size), qCeil(size));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

CurtainRing::~CurtainRing() = default;

QSize CurtainRing::sizeHint() const {
    return {qCeil(size_), qCeil(size_)};
}

void CurtainRing::setTurning(bool turning) {
    turning = turning && !ui::reducedMotion();
    if (turning == turning_) return;
    turning_ = turning;
    if (!turning) {
        if (timer_) timer_->stop();
        angle_ = 0;
        update();
        return;
    }
    started_ = ui::kitClock().monotonicNow();
    if (!timer_) timer_ = ui::kitClock().createTimer([this] { tick(); });
    timer_->start(std::chrono::milliseconds(16), true);
}

void CurtainRing::tick() {
    const auto elapsed = (ui::kitClock().monotonicNow() - started_).count() % 1000;
    angle_ = 360.0 * static_cast<qreal>(elapsed) / 1000.0;
    update();
}

void CurtainRing::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal inset = stroke_ / 2;
    const QRectF box(inset, inset, size_ - stroke_, size_ - stroke_);
    p.translate(size_ / 2, size_ / 2);
    p.rotate(angle_);
    p.translate(-size_ / 2, -size_ / 2);
    QPen pen(t.step(800), stroke_);
    pen.setCapStyle(Qt::FlatCap);
    p.setPen(pen);
    p.drawEllipse(box);
    pen.setColor(t.accent);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Qt counts angles anticlockwise from three o'clock in 1/16 degree: −135° clockwise to −45° (screen
    // coordinates) starts at 135° and spans −90°.
    p.drawArc(box, 135 * 16, -90 * 16);
}

}  // namespace talemo::shell
