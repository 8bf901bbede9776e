#include "shared/widgets/reorderable_list.h"

#include <cstdlib>
#include <unordered_set>
#include <utility>

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QScrollBar>

#include "core/i18n/translator.h"
#include "core/state/clock.h"
#include "shared/widgets/drag_session.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"

namespace talemo::ui {

namespace {
constexpr std::chrono::milliseconds kGapGlide{250};
constexpr std::chrono::milliseconds kLift{250};
constexpr std::chrono::milliseconds kHold{500};

// A row of a reorderable list as assistive technology sees it: one list item whose actions are the moves
// the row offers now.
class ReorderRowAccessible : public QAccessibleWidget {
public:
    ReorderRowAccessible(QWidget* row, ReorderableList* list)
        : QAccessibleWidget(row, QAccessible::ListItem), list_(list) {}

    QStringList actionNames() const override {
        QStringList names = QAccessibleWidget::actionNames();
        if (!list_) return names;
        for (const auto& [move, label] : list_->movesFor(list_->indexOf(widget()))) names.push_back(label);
        return names;
    }
    void doAction(const QString& name) override {
        if (list_) {
            const int index = list_->indexOf(widget());
            for (const auto& [move, label] : list_->movesFor(index)) {
                if (label != name) continue;
                list_->moveRow(index, move);
                return;
            }
        }
        QAccessibleWidget::doAction(name);
    }

private:
    QPointer<ReorderableList> list_;
};

// Gives the row its interface ahead of the one its class would get (which Qt makes on first request and
// keeps until the row goes).
void registerRowAccessible(QWidget* row, ReorderableList* list) {
    if (QAccessibleInterface* existing = QAccessible::queryAccessibleInterface(row))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(existing));
    QAccessible::registerAccessibleInterface(new ReorderRowAccessible(row, list));
}

// The lift of the flight copy: a shadow below it that deepens as it rises.
void defaultLiftDecoration(QWidget* flight, int, double lift) {
    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(flight->graphicsEffect());
    if (!shadow) {
        shadow = new QGraphicsDropShadowEffect(flight);
        flight->setGraphicsEffect(shadow);
    }
    shadow->setBlurRadius(16 * lift);
    shadow->setOffset(0, 4 * lift);
    shadow->setColor(QColor(0, 0, 0, int(std::lround(110 * lift))));
}
}  // namespace

// One row's animated offset along the axis.
struct ReorderableList::Slot {
    explicit Slot(ReorderableList* list) : tween([list](double) { list->layoutRows(); }) {}
    double target = 0;
    Tween tween;
};

// Steps the enclosing scroll area every 20 ms while the flight sticks out of its viewport.
class AutoScroller {
public:
    explicit AutoScroller(std::function<void()> step) : timer_(kitClock().createTimer(std::move(step))) {}
    void run() {
        if (!timer_->isActive()) timer_->start(std::chrono::milliseconds(reorder::kAutoScrollStepMs), true);
    }
    void stop() { timer_->stop(); }

private:
    std::unique_ptr<state::ClockTimer> timer_;
};

ReorderableList::ReorderableList(reorder::Axis axis, QWidget* parent)
    : QWidget(parent),
      axis_(axis),
      core_(axis),
      scroller_(std::make_unique<AutoScroller>([this] { autoScrollStep(); })),
      lift_(std::make_unique<Tween>([this](double lift) { decorate(lift); })) {}

void ReorderableList::setReversed(bool reversed) {
    if (reversed == core_.reversed()) return;
    cancelReorder();
    core_ = reorder::ReorderCore(axis_, reversed);
    layoutRows();
}

