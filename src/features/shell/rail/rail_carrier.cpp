#include "features/shell/rail/rail_carrier.h"

#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>
#include <chrono>

#include "core/state/clock.h"
#include "features/shell/rail/rail_metrics.h"
#include "shared/widgets/drag_session.h"
#include "shared/widgets/kit/motion.h"

namespace talemo::shell {

RailCarryHandle::RailCarryHandle(QWidget* handle, std::function<void(QPoint)> begin)
    : QObject(handle), begin_(std::move(begin)) {
    handle->installEventFilter(this);
}

bool RailCarryHandle::eventFilter(QObject*, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) begin_(mouse->position().toPoint());
    }
    return false;
}

QPointer<ui::DragSession> beginRailCarry(QWidget* handle, QPoint pressPos, const QString& flightKey,
                                         RailCarrySteps steps) {
    auto shared = std::make_shared<RailCarrySteps>(std::move(steps));
    ui::DragSession::Handlers handlers;
    handlers.started = [shared](QPoint) {
        if (shared->started) shared->started();
    };
    handlers.moved = [shared](QPoint at) {
        if (shared->moved) shared->moved(at);
    };
    handlers.dropped = [shared](QPoint at) {
        if (shared->moved) shared->moved(at);
        if (shared->ended) shared->ended(true);
    };
    handlers.cancelled = [shared] {
        if (shared->ended) shared->ended(false);
    };
    handlers.escaped = [shared] {
        if (shared->escaped) shared->escaped();
    };
    // The carried face is lifted: a little larger, slightly faint, rounded, with the raised shadow.
    ui::DragSession::Options lifted;
    lifted.cardRadius = RailMetrics::tileRadius;
    lifted.flightKey = flightKey;
    lifted.flightScale = 1.03;
    lifted.flightOpacity = 0.9;
    return ui::DragSession::begin(handle, pressPos, std::move(lifted), std::move(handlers));
}

RailEdgeScroll::RailEdgeScroll(QWidget* section, std::function<void()> scrolled)
    : section_(section), scrolled_(std::move(scrolled)) {}

RailEdgeScroll::~RailEdgeScroll() = default;

QScrollArea* RailEdgeScroll::scrollView() const {
    for (QWidget* w = section_->parentWidget(); w; w = w->parentWidget()) {
        if (auto* scroll = qobject_cast<QScrollArea*>(w)) return scroll;
    }
    return nullptr;
}

void RailEdgeScroll::follow(QPoint windowPoint) {
    last_ = windowPoint;
    int direction = 0;
    if (QScrollArea* scroll = scrollView()) {
        const QPoint at = scroll->mapFrom(section_->window(), last_);
        if (at.x() >= -RailMetrics::edgeSideReach && at.x() <= scroll->width() + RailMetrics::edgeSideReach) {
            if (at.y() < RailMetrics::edgeBand)
                direction = -1;
            else if (at.y() > scroll->height() - RailMetrics::edgeBand)
                direction = 1;
        }
    }
    direction_ = direction;
    if (direction == 0) {
        stop();
        return;
    }
    if (!timer_) timer_ = ui::kitClock().createTimer([this] { step(); });
    if (!timer_->isActive()) timer_->start(std::chrono::milliseconds(16), true);
}

void RailEdgeScroll::stop() {
    direction_ = 0;
    if (timer_) timer_->stop();
}

void RailEdgeScroll::step() {
    QScrollArea* scroll = scrollView();
    if (!scroll || direction_ == 0) {
        stop();
        return;
    }
    QScrollBar* bar = scroll->verticalScrollBar();
    const int before = bar->value();
    bar->setValue(std::clamp(before + RailMetrics::edgeStep * direction_, bar->minimum(), bar->maximum()));
    if (bar->value() != before && scrolled_) scrolled_();
}

RailBoxes railBoxesIn(const QWidget* section, const std::map<QString, QPointer<QWidget>>& registry) {
    RailBoxes out;
    for (const auto& [key, box] : registry) {
        if (!box || !box->isVisible() || box->size().isEmpty()) continue;
        out.emplace(key, QRectF(box->mapTo(section, QPoint(0, 0)), QSizeF(box->size())));
    }
    return out;
}

}  // namespace talemo::shell
