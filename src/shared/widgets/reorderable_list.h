#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "reorderable_list/reorder_core.h"

namespace talemo::ui {

class DragSession;
class Tween;

// A list whose rows the user reorders by dragging (the servers sidebar, folders, pinned entries, link rows).
// Rows are laid out along the axis in their order (from the far end in a reversed list); dragging one leaves
// a placeholder gap, the others glide aside (250 ms), and a flight copy follows the pointer. The copy is
// lifted as the drag starts (250 ms) and lowered again as it glides into its slot on the drop (250 ms); the
// decoration follows that value. Inside a scroll area the list scrolls when the copy sticks out of the
// viewport (a step of at most 20 every 20 ms). Releasing glides the copy into its slot and then reports the
// move; Escape cancels without a report. Every row offers the moves below as accessibility actions.
class ReorderableList : public QWidget {
    Q_OBJECT
public:
    enum class Start { immediate, delayed };  // delayed: a 500 ms hold first (phone shell)

    explicit ReorderableList(reorder::Axis axis = reorder::Axis::vertical, QWidget* parent = nullptr);
    ~ReorderableList() override;

    // Adds a row (the list takes it); the whole row is its drag handle.
    void addRow(QWidget* row);
    // Removes and deletes every row (cancels a drag).
    void clear();
    // Replaces the rows by `rows` in that order with one layout pass: rows already in the list stay (they are
    // not deleted), rows left out are deleted (or, with `keepLeftOut`, only hidden and no longer rows, for a
    // caller that shows them again later), new ones are taken. Cancels a drag.
    void setRows(const std::vector<QWidget*>& rows, bool keepLeftOut = false);
    // Lays the rows out again after a row's size hint changed.
    void relayout();
    // Puts `row` in the place of the row at `index` (the list takes it and deletes the old one) without
    // disturbing a drag or the gaps' animations: for a list that makes its rows only as they come into view.
    void replaceRow(int index, QWidget* row);
    // Whether a press on the row at `index` may start a drag; without it every row may.
    std::function<bool(int index)> canDrag;
    int count() const { return static_cast<int>(rows_.size()); }
    QWidget* row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }
    void setStart(Start start) { start_ = start; }
    // Row 0 at the far end (bottom or right), as in a list that grows upwards; cancels a drag.
    void setReversed(bool reversed);
    bool reversed() const { return core_.reversed(); }

    // Decorates the flight copy of row `index` by the lift value (0 resting ... 1 lifted); the default gives
    // it a drop shadow that grows with the lift.
    using ProxyDecorator = std::function<void(QWidget* flight, int index, double lift)>;
    void setProxyDecorator(ProxyDecorator decorator) { decorator_ = std::move(decorator); }
    // The copy's lift now: 0 ... 1 while dragging and dropping, 0 otherwise.
    double liftValue() const;

    // Reported after the drop glide: remove at `from`, insert at `to` (rows are already moved).
    std::function<void(int from, int to)> onReorder;
    std::function<void(int index)> onReorderStart;
    std::function<void(int insertIndex)> onReorderEnd;

    bool dragging() const;
    int insertIndex() const { return core_.insertIndex(); }
    // The current (animated) offset of a row from its rest, along the axis.
    double shownOffset(int index) const;
    const reorder::ReorderCore& core() const { return core_; }
    // The moves offered to assistive technology: to the start, one back (index - 1), one forward (index + 1),
    // to the end. Reported like a drop. Only their labels follow the layout direction (see movesFor).
    enum class Move { toStart, back, forward, toEnd };
    void moveRow(int index, Move move);
    // The moves row `index` offers now, with their labels (vertical: up and down; horizontal: left and
    // right by the layout direction), in the order toStart, back, forward, toEnd.
    std::vector<std::pair<Move, QString>> movesFor(int index) const;
    // The row's index, or -1 when it is not one of this list's rows.
    int indexOf(const QWidget* row) const;

    // Tearing a row off the list (a button pulled out of its row onto another place): the first move of a
    // press on row `index` that leaves the row's band (more than 24 across the axis from the press, or more
    // than 24 beyond the ends of the list's visible part along it) asks once, with the pointer's global
    // position. True: the caller's own drag took the gesture over; the reorder ends at once without settling.
    // False: the reorder goes on and this press asks no more.
    std::function<bool(int index, QPoint global)> tearOff;

    // Ends any drag at once, without callbacks.
    void cancelReorder();

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Slot;
    // The rows' resting boxes (their slots without the gap offsets), by index.
    std::vector<QRect> restRects() const;
    void layoutRows();
    void decorate(double lift);
    void syncCore();
    void dragStarted(int index);
    void dragMoved(QPoint windowPos);
    void dropped();
    void reset();
    // The reorder rule: the row at `from` goes to the gap `insert` (counted before its removal).
    void applyReorder(int from, int insert);
    void autoScrollStep();
    // Whether `global` has left the band of a press at `pressGlobal`.
    bool offBand(QPoint pressGlobal, QPoint global) const;
    void watchTearOff(int index, QPoint pressGlobal);

    reorder::Axis axis_;
    Start start_ = Start::immediate;
    std::vector<QWidget*> rows_;
    std::vector<std::unique_ptr<Slot>> slots_;
    reorder::ReorderCore core_;
    QPointer<DragSession> session_;
    QPointer<QObject> tearWatch_;  // follows a press for the tear-off
    QPointer<QWidget> dragFocus_;  // the focus inside the dragged row, given back when the drag ends
    std::unique_ptr<Tween> glide_;
    std::unique_ptr<class AutoScroller> scroller_;
    std::unique_ptr<Tween> lift_;
    ProxyDecorator decorator_;
    int pressIndex_ = -1;
};

// Whether a pointer pressed at `press` has left a row's band at `at` (global points): more than 24 across
// the axis from the press, or more than 24 beyond the ends of `visible` (the list's visible part) along it;
// an empty `visible` counts only across.
bool tearOffLeaves(reorder::Axis axis, QPoint press, QPoint at, const QRect& visible);

// Hands a press on a pressable inside a row to the row as well, where the reorderable list watches for
// drags; the pressable still gets the press, so a click without a drag stays a click.
class ReorderPressRelay : public QObject {
public:
    ReorderPressRelay(QWidget* pressable, QWidget* row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> row_;
};

}  // namespace talemo::ui
