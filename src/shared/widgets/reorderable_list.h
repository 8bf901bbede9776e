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
// Rows are laid out along the axis in their order; dragging one leaves a placeholder gap, the others glide
// aside (250 ms), and a flight copy follows the pointer. Inside a scroll area the list scrolls when the copy
// sticks out of the viewport (a step of at most 20 every 20 ms). Releasing glides the copy into its slot
// and then reports the move; Escape cancels without a report.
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
    int count() const { return static_cast<int>(rows_.size()); }
    QWidget* row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }
    void setStart(Start start) { start_ = start; }

    // Reported after the drop glide: remove at `from`, insert at `to` (rows are already moved).
    std::function<void(int from, int to)> onReorder;
    std::function<void(int index)> onReorderStart;
    std::function<void(int insertIndex)> onReorderEnd;

    bool dragging() const;
    int insertIndex() const { return core_.insertIndex(); }
    // The current (animated) offset of a row from its rest, along the axis.
    double shownOffset(int index) const;
    const reorder::ReorderCore& core() const { return core_; }
    // The moves offered to assistive technology and the keyboard: to the start, one back (up, or left in a
    // left-to-right horizontal list), one forward, to the end. Reported like a drop.
    enum class Move { toStart, back, forward, toEnd };
    void moveRow(int index, Move move);

    // Ends any drag at once, without callbacks.
    void cancelReorder();

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Slot;
    void layoutRows();
    void syncCore();
    void dragStarted(int index);
    void dragMoved(QPoint windowPos);
    void dropped();
    void reset();
    // The reorder rule: the row at `from` goes to the gap `insert` (counted before its removal).
    void applyReorder(int from, int insert);
    void autoScrollStep();

    reorder::Axis axis_;
    Start start_ = Start::immediate;
    std::vector<QWidget*> rows_;
    std::vector<std::unique_ptr<Slot>> slots_;
    reorder::ReorderCore core_;
    QPointer<DragSession> session_;
    std::unique_ptr<Tween> glide_;
    std::unique_ptr<class AutoScroller> scroller_;
    int pressIndex_ = -1;
};

}  // namespace talemo::ui
