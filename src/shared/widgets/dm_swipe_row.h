#pragma once

// A list row that reveals action buttons when dragged sideways: leading buttons on the left (drag to the
// right), trailing ones on the right (drag to the left). A release past most of the row fires the outer
// button; a shorter one opens or closes the row by its distance and speed. At most one row of the process
// is open at a time. A drag that takes the pointer ends the content's press: no tap, no long press.

#include <QColor>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "shared/widgets/app_icon.h"

class QMouseEvent;

namespace talemo::ui {

class Tween;

namespace swipe {

inline constexpr qreal kButtonWidth = 74;
inline constexpr qreal kFullSwipeMargin = 48;  // past all the buttons, for a full swipe
inline constexpr qreal kFullSwipeShare = 0.6;  // of the row's width, for a full swipe
inline constexpr qreal kDragLimitShare = 0.9;  // of the row's width, the farthest a row moves
inline constexpr qreal kFlingSpeed = 400;      // px/s
inline constexpr qreal kEdgeWidth = 44;        // bands at the screen's edges left to other gestures
inline constexpr std::chrono::milliseconds kSettle{220};
inline constexpr std::chrono::milliseconds kLabelFade{120};

// Whether a drag that went down at x may move a row: farther than the edge width from both edges.
bool acceptsDragAt(qreal x, qreal screenWidth);
// The offset after moving by `delta`, kept within the sides that have buttons.
qreal dragged(qreal offset, qreal delta, qreal width, int leading, int trailing);

enum class Fire { none, firstLeading, lastTrailing };
struct Release {
    qreal target = 0;  // where the row settles
    Fire fire = Fire::none;
    bool operator==(const Release&) const = default;
};
// What a release at `offset` moving at `velocity` (px/s, positive to the right) does.
Release released(qreal offset, qreal velocity, qreal width, int leading, int trailing);

// The widths of n buttons sharing `revealed`: 74 each, the surplus going to the outer button (the first of
// the leading side, the last of the trailing side), or all alike when there is less room.
std::vector<qreal> buttonWidths(qreal revealed, int n, bool leadingSide);
// Labels show once the buttons have their full width.
bool labelsShown(qreal revealed, int n);

}  // namespace swipe

// One button: its action's name (for the keys "dm-swipe-action:" and "dm-swipe-label:"), label, icon and
// fill.
struct SwipeButtonLook {
    QString name;
    QString label;
    ui::AppIconName icon = ui::AppIconName::trash;
    QColor color;
};

class SwipeButtonPanel;

// The row, over action names; DmSwipeRow<T> below gives it the caller's action type.
class SwipeRowBase : public QWidget {
public:
    SwipeRowBase(QWidget* child, std::vector<SwipeButtonLook> leading, std::vector<SwipeButtonLook> trailing,
                 std::function<void(int leadingIndex, int trailingIndex)> onAction,
                 QWidget* parent = nullptr);
    ~SwipeRowBase() override;

    qreal offset() const { return offset_; }
    QWidget* child() const { return child_; }
    bool settling() const;
    // Moves the row to `target` over the settle time.
    void settleTo(qreal target);

    // The row being dragged or open, if any.
    static SwipeRowBase* openRow();
    // Closes the open row (it settles to 0).
    static void clearOpenRow();

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent*) override;

private:
    friend class SwipeButtonPanel;

    static void setOpenRow(SwipeRowBase* row);
    void watchTree(QWidget* widget);
    bool pointer(QObject* watched, QEvent* event);
    // Ends the press of the content once a drag takes the pointer.
    void cancelPress(QObject* watched, const QMouseEvent* mouse);
    void setOffset(qreal offset);
    void relayout();
    void fire(swipe::Fire which);
    void pressed(bool leadingSide, int index);
    qreal velocity() const;

    QWidget* child_;
    QWidget* shield_;  // over the child while the row is not closed: a tap there closes the row
    SwipeButtonPanel* leading_;
    SwipeButtonPanel* trailing_;
    std::function<void(int, int)> onAction_;
    qreal offset_ = 0;
    std::unique_ptr<ui::Tween> settle_;
    // The pointer: where it went down, whether it drags this row, and its recent positions.
    std::optional<QPointF> down_;
    bool dragging_ = false;
    bool refused_ = false;  // went down in an edge band, or moved more up and down than sideways
    bool cancelling_ = false;
    qreal lastX_ = 0;
    struct Sample {
        qint64 ms;
        qreal x;
    };
    std::vector<Sample> samples_;
};

template <class T>
struct DmSwipeButton {
    T action;
    QString label;
    ui::AppIconName icon = ui::AppIconName::trash;
    QColor color;
};

// The row over the caller's actions; `nameOf` names an action for the keys.
template <class T>
class DmSwipeRow : public SwipeRowBase {
public:
    DmSwipeRow(QWidget* child, std::vector<DmSwipeButton<T>> leading, std::vector<DmSwipeButton<T>> trailing,
               std::function<void(T)> onAction, std::function<QString(const T&)> nameOf,
               QWidget* parent = nullptr)
        : SwipeRowBase(
              child, looks(leading, nameOf), looks(trailing, nameOf),
              [leading, trailing, onAction](int l, int t) {
                  if (!onAction) return;
                  if (l >= 0) onAction(leading[static_cast<std::size_t>(l)].action);
                  if (t >= 0) onAction(trailing[static_cast<std::size_t>(t)].action);
              },
              parent) {}

private:
    static std::vector<SwipeButtonLook> looks(const std::vector<DmSwipeButton<T>>& buttons,
                                              const std::function<QString(const T&)>& nameOf) {
        std::vector<SwipeButtonLook> out;
        for (const auto& b : buttons) out.push_back({nameOf(b.action), b.label, b.icon, b.color});
        return out;
    }
};

}  // namespace talemo::ui
