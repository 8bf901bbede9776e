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
#include <optional>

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

// `threshold`: the movement before the flight lifts (0 for a carry taken over from a pull that passed its
// own threshold: the next move lifts it).
QPointer<ui::DragSession> beginRailCarry(QWidget* handle, QPoint pressPos, const QString& flightKey,
                                         RailCarrySteps steps, int threshold = 4);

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

// The carry of one rail section (the servers, the pins): one engine, the section supplies its hooks. A
// carry begins on a press (`begin`) and its flight follows the pointer through the drag session; each move
// and each edge-scroll step runs the target search of the section's field, and a carry whose drop or line
// changed is told to the section (`changed`), which draws it; the insertion line is drawn here. Release
// applies the drop through `apply`; Escape, a lost press and `dispose` end without applying. After every
// end, `ended`. One carry at a time per section.
class RailCarrier {
public:
    struct Hooks {
        std::function<RailCarryField()> field;
        std::function<void(const RailCarry& carry, const RailDrop& drop)> apply;
        std::function<void()> changed;
        std::function<void()> ended;
    };
    RailCarrier(QWidget* host, QString flightKey, Hooks hooks);
    // Ends a running carry without applying it.
    ~RailCarrier();
    RailCarrier(const RailCarrier&) = delete;
    RailCarrier& operator=(const RailCarrier&) = delete;

    const std::optional<RailCarry>& carry() const { return carry_; }
    // A carry or its press is under way.
    bool busy() const;
    // Starts carrying an item or a folder from a press on `handle`; false while one runs.
    bool begin(QWidget* handle, QPoint pressPos, std::optional<QString> itemId,
               std::optional<QString> folderKey, int threshold = 4);
    // Ends a running carry without applying it (the section goes, the account changes).
    void dispose();
    // The insertion line again, for the section after it laid itself out anew.
    void placeLine();

private:
    void moved(QPoint windowPoint);
    void retarget();
    void finish(bool apply);

    QWidget* host_;
    QString flightKey_;
    Hooks hooks_;
    std::optional<RailCarry> carry_;
    QPointer<ui::DragSession> session_;
    QWidget* line_ = nullptr;
    QPoint last_;  // window coordinates
    std::unique_ptr<RailEdgeScroll> edge_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The laid-out boxes of the registry's live widgets, in the section's coordinates.
RailBoxes railBoxesIn(const QWidget* section, const std::map<QString, QPointer<QWidget>>& registry);

}  // namespace talemo::shell