int ReorderableList::indexOf(const QWidget* row) const {
    const auto found = std::find(rows_.begin(), rows_.end(), row);
    return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

std::vector<std::pair<ReorderableList::Move, QString>> ReorderableList::movesFor(int index) const {
    std::vector<std::pair<Move, QString>> moves;
    if (index < 0 || index >= count()) return moves;
    const Env& env = envOf(this);
    const bool vertical = axis_ == reorder::Axis::vertical;
    const bool leftToRight = layoutDirection() == Qt::LeftToRight;
    if (index > 0) {
        moves.emplace_back(Move::toStart, env.text(i18n::trKey("kit.reorder.toStart")));
        moves.emplace_back(Move::back, env.text(vertical      ? i18n::trKey("kit.reorder.up")
                                                : leftToRight ? i18n::trKey("kit.reorder.left")
                                                              : i18n::trKey("kit.reorder.right")));
    }
    if (index < count() - 1) {
        moves.emplace_back(Move::forward, env.text(vertical      ? i18n::trKey("kit.reorder.down")
                                                   : leftToRight ? i18n::trKey("kit.reorder.right")
                                                                 : i18n::trKey("kit.reorder.left")));
        moves.emplace_back(Move::toEnd, env.text(i18n::trKey("kit.reorder.toEnd")));
    }
    return moves;
}

double ReorderableList::liftValue() const {
    return session_ ? lift_->value() : 0.0;
}

void ReorderableList::decorate(double lift) {
    QWidget* flight = session_ ? session_->flight() : nullptr;
    if (!flight) return;
    if (decorator_)
        decorator_(flight, core_.dragIndex(), lift);
    else
        defaultLiftDecoration(flight, core_.dragIndex(), lift);
}

ReorderableList::~ReorderableList() {
    if (session_) session_->abort();
}

void ReorderableList::addRow(QWidget* row) {
    cancelReorder();
    row->setParent(this);
    row->installEventFilter(this);
    rows_.push_back(row);
    slots_.push_back(std::make_unique<Slot>(this));
    registerRowAccessible(row, this);
    row->show();
    layoutRows();
    updateGeometry();
}

void ReorderableList::clear() {
    cancelReorder();
    for (QWidget* row : rows_) delete row;
    rows_.clear();
    slots_.clear();
    updateGeometry();
}

void ReorderableList::setRows(const std::vector<QWidget*>& rows, bool keepLeftOut) {
    cancelReorder();
    const std::unordered_set<QWidget*> kept(rows.begin(), rows.end());
    const std::unordered_set<QWidget*> had(rows_.begin(), rows_.end());
    for (QWidget* row : rows_) {
        if (kept.count(row)) continue;
        if (!keepLeftOut) {
            delete row;
            continue;
        }
        row->removeEventFilter(this);
        row->hide();
    }
    for (QWidget* row : rows) {
        if (had.count(row)) continue;
        if (row->parentWidget() != this) row->setParent(this);
        row->installEventFilter(this);
        registerRowAccessible(row, this);
        row->show();
    }
    rows_ = rows;
    slots_.clear();
    slots_.reserve(rows_.size());
    for (std::size_t i = 0; i < rows_.size(); ++i) slots_.push_back(std::make_unique<Slot>(this));
    layoutRows();
    updateGeometry();
}

void ReorderableList::relayout() {
    layoutRows();
    updateGeometry();
}

void ReorderableList::replaceRow(int index, QWidget* row) {
    QWidget* old = rows_.at(static_cast<std::size_t>(index));
    if (old == row) return;
    const QSize before = old->sizeHint();
    row->setParent(this);
    row->installEventFilter(this);
    registerRowAccessible(row, this);
    rows_[static_cast<std::size_t>(index)] = row;
    // The dragged row stays hidden while its gap is shown.
    row->setVisible(!(core_.dragging() && core_.dragIndex() == index));
    delete old;
    if (row->sizeHint() != before) {
        layoutRows();
        updateGeometry();
        return;
    }
    const int offset = qRound(shownOffset(index));
    const bool vertical = axis_ == reorder::Axis::vertical;
    row->setGeometry(restRects()[static_cast<std::size_t>(index)].translated(vertical ? QPoint(0, offset)
                                                                                      : QPoint(offset, 0)));
}

bool ReorderableList::dragging() const {
    return core_.dragging();
}

double ReorderableList::shownOffset(int index) const {
    const Slot& slot = *slots_.at(static_cast<std::size_t>(index));
    return slot.tween.running() ? slot.tween.value() : slot.target;
}

QSize ReorderableList::sizeHint() const {
    int along = 0, across = 0;
    for (QWidget* row : rows_) {
        const QSize hint = row->sizeHint();
        along += axis_ == reorder::Axis::vertical ? hint.height() : hint.width();
        across = std::max(across, axis_ == reorder::Axis::vertical ? hint.width() : hint.height());
    }
    return axis_ == reorder::Axis::vertical ? QSize(across, along) : QSize(along, across);
}

void ReorderableList::resizeEvent(QResizeEvent*) {
    layoutRows();
}

std::vector<QRect> ReorderableList::restRects() const {
    const bool vertical = axis_ == reorder::Axis::vertical;
    const int end = vertical ? height() : width();
    std::vector<QRect> rects;
    rects.reserve(rows_.size());
    int at = 0;
    for (QWidget* row : rows_) {
        const QSize hint = row->sizeHint();
        const int extent = vertical ? hint.height() : hint.width();
        // Reversed: counted back from the far end.
        const int start = core_.reversed() ? end - at - extent : at;
        rects.push_back(vertical ? QRect(0, start, width(), extent) : QRect(start, 0, extent, height()));
        at += extent;
    }
    return rects;
}

void ReorderableList::layoutRows() {
    const bool vertical = axis_ == reorder::Axis::vertical;
    const std::vector<QRect> rests = restRects();
    for (int i = 0; i < count(); ++i) {
        const int offset = qRound(shownOffset(i));
        rows_[std::size_t(i)]->setGeometry(
            rests[std::size_t(i)].translated(vertical ? QPoint(0, offset) : QPoint(offset, 0)));
    }
}

void ReorderableList::syncCore() {
    const std::vector<QRect> rests = restRects();
    std::vector<QRectF> rects(rests.begin(), rests.end());
    if (!core_.dragging()) core_.setItems(std::move(rects));
    core_.setTransform(
        QTransform::fromTranslate(mapTo(window(), QPoint()).x(), mapTo(window(), QPoint()).y()));
}

bool ReorderableList::eventFilter(QObject* watched, QEvent* event) {
    // A row's size hint changed after it was laid out (a new row polished once shown, a text that grew):
    // the rows and the list's own size follow.
    if (event->type() == QEvent::LayoutRequest) {
        if (std::find(rows_.begin(), rows_.end(), watched) != rows_.end()) relayout();
        return false;
    }
    if (event->type() != QEvent::MouseButtonPress) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) return false;
    const auto found = std::find(rows_.begin(), rows_.end(), watched);
    if (found == rows_.end()) return false;
    const int index = static_cast<int>(found - rows_.begin());
    if (canDrag && !canDrag(index)) return false;
    if (session_ || core_.dragging()) cancelReorder();
    pressIndex_ = index;
    DragSession::Options options;
    options.threshold = start_ == Start::immediate ? 1 : 18;
    options.hold = start_ == Start::delayed ? kHold : std::chrono::milliseconds(0);
    const QPoint press = mouse->position().toPoint();
    options.constrain = [this, press, index](QPoint at) {
        // Only movement along the axis counts: the cross coordinate stays where it was pressed.
        const QPoint pressed = rows_.at(static_cast<std::size_t>(index))->mapTo(window(), press);
        return axis_ == reorder::Axis::vertical ? QPoint(pressed.x(), at.y()) : QPoint(at.x(), pressed.y());
    };
    DragSession::Handlers handlers;
    handlers.started = [this, index](QPoint) { dragStarted(index); };
    handlers.moved = [this](QPoint at) { dragMoved(at); };
    handlers.dropped = [this](QPoint) { dropped(); };
    handlers.cancelled = [this] { reset(); };
    session_ = DragSession::begin(rows_[static_cast<std::size_t>(index)], press, std::move(options),
                                  std::move(handlers));
    if (tearOff) watchTearOff(index, mouse->globalPosition().toPoint());
    return false;
}

