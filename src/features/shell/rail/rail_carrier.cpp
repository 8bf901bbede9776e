#include "features/shell/rail/rail_carrier.h"

#include <QMouseEvent>
#include <QWidget>

#include "features/shell/rail/rail_metrics.h"
#include "shared/widgets/drag_session.h"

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

RailBoxes railBoxesIn(const QWidget* section, const std::map<QString, QPointer<QWidget>>& registry) {
    RailBoxes out;
    for (const auto& [key, box] : registry) {
        if (!box || !box->isVisible() || box->size().isEmpty()) continue;
        out.emplace(key, QRectF(box->mapTo(section, QPoint(0, 0)), QSizeF(box->size())));
    }
    return out;
}

}  // namespace talemo::shell
