#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QKeyEvent;

namespace talemo::state {
class ClockTimer;
}

namespace talemo::ui {

class MenuRow;

// The controller of an open menu's rows: which row is hovered and highlighted on the root card (level 0) and
// on the one submenu card (level 1), which submenu is open, how keys move through the rows, and the hover
// timing (a dwell of 150 ms before a hovered row opens or switches a submenu; a safe triangle towards the
// submenu that is kept for 300 ms after the pointer leaves the submenu's parent row).
class MenuCascade : public QObject {
    Q_OBJECT
public:
    static constexpr int kDwellMs = 150;
    static constexpr int kSafeOverMs = 300;

    struct Host {
        std::function<void()> close;                                   // closes the menu
        std::function<void(MenuRow* parent)> showSubmenu;              // builds and shows the submenu card
        std::function<void()> hideSubmenu;                             // removes the submenu card
        std::function<std::optional<QRectF>()> submenuCardGlobalRect;  // none while not shown
        std::function<void(MenuRow*, double alignment)> reveal;        // scrolls a row into view
        std::function<bool()> textFieldFocused;
    };
    explicit MenuCascade(Host host);
    ~MenuCascade() override;

    void registerRow(MenuRow* row, int level);
    void unregisterRow(MenuRow* row);

    void rowEnter(MenuRow* row, int level, QPointF globalPos);
    void rowExit(MenuRow* row, int level, QPointF globalPos);
    void pointerAt(QPointF globalPos);
    void openSubmenu(MenuRow* row, bool keyboard = false);
    bool handleKey(const QKeyEvent& event);
    void focusFirst();
    void revealChecked();
    void dispose();

    MenuRow* active(int level) const { return active_[static_cast<std::size_t>(level)]; }
    MenuRow* hovered(int level) const { return hovered_[static_cast<std::size_t>(level)]; }
    MenuRow* submenuRow() const { return submenu_; }
    MenuRow* pendingRow() const { return pending_; }
    int focusLevel() const { return focusLevel_; }
    bool isLit(const MenuRow* row) const;
    bool isOpen(const MenuRow* row) const { return row && row == submenu_; }

Q_SIGNALS:
    void changed();

private:
    std::vector<MenuRow*> choosable(int level) const;
    void focus(int level, MenuRow* row);
    void first(int level);
    void move(int level, int step);
    void hover(MenuRow* row);
    void closeSubmenu(bool notify = true);
    void backToParent();
    void safeOver();
    bool inSafeTriangle(QPointF point) const;
    void notify();

    Host host_;
    std::array<std::vector<QPointer<MenuRow>>, 2> rows_;
    std::array<QPointer<MenuRow>, 2> hovered_;
    std::array<QPointer<MenuRow>, 2> active_;
    QPointer<MenuRow> submenu_;
    QPointer<MenuRow> pending_;
    QPointer<MenuRow> dwellRow_;
    int focusLevel_ = 0;
    std::optional<QPointF> lastPointer_;
    std::optional<QPointF> exitPoint_;
    std::unique_ptr<state::ClockTimer> dwell_;
    std::unique_ptr<state::ClockTimer> safeOverTimer_;
    bool disposed_ = false;
};

// A point inside the triangle a-b-c (points on an edge count as inside).
bool triangleContains(QPointF p, QPointF a, QPointF b, QPointF c);

}  // namespace talemo::ui