bool tearOffLeaves(reorder::Axis axis, QPoint press, QPoint at, const QRect& visible) {
    constexpr int band = 24;
    const bool vertical = axis == reorder::Axis::vertical;
    const int across = vertical ? at.x() - press.x() : at.y() - press.y();
    if (std::abs(across) > band) return true;
    if (visible.isEmpty()) return false;
    const int along = vertical ? at.y() : at.x();
    const int start = vertical ? visible.top() : visible.left();
    const int end = vertical ? visible.bottom() : visible.right();
    return along < start - band || along > end + band;
}

bool ReorderableList::offBand(QPoint pressGlobal, QPoint global) const {
    // Along the axis: the visible part of the list (its scroll view's, when it scrolls).
    QRect visible(mapToGlobal(QPoint()), size());
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
            visible =
                visible.intersected(QRect(area->viewport()->mapToGlobal(QPoint()), area->viewport()->size()));
            break;
        }
    }
    return tearOffLeaves(axis_, pressGlobal, global, visible);
}

namespace {

// Follows one press until its release: the first move off the band asks the list's tear-off once.
class TearWatch : public QObject {
public:
    TearWatch(QObject* parent, std::function<bool(QPoint)> moved)
        : QObject(parent), moved_(std::move(moved)) {
        qApp->installEventFilter(this);
    }
    ~TearWatch() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) {
            deleteLater();
        } else if (event->type() == QEvent::MouseMove && !done_) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if ((mouse->buttons() & Qt::LeftButton) && moved_(mouse->globalPosition().toPoint())) {
                done_ = true;
                deleteLater();
            }
        }
        return false;
    }

