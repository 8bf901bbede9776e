#include "shared/widgets/menu_cascade.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>

#include "core/state/clock.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/placement.h"

namespace talemo::ui {

bool triangleContains(QPointF p, QPointF a, QPointF b, QPointF c) {
    auto area = [](QPointF p1, QPointF p2, QPointF p3) {
        return (p1.x() - p3.x()) * (p2.y() - p3.y()) - (p2.x() - p3.x()) * (p1.y() - p3.y());
    };
    const qreal d1 = area(p, a, b);
    const qreal d2 = area(p, b, c);
    const qreal d3 = area(p, c, a);
    const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
    const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
    return !(negative && positive);
}

MenuCascade::MenuCascade(Host host) : host_(std::move(host)) {}
MenuCascade::~MenuCascade() {
    dispose();
}

void MenuCascade::notify() {
    if (!disposed_) Q_EMIT changed();
}

void MenuCascade::registerRow(MenuRow* row, int level) {
    rows_[static_cast<std::size_t>(level)].emplace_back(row);
}

void MenuCascade::unregisterRow(MenuRow* row) {
    for (std::size_t level = 0; level < 2; ++level) {
        std::erase_if(rows_[level], [row](const QPointer<MenuRow>& r) { return !r || r == row; });
        if (hovered_[level] == row) hovered_[level] = nullptr;
        if (active_[level] == row) active_[level] = nullptr;
    }
    if (pending_ == row) pending_ = nullptr;
}

bool MenuCascade::isLit(const MenuRow* row) const {
    if (!row) return false;
    return row == active_[0] || row == active_[1] || row == submenu_;
}

std::vector<MenuRow*> MenuCascade::choosable(int level) const {
    std::vector<MenuRow*> out;
    for (const auto& row : rows_[static_cast<std::size_t>(level)]) {
        if (row && row->item().enabled) out.push_back(row);
    }
    std::stable_sort(out.begin(), out.end(), [](MenuRow* a, MenuRow* b) {
        return a->mapToGlobal(QPoint(0, 0)).y() < b->mapToGlobal(QPoint(0, 0)).y();
    });
    return out;
}

void MenuCascade::focus(int level, MenuRow* row) {
    focusLevel_ = level;
    const bool changedRow = active_[static_cast<std::size_t>(level)] != row;
    active_[static_cast<std::size_t>(level)] = row;
    if (row && host_.reveal) host_.reveal(row, 0);
    if (changedRow) notify();
}

void MenuCascade::first(int level) {
    const auto rows = choosable(level);
    if (!rows.empty()) focus(level, rows.front());
}

void MenuCascade::focusFirst() {
    first(0);
}

void MenuCascade::revealChecked() {
    for (const auto& row : rows_[0]) {
        if (row && row->item().checked) {
            if (host_.reveal) host_.reveal(row, 0.5);
            return;
        }
    }
}

void MenuCascade::move(int level, int step) {
    const auto rows = choosable(level);
    if (rows.empty()) return;
    MenuRow* current = active_[static_cast<std::size_t>(level)];
    const auto found = std::find(rows.begin(), rows.end(), current);
    std::size_t index = 0;
    if (current && found != rows.end()) {
        const auto at = static_cast<long>(found - rows.begin());
        index = static_cast<std::size_t>(std::clamp<long>(at + step, 0, static_cast<long>(rows.size()) - 1));
    } else {
        index = step > 0 ? 0 : rows.size() - 1;
    }
    focus(level, rows[index]);
}

bool MenuCascade::handleKey(const QKeyEvent& event) {
    if (disposed_ || event.type() != QEvent::KeyPress) return false;
    const int level = submenu_ && focusLevel_ == 1 ? 1 : 0;
    MenuRow* a = active_[static_cast<std::size_t>(level)];
    const bool field = host_.textFieldFocused && host_.textFieldFocused();
    const int key = event.key();
    if (field && key != Qt::Key_Down && key != Qt::Key_Up && key != Qt::Key_Return && key != Qt::Key_Enter &&
        key != Qt::Key_Escape) {
        return false;
    }
    switch (key) {
        case Qt::Key_Down:
            move(level, 1);
            return true;
        case Qt::Key_Up:
            move(level, -1);
            return true;
        case Qt::Key_Home:
            first(level);
            return true;
        case Qt::Key_End: {
            const auto rows = choosable(level);
            if (!rows.empty()) focus(level, rows.back());
            return true;
        }
        case Qt::Key_Right:
            if (level == 1) return false;
            if (a && a->item().submenu) openSubmenu(a, true);
            return true;
        case Qt::Key_Left:
            if (level == 0) return false;
            backToParent();
            return true;
        case Qt::Key_Escape:
            if (submenu_) {
                backToParent();
            } else if (host_.close) {
                host_.close();
            }
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (!a) return !field;
            if (level == 1 || !a->item().submenu) {
                a->activateRow();
            } else {
                openSubmenu(a, true);
            }
            return true;
        default:
            return false;
    }
}

void MenuCascade::backToParent() {
    MenuRow* parent = submenu_;
    closeSubmenu(true);
    if (parent) focus(0, parent);
}

void MenuCascade::openSubmenu(MenuRow* row, bool keyboard) {
    if (disposed_ || !row || !row->item().submenu || !row->item().enabled) return;
    if (dwell_) dwell_->stop();
    pending_ = nullptr;
    if (!submenu_ || submenu_ != row) {
        closeSubmenu(false);
        submenu_ = row;
        if (host_.showSubmenu) host_.showSubmenu(row);
    }
    active_[0] = row;
    if (keyboard) {
        focusLevel_ = 1;
        QPointer<MenuRow> parent = row;
        QPointer<MenuCascade> self = this;
        // After the submenu's rows are laid out: its first row is highlighted.
        QTimer::singleShot(0, this, [self, parent] {
            if (!self || self->disposed_ || !parent || self->submenu_ != parent) return;
            self->first(1);
        });
    }
    notify();
}

void MenuCascade::closeSubmenu(bool notifyAfter) {
    if (!submenu_) return;
    submenu_ = nullptr;
    exitPoint_.reset();
    if (safeOverTimer_) safeOverTimer_->stop();
    hovered_[1] = nullptr;
    active_[1] = nullptr;
    rows_[1].clear();
    focusLevel_ = 0;
    if (host_.hideSubmenu) host_.hideSubmenu();
    if (notifyAfter) notify();
}

void MenuCascade::hover(MenuRow* row) {
    active_[0] = row && row->item().enabled ? row : nullptr;
    if (dwell_) dwell_->stop();
    const bool hasSub = row && row->item().enabled && row->item().submenu;
    if (!submenu_ && !hasSub) {
        notify();
        return;
    }
    dwellRow_ = row;
    if (!dwell_) {
        dwell_ = kitClock().createTimer([this] {
            QPointer<MenuRow> target = dwellRow_;
            dwellRow_ = nullptr;
            if (disposed_ || !target || hovered_[0] != target) return;
            if (submenu_ && submenu_ != target) closeSubmenu(true);
            if (target->item().enabled && target->item().submenu) openSubmenu(target, false);
        });
    }
    dwell_->start(std::chrono::milliseconds(kDwellMs));
    notify();
}

void MenuCascade::rowEnter(MenuRow* row, int level, QPointF pos) {
    if (disposed_) return;
    hovered_[static_cast<std::size_t>(level)] = row;
    if (level == 1) {
        if (dwell_) dwell_->stop();
        pending_ = nullptr;
        focusLevel_ = 1;
        active_[1] = row->item().enabled ? row : nullptr;
        notify();
        return;
    }
    focusLevel_ = 0;
    if (row == submenu_) {
        if (dwell_) dwell_->stop();
        pending_ = nullptr;
        active_[0] = row;
        notify();
    } else if (submenu_ && inSafeTriangle(pos)) {
        pending_ = row;
        notify();
    } else {
        hover(row);
    }
}

void MenuCascade::rowExit(MenuRow* row, int level, QPointF pos) {
    if (disposed_) return;
    if (hovered_[static_cast<std::size_t>(level)] == row) hovered_[static_cast<std::size_t>(level)] = nullptr;
    if (level == 0) {
        if (pending_ == row) pending_ = nullptr;
        if (row == submenu_) {
            exitPoint_ = lastPointer_.value_or(pos);
            if (!safeOverTimer_) safeOverTimer_ = kitClock().createTimer([this] { safeOver(); });
            safeOverTimer_->start(std::chrono::milliseconds(kSafeOverMs));
        }
        if (row == dwellRow_ && dwell_) dwell_->stop();
    }
    if (active_[static_cast<std::size_t>(level)] == row) {
        active_[static_cast<std::size_t>(level)] = nullptr;
        notify();
    }
}

void MenuCascade::pointerAt(QPointF pos) {
    if (disposed_) return;
    lastPointer_ = pos;
    if (pending_ && pending_ == hovered_[0] && !inSafeTriangle(pos)) {
        MenuRow* row = pending_;
        pending_ = nullptr;
        hover(row);
    }
}

void MenuCascade::safeOver() {
    if (disposed_) return;
    if (pending_ && pending_ == hovered_[0]) {
        MenuRow* row = pending_;
        pending_ = nullptr;
        hover(row);
    }
}

bool MenuCascade::inSafeTriangle(QPointF point) const {
    if (!submenu_ || !exitPoint_ || !safeOverTimer_ || !safeOverTimer_->isActive()) return false;
    const std::optional<QRectF> card =
        host_.submenuCardGlobalRect ? host_.submenuCardGlobalRect() : std::nullopt;
    if (!card || card->width() <= 0 || card->height() <= 0) return false;
    const qreal nearX = card->center().x() >= exitPoint_->x() ? card->left() : card->right();
    return triangleContains(point, *exitPoint_, QPointF(nearX, card->top()), QPointF(nearX, card->bottom()));
}

void MenuCascade::dispose() {
    if (disposed_) return;
    disposed_ = true;
    dwell_.reset();
    safeOverTimer_.reset();
}

}  // namespace talemo::ui
