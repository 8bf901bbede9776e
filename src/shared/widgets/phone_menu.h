#pragma once

// The phone layout's context menus: a small card next to the pressed element over a transparent barrier
// (a tap on it dismisses the menu), optionally with a dimmed region behind. Results are awaited like the
// kit's menus and modals:
//
//   std::optional<QString> picked = co_await showPhoneMenu<QString>(
//       this, globalRectOf(button), [](ui::Layer& menu) { ... menu.close(QString("pin")); ... },
//       "folder-tab-menu", 248);
//
// While a menu is open, and for 400 ms after it closed, phoneMenuHoldsTap() is true so that the tap that
// closed a menu does not also act on the screen below.

#include <QCoroTask>
#include <QRectF>
#include <QWidget>
#include <chrono>
#include <exception>
#include <functional>
#include <optional>

#include "shared/widgets/app_icon.h"
#include "shared/widgets/kit/layers.h"

class QVBoxLayout;

namespace talemo::ui {

enum class PhoneMenuPlace { below, above };
const char* phoneMenuPlaceName(PhoneMenuPlace place);  // "PhoneMenuPlace.below"

// Where a card goes: the anchor (overlay coordinates), the side, the card width, the gap, the edge to
// align, the region a card moved to the other side must clear (the anchor when none), the keyboard inset,
// a floor above the usable bottom and whether the height is limited to the larger side's room.
struct PhoneMenuLayout {
    QRectF anchor = {};
    PhoneMenuPlace place = PhoneMenuPlace::below;
    qreal width = 240;
    qreal gap = 2;
    bool alignEnd = false;
    std::optional<QRectF> avoid = std::nullopt;
    qreal keyboard = 0;
    std::optional<QRectF> floor = std::nullopt;
    bool fitRoom = false;
    bool operator==(const PhoneMenuLayout&) const = default;

    // The card's largest height on a screen of `screen`.
    qreal maxHeight(QSizeF screen) const;
    // The card's top-left corner for a card of `card` size.
    QPointF position(QSizeF screen, QSizeF card) const;
};

struct PhoneMenuOptions {
    PhoneMenuPlace place = PhoneMenuPlace::below;
    qreal gap = 2;
    bool alignEnd = false;
    std::optional<QRectF> dim = std::nullopt;  // global coordinates
    qreal dimOpacity = 0.45;
};

// The card's content is made for the open menu's layer: an item's tap closes the menu with a value
// (`menu.close(value)`) before it does its work.
using PhoneMenuContent = std::function<QWidget*(ui::Layer& menu)>;

// Opens the menu on the window's layer stack (not counted by the tracking; showPhoneMenu counts it).
ui::Layer* openPhoneMenu(QWidget* context, const QRectF& anchorGlobal, const PhoneMenuContent& content,
                         const QString& routeName, qreal width, PhoneMenuOptions options = {});

namespace detail {
void menuOpened();
void menuClosed();
}  // namespace detail

// Runs an awaited action (the showing of a menu) while it counts as an open menu; a failure is passed on
// after the menu counts as closed.
template <class R>
QCoro::Task<R> trackPhoneMenu(QCoro::Task<R> action) {
    detail::menuOpened();
    std::exception_ptr failure;
    std::optional<R> value;
    try {
        value.emplace(co_await std::move(action));
    } catch (...) {
        failure = std::current_exception();
    }
    detail::menuClosed();
    if (failure) std::rethrow_exception(failure);
    co_return std::move(*value);
}

// True while a menu is open or when the last one closed less than 400 ms ago (on the kit clock).
bool phoneMenuHoldsTap();
int phoneMenusOpen();

template <class T>
QCoro::Task<std::optional<T>> showPhoneMenu(QWidget* context, QRectF anchorGlobal, PhoneMenuContent content,
                                            QString routeName, qreal width, PhoneMenuOptions options = {}) {
    ui::Layer* layer = openPhoneMenu(context, anchorGlobal, content, routeName, width, options);
    auto wait = [](ui::Layer* layer) -> QCoro::Task<std::optional<T>> {
        auto outcome = layer->result<T>();
        co_return co_await outcome;
    };
    co_return co_await trackPhoneMenu(wait(layer));
}

// The card: raised surface, a 1-unit line border, radius 8, 6 above and below the content, the ring shadow.
class PhoneMenuCard : public QWidget {
public:
    PhoneMenuCard(QWidget* content, qreal width, QWidget* parent = nullptr);
    QWidget* content() const { return content_; }
    // The height the content wants at the card's width, with its 12 units of room.
    int wantedHeight() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* content_;
};

struct PhoneMenuItemSetup {
    QString label = {};
    std::function<void()> onTap = nullptr;
    std::optional<ui::AppIconName> icon = std::nullopt;
    QWidget* leading = nullptr;  // used when there is no icon
    QWidget* trailing = nullptr;
    bool danger = false;
    int height = 46;
    QString key = {};
    // A short line under the label (12, muted) and its key; the row is 16 taller with it.
    QString note = {};
    QString noteKey = {};
};

// One row: 14 of room each side, the icon at 19 (or the leading element), 12, the label (15, one line),
// and 12 and the trailing element when given. Danger rows use the danger ink for icon and label.
QWidget* makePhoneMenuItem(PhoneMenuItemSetup setup);
// A 1-unit divider line, 6 in from each side, 4 above and below.
QWidget* makePhoneMenuDivider();
// A column of menu rows (what a card's content is, as a rule).
QWidget* makePhoneMenuColumn(const std::vector<QWidget*>& rows);

// Dims its whole area with the scrim at `opacity` except a rounded hole (radius 16); lets taps through.
class PhoneHoleDim : public QWidget {
public:
    PhoneHoleDim(QRectF hole, qreal opacity, QWidget* parent = nullptr);
    void setHole(QRectF hole);
    const QRectF& hole() const { return hole_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QRectF hole_;
    qreal opacity_;
};

// The scrim's base colour of the phone layout's barriers.
QColor phoneScrimBase();

}  // namespace talemo::ui