private:
    std::function<bool(QPoint)> moved_;
    bool done_ = false;
};

}  // namespace

void ReorderableList::watchTearOff(int index, QPoint pressGlobal) {
    if (tearWatch_) tearWatch_->deleteLater();
    tearWatch_ = new TearWatch(this, [this, index, pressGlobal](QPoint global) {
        if (!offBand(pressGlobal, global)) return false;
        // Asked once: the answer ends the watch either way.
        if (tearOff && tearOff(index, global)) cancelReorder();
        return true;
    });
}

void ReorderableList::dragStarted(int index) {
    syncCore();
    const QPoint pressed =
        session_ ? rows_[static_cast<std::size_t>(index)]->mapTo(window(), session_->grabOffset()) : QPoint();
    core_.start(index, pressed);
    QWidget* row = rows_[static_cast<std::size_t>(index)];
    // The row hides while it flies. Qt would hand its keyboard focus on to the next row, which would then
    // show a focus highlight all through a pointer drag; the focus waits for the row instead.
    if (QWidget* focus = QApplication::focusWidget(); focus && (focus == row || row->isAncestorOf(focus))) {
        dragFocus_ = focus;
        focus->clearFocus();
    }
    row->setVisible(false);  // the gap stays: its slot keeps the extent
    lift_->start(0, 1, kLift, curves::linear);
    if (onReorderStart) onReorderStart(index);
}

void ReorderableList::dragMoved(QPoint windowPos) {
    if (!core_.dragging()) return;
    if (core_.move(windowPos)) {
        for (int i = 0; i < count(); ++i) {
            Slot& slot = *slots_[static_cast<std::size_t>(i)];
            const double target = core_.targetOffset(i);
            if (target == slot.target) continue;
            const double from = shownOffset(i);
            slot.target = target;
            slot.tween.start(from, target, kGapGlide, curves::easeInOut);
        }
        layoutRows();
    }
    scroller_->run();
}

void ReorderableList::autoScrollStep() {
    // The nearest scroll area around the list (the list may sit in a content widget inside its viewport).
    QAbstractScrollArea* area = nullptr;
    for (QWidget* w = parentWidget(); w && !area; w = w->parentWidget()) {
        area = qobject_cast<QAbstractScrollArea*>(w);
    }
    if (!core_.dragging() || !area) {
        scroller_->stop();
        return;
    }
    QScrollBar* bar =
        axis_ == reorder::Axis::vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
    QWidget* viewport = area->viewport();
    const QRectF view(viewport->mapTo(window(), QPoint()), viewport->size());
    // A reversed list's scroll position counts from its start at the far end: the bar's value read backwards.
    const bool reversed = core_.reversed();
    const int pixels = reversed ? bar->maximum() - bar->value() : bar->value() - bar->minimum();
    const int extent = bar->maximum() - bar->minimum();
    const auto next =
        reorder::autoScrollStep(axis_, reversed, core_.dragTargetRect(), view, pixels, 0, extent);
    if (!next) {
        scroller_->stop();
        return;
    }
    bar->setValue(reversed ? bar->maximum() - qRound(*next) : bar->minimum() + qRound(*next));
    syncCore();
    dragMoved(core_.dragPosition().toPoint());
}

