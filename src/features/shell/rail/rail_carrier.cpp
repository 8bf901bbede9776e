#include "features/shell/rail/rail_carrier.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/state/clock.h"
#include "features/shell/rail/rail_metrics.h"
#include "shared/widgets/drag_session.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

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
                                         RailCarrySteps steps, int threshold) {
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
    lifted.threshold = threshold;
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

namespace {

// The insertion line: a bar 40 × 2, radius 1, in the accent.
class InsertLine : public QWidget {
public:
    explicit InsertLine(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("rail-insert-line"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(RailMetrics::insertLineWidth, RailMetrics::insertLineHeight);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ui::paintRoundedBox(p, rect(), 1, ui::tokensOf(this).accent, std::nullopt);
    }
};

}  // namespace

RailCarrier::RailCarrier(QWidget* host, QString flightKey, Hooks hooks)
    : host_(host), flightKey_(std::move(flightKey)), hooks_(std::move(hooks)) {
    line_ = new InsertLine(host_);
    edge_ = std::make_unique<RailEdgeScroll>(host_, [this] { retarget(); });
}

RailCarrier::~RailCarrier() {
    *alive_ = false;
    edge_.reset();
    if (session_) session_->abort();
    session_ = nullptr;
    carry_.reset();
}

bool RailCarrier::busy() const {
    return session_ || carry_;
}

bool RailCarrier::begin(QWidget* handle, QPoint pressPos, std::optional<QString> itemId,
                        std::optional<QString> folderKey, int threshold) {
    if (busy()) return false;
    std::weak_ptr<bool> alive = alive_;
    const auto live = [alive] { return !alive.expired() && *alive.lock(); };
    RailCarrySteps steps;
    steps.started = [this, live, itemId, folderKey] {
        if (!live()) return;
        // Made in place: assigning a temporary carry (its target not set yet) makes optimising compilers
        // warn that the target may be read before it is set.
        carry_.emplace();
        carry_->itemId = itemId;
        carry_->folderKey = folderKey;
        if (hooks_.changed) hooks_.changed();
    };
    steps.moved = [this, live](QPoint at) {
        if (live()) moved(at);
    };
    // Set once Escape ended the carry: the session then belongs to the press alone.
    auto escaped = std::make_shared<bool>(false);
    steps.ended = [this, live, escaped](bool dropped) {
        if (live() && !*escaped) finish(dropped);
    };
    // Escape ends the carry where it is (nothing moves) and the engine is idle at once; the press is still
    // followed to its release by the session, which ends it without a drop and is not a tap on whatever
    // lies under the pointer then.
    steps.escaped = [this, live, escaped] {
        if (!live()) return;
        *escaped = true;
        carry_.reset();
        edge_->stop();
        session_ = nullptr;
        placeLine();
        if (hooks_.changed) hooks_.changed();
        if (hooks_.ended) hooks_.ended();
    };
    session_ = beginRailCarry(handle, pressPos, flightKey_, std::move(steps), threshold);
    return true;
}

void RailCarrier::dispose() {
    const bool had = busy();
    edge_->stop();
    if (session_) session_->abort();
    session_ = nullptr;
    carry_.reset();
    placeLine();
    if (had && hooks_.ended) hooks_.ended();
}

void RailCarrier::moved(QPoint windowPoint) {
    if (!carry_) return;
    last_ = windowPoint;
    edge_->follow(windowPoint);
    retarget();
}

void RailCarrier::retarget() {
    if (!carry_ || !hooks_.field) return;
    const QPoint at = host_->mapFrom(host_->window(), last_);
    RailCarry next = railCarryAt(hooks_.field(), *carry_, at);
    // Equal carries (the same drop and line) draw nothing new: a move inside one target repaints only the
    // flight.
    if (next == *carry_) return;
    carry_ = std::move(next);
    placeLine();
    if (hooks_.changed) hooks_.changed();
}

void RailCarrier::finish(bool apply) {
    std::optional<RailCarry> ended = std::move(carry_);
    carry_.reset();
    edge_->stop();
    if (session_) session_->abort();
    session_ = nullptr;
    placeLine();
    if (hooks_.changed) hooks_.changed();
    if (apply && ended && ended->drop && hooks_.apply) hooks_.apply(*ended, *ended->drop);
    if (hooks_.ended) hooks_.ended();
}

void RailCarrier::placeLine() {
    if (!carry_ || !carry_->lineY) {
        line_->hide();
        return;
    }
    line_->setGeometry(RailMetrics::insertLineLeft, static_cast<int>(std::lround(*carry_->lineY - 1)),
                       RailMetrics::insertLineWidth, RailMetrics::insertLineHeight);
    line_->show();
    line_->raise();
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
