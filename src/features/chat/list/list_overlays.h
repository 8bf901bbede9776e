#pragma once

// The overlays a message list draws over its rows: the floating day pill, the syncing bar across the top,
// the jump-to-latest button with its count of arrivals, the unread-reactions button with its count, and
// the origin mark of middle-button auto-scroll. The list decides what shows (from its position and input);
// the overlays paint, take the buttons' presses and stand where the list's rectangle puts them.

#include <QPoint>
#include <QRect>
#include <QString>
#include <functional>
#include <optional>

class QMouseEvent;
class QWheelEvent;
class QWidget;

namespace talemo::ui {
class CountBadge;
}

namespace talemo::chat {

class AutoScrollMark;
class DayPill;
class JumpButton;
class ReactionsButton;
class SyncBar;

// What the overlay buttons ask of their list.
struct OverlayHooks {
    // A press on a button, before the button takes it: true when the list used it up (a press that ends
    // auto-scroll does nothing else).
    std::function<bool(QMouseEvent*)> press;
    // Wheel scrolling over a button scrolls the list.
    std::function<void(QWheelEvent*)> wheel;
    std::function<void()> jump;  // a click on the jump button
    std::function<void()> nextUnreadReaction;
    std::function<void()> readAllReactions;
};

// Where the overlays stand and which of the list's conditions they follow.
struct OverlayPlacement {
    QRect rect;  // the list's own rectangle
    bool phone = false;
    bool reactionsShown = false;
    int pillSpan = 0;  // the width the day pill is centred in
    std::optional<QPoint> autoOrigin;
};

class ListOverlays {
public:
    // Makes the overlays as children of `view`, in their stacking order.
    ListOverlays(QWidget* view, OverlayHooks hooks);

    // ---- the jump-to-latest button
    void setJumpToolTip(const QString& text);
    // Shows or hides the button; its count shows from 1 while the button shows.
    void setJump(bool shown, int count);
    bool jumpShown() const;
    QWidget* jumpButton() const;

    // ---- the unread-reactions button
    void setUnreadReactions(int count, const QString& label, QString readAll);
    int unreadReactions() const { return unreadReactions_; }
    bool reactionsShown() const;

    // ---- the syncing bar
    void setSyncing(bool running);

    // ---- the day pill: the day label being read; it shows while the list scrolls and a while after
    const std::optional<QString>& pillLabel() const { return pillLabel_; }
    void setPillLabel(const QString& label);
    bool pillVisible() const { return pillVisible_; }
    void setPillVisible(bool visible) { pillVisible_ = visible; }
    // Hides the pill now (it fades out).
    void hidePill();

    void layout(const OverlayPlacement& placement);

private:
    QWidget* view_;
    DayPill* pill_ = nullptr;
    SyncBar* syncBar_ = nullptr;
    AutoScrollMark* autoMark_ = nullptr;
    JumpButton* jump_ = nullptr;
    ui::CountBadge* jumpBadge_ = nullptr;
    ReactionsButton* reactions_ = nullptr;
    ui::CountBadge* reactionsBadge_ = nullptr;
    int unreadReactions_ = 0;
    std::optional<QString> pillLabel_;
    bool pillVisible_ = false;
};

}  // namespace talemo::chat
