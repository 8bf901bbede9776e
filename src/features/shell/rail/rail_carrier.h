#pragma once

// The press that carries a place along a section of the rail (the servers, the pins): past the threshold a
// lifted face follows the pointer; moving, dropping, a lost press and Escape are reported to the section,
// which keeps its own carry. And the boxes of a section's places, as the target walk reads them.

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <memory>

#include "features/shell/rail/rail_carry.h"

class QScrollArea;
class QWidget;

namespace talemo::ui {
class DragSession;
}  // namespace talemo::ui
namespace talemo::state {
class ClockTimer;
}  // namespace talemo::state

namespace talemo::shell {

struct RailCarrySteps {
    std::function<void()> started;
    std::function<void(QPoint)> moved;        // window point
    std::function<void(bool dropped)> ended;  // released (true), or the press was lost (false)
    // Escape: the carry ends where it is; the press is followed to its release, which ends it (false).
    std::function<void()> escaped;
};

// Starts a carry on a press of `handle` (the carry itself begins past the drag threshold; a press without
// a drag stays a tap). Owned by the handle.
class RailCarryHandle : public QObject {
public:
    RailCarryHandle(QWidget* handle, std::function<void(QPoint)> begin);

protected:
    bool eventFilter(QObject*, QEvent* event) override;

private:
    std::function<void(QPoint)> begin_;
};

QPointer<ui::DragSession> beginRailCarry(QWidget* handle, QPoint pressPos, const QString& flightKey,
                                         RailCarrySteps steps);

// The rail's scrolling while a carried pointer rests near its top or bottom edge (within 36, and no more than
// 24 beside it): 8 a step, every 16 ms, until the pointer leaves the band, the carry stops or the end is
// reached. Each section's carry has one; after a step that moved the rail, `scrolled` retargets the carry.
class RailEdgeScroll {
public:
    RailEdgeScroll(QWidget* section, std::function<void()> scrolled);
    ~RailEdgeScroll();
    RailEdgeScroll(const RailEdgeScroll&) = delete;
    RailEdgeScroll& operator=(const RailEdgeScroll&) = delete;

    // The carried pointer (window coordinates) moved.
    void follow(QPoint windowPoint);
    void stop();
    // -1 up, 1 down, 0 still.
    int direction() const { return direction_; }

private:
    void step();
    QScrollArea* scrollView() const;

    QWidget* section_;
    std::function<void()> scrolled_;
    QPoint last_;
    int direction_ = 0;
    std::unique_ptr<state::ClockTimer> timer_;
};

// The laid-out boxes of the registry's live widgets, in the section's coordinates.
RailBoxes railBoxesIn(const QWidget* section, const std::map<QString, QPointer<QWidget>>& registry);

}  // namespace talemo::shell
