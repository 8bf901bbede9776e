#include "features/calls/common/phone_call_scaffold.h"

#include <QPointer>
#include <chrono>

#include "core/state/clock.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/calls/common/call_common_metrics.h"
#include "features/calls/common/stream_video.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"

namespace talemo::calls {

namespace {

constexpr int kControlsHideMs = 3000;

PipCorner gPipCorner = PipCorner::bottomRight;

}  // namespace

QPointF pipRestingPosition(PipCorner corner, QSizeF area, QSizeF tile, qreal topInset, qreal bottomInset) {
    const bool left = corner == PipCorner::topLeft || corner == PipCorner::bottomLeft;
    const bool top = corner == PipCorner::topLeft || corner == PipCorner::topRight;
    return {left ? qreal(PipMetrics::side) : area.width() - PipMetrics::side - tile.width(),
            top ? topInset : area.height() - bottomInset - tile.height()};
}

// ---- the picture-in-picture's place

PipPlacement::PipPlacement(QWidget* tile) : tile_(tile) {
    glide_ = std::make_unique<ui::Tween>(
        [this](double v) { tile_->move((glideFrom_ + (glideTo_ - glideFrom_) * v).toPoint()); });
}

PipPlacement::~PipPlacement() = default;

PipCorner PipPlacement::corner() {
    return gPipCorner;
}

void PipPlacement::setCorner(PipCorner corner) {
    gPipCorner = corner;
}

void PipPlacement::setArea(QRectF area, qreal top, qreal bottom) {
    area_ = area;
    top_ = top;
    bottom_ = bottom;
}

void PipPlacement::drag(QPointF delta) {
    dragging_ = true;
    drag_ += delta;
    place();
}

void PipPlacement::drop() {
    // Snaps to the corner of the quarter that holds the tile's centre.
    const QSizeF size(tile_->size());
    const QPointF rest = pipRestingPosition(gPipCorner, area_.size(), size, top_, bottom_);
    const QPointF centre = rest + drag_ + QPointF(size.width() / 2.0, size.height() / 2.0);
    gPipCorner = nearestPipCorner(centre, area_.size());
    drag_ = {};
    dragging_ = false;
    place(true);
}

void PipPlacement::cancel() {
    drag_ = {};
    dragging_ = false;
    place(true);
}

void PipPlacement::place(bool glide) {
    const QPointF rest = pipRestingPosition(gPipCorner, area_.size(), QSizeF(tile_->size()), top_, bottom_);
    const QPointF to = area_.topLeft() + rest + drag_;
    if (!glide || drag_ != QPointF() || !tile_->isVisible()) {
        glide_->stop();
        tile_->move(to.toPoint());
        return;
    }
    glideFrom_ = QPointF(tile_->pos());
    glideTo_ = to;
    glide_->start(0, 1, std::chrono::milliseconds(PipMetrics::glideMs), ui::curves::easeOut);
}

// ---- the page

PhoneCallScaffold::PhoneCallScaffold(QString orientationTask, QWidget* parent)
    : Screen(parent), orientationTask_(std::move(orientationTask)) {
    hideTimer_ = ui::kitClock().createTimer([this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired()) return;
        if (holdsControls()) {
            armHide();
            return;
        }
        controlsVisible_ = false;
        applyControls();
    });
}

PhoneCallScaffold::~PhoneCallScaffold() {
    *alive_ = false;
    if (stopTransport_) std::exchange(stopTransport_, nullptr)();
    hideTimer_->stop();
}

bool PhoneCallScaffold::hideTimerActive() const {
    return hideTimer_->isActive();
}

void PhoneCallScaffold::dropBody(bool hideOld) {
    if (body_) {
        if (hideOld) body_->hide();
        body_->deleteLater();
    }
    body_ = nullptr;
}

void PhoneCallScaffold::showBody(QWidget* body) {
    body_ = body;
    body_->setParent(this);
    body_->setGeometry(rect());
    body_->show();
}

bool PhoneCallScaffold::takeKey(const QString& key) {
    if (key == shownKey_) return false;
    shownKey_ = key;
    return true;
}

void PhoneCallScaffold::rebuildAnew() {
    shownKey_.clear();
    markDirty();
}

void PhoneCallScaffold::followTransport() {
    followRemoteChanges(container(), transport_, stopTransport_, [this, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.expired()) return;
        rebuildAnew();
    });
}

voice::VoiceTransport* PhoneCallScaffold::followedTransport() const {
    return static_cast<voice::VoiceTransport*>(transport_);
}

void PhoneCallScaffold::reportOrientation() {
    const bool portrait = height() >= width();
    if (portrait_ == portrait) return;
    portrait_ = portrait;
    auto& voice = container().read(voice::voiceControllerProvider.notifier());
    state::spawnFor(voice.aliveToken())(voice.setCameraCaptureOrientation(portrait), orientationTask_);
}

void PhoneCallScaffold::syncOrientation() {
    if (!isVisible()) return;
    reportOrientation();
}

void PhoneCallScaffold::armHide() {
    hideTimer_->stop();
    hideTimer_->start(std::chrono::milliseconds(kControlsHideMs));
}

void PhoneCallScaffold::stopHide() {
    hideTimer_->stop();
}

void PhoneCallScaffold::flipControls(bool rearm) {
    controlsVisible_ = !controlsVisible_;
    if (controlsVisible_ && rearm) armHide();
    applyControls();
}

void PhoneCallScaffold::resizeEvent(QResizeEvent*) {
    if (body_) body_->setGeometry(rect());
    syncOrientation();
    markDirty();
}

void PhoneCallScaffold::showEvent(QShowEvent*) {
    QPointer<PhoneCallScaffold> self(this);
    ui::afterNextFrame(this, [self] {
        if (self) self->syncOrientation();
    });
}

}  // namespace talemo::calls