void ReorderableList::dropped() {
    if (!core_.dragging()) return reset();
    scroller_->stop();
    const int from = core_.dragIndex();
    const int insert = core_.insertIndex();
    if (onReorderEnd) onReorderEnd(insert);
    const QPointF target = core_.dropPosition();
    const QPointF start = core_.dragTargetRect().topLeft();
    QPointer<ReorderableList> self(this);
    auto finishDrop = [self, from, insert] {
        if (!self) return;
        self->reset();
        self->applyReorder(from, insert);
    };
    glide_ = std::make_unique<Tween>([self, start, target, finishDrop](double t) {
        if (!self) return;
        if (self->session_) self->session_->placeFlight((start + (target - start) * t).toPoint());
        if (t >= 1.0) QMetaObject::invokeMethod(self, finishDrop, Qt::QueuedConnection);
    });
    glide_->start(0, 1, kGapGlide, curves::easeOut);
    // Lowered as it glides: back from where the lift is, at the lift's pace.
    const double lifted = lift_->value();
    lift_->start(lifted, 0, std::chrono::milliseconds(std::lround(kLift.count() * lifted)), curves::linear);
}

void ReorderableList::applyReorder(int from, int insert) {
    const auto to = reorder::ReorderCore::newIndexFor(from, insert);
    if (!to || from < 0 || from >= count()) return;
    QWidget* moved = rows_[static_cast<std::size_t>(from)];
    rows_.erase(rows_.begin() + from);
    rows_.insert(rows_.begin() + *to, moved);
    layoutRows();
    if (onReorder) onReorder(from, *to);
}

void ReorderableList::moveRow(int index, Move move) {
    if (index < 0 || index >= count()) return;
    cancelReorder();
    switch (move) {
        case Move::toStart:
            if (index > 0) applyReorder(index, 0);
            break;
        case Move::back:
            if (index > 0) applyReorder(index, index - 1);
            break;
        case Move::forward:
            if (index < count() - 1) applyReorder(index, index + 2);
            break;
        case Move::toEnd:
            if (index < count() - 1) applyReorder(index, count());
            break;
    }
}

void ReorderableList::cancelReorder() {
    if (session_) session_->abort();
    reset();
}

void ReorderableList::reset() {
    scroller_->stop();
    if (glide_) glide_->stop();
    lift_->stop();
    if (core_.dragging() && core_.dragIndex() < count())
        rows_[static_cast<std::size_t>(core_.dragIndex())]->setVisible(true);
    if (QPointer<QWidget> focus = std::exchange(dragFocus_, nullptr); focus && focus->isVisible())
        focus->setFocus(Qt::OtherFocusReason);
    core_.cancel();
    for (auto& slot : slots_) {
        slot->tween.stop();
        slot->target = 0;
    }
    if (session_) session_->abort();
    session_ = nullptr;
    pressIndex_ = -1;
    layoutRows();
}

ReorderPressRelay::ReorderPressRelay(QWidget* pressable, QWidget* row) : QObject(pressable), row_(row) {
    pressable->installEventFilter(this);
}

bool ReorderPressRelay::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress || !row_) return false;
    auto* press = static_cast<QMouseEvent*>(event);
    auto* pressable = static_cast<QWidget*>(watched);
    const QPointF at = pressable->mapTo(row_, press->position());
    QMouseEvent relayed(QEvent::MouseButtonPress, at, press->scenePosition(), press->globalPosition(),
                        press->button(), press->buttons(), press->modifiers());
    QCoreApplication::sendEvent(row_, &relayed);
    return false;
}

}  // namespace talemo::ui
