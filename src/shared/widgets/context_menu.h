#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QScrollArea>
#include <functional>
#include <optional>
#include <vector>

#include "core/state/plug.h"
#include "core/state/provider_subscription.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/placement.h"
#include "shared/widgets/role_metrics.h"

class QSpacerItem;

namespace talemo::ui {

class MenuCascade;
class MenuHost;
class TextBox;

enum class ContextMenuItemSize { regular, message };

// The rows of a menu, made for the open menu's layer: a row's action first closes the menu (with the
// menu's result, if any: `menu.close(value)`) and then does its work.
using MenuRows = std::function<std::vector<QWidget*>(Layer& menu)>;

// One row of a menu.
struct MenuItem {
    QString label{};
    std::function<void()> onTap{};
    std::optional<AppIconName> icon{};
    QWidget* leading = nullptr;   // used when there is no icon (an avatar, a dot)
    QWidget* trailing = nullptr;  // replaced by the check mark when checked
    bool danger = false;
    bool enabled = true;
    bool checked = false;
    bool caret = false;
    MenuRows submenu{};
    std::optional<qreal> submenuWidth{};
    QString submenuKey{};  // the submenu card's objectName, when it is not the kit's own
    bool muted = false;
    std::optional<QColor> color{};
    ContextMenuItemSize size = ContextMenuItemSize::regular;
    QString key{};  // the row's objectName
    // A short line under the label (12 px, muted) and its key.
    QString note{};
    QString noteKey{};
};

// The row widget of a MenuItem. Inside an open menu the cascade drives its highlight (lit) and keys; in a
// plain ContextMenuCard it has its own hover.
class MenuRow : public ChromeButton {
    Q_OBJECT
public:
    explicit MenuRow(MenuItem item, QWidget* parent = nullptr);
    ~MenuRow() override;

    const MenuItem& item() const { return item_; }
    // Offers the row or takes it away while its menu stays open (a list busy sending): a disabled row takes
    // no tap and no highlight.
    void setItemEnabled(bool enabled);
    // A new label while its menu stays open (a row that says what a second tap would do).
    void setLabel(const QString& label);
    // Joins the cascade of an open menu at a level (0 the root card, 1 the submenu card).
    void attach(MenuCascade* cascade, int level);
    // What Enter does: the tap without a submenu, opening the submenu by keyboard with one.
    void activateRow();
    bool lit() const;
    // The phone form (in the phone shell's sheets): at least 46 high, 15 px labels, 19 px icons in
    // `accent200`, padded 14; else the desktop form. Follows the shell mode of the row's place.
    bool phoneForm() const { return phone_; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    bool event(QEvent* event) override;

private:
    void tap();
    void restyle();
    void syncForm();
    MenuItem item_;
    bool phone_ = false;
    QSpacerItem* leadGap_ = nullptr;  // after the icon or leading widget
    QSpacerItem* endGap_ = nullptr;   // before the end mark
    TextBox* label_ = nullptr;
    TextBox* note_ = nullptr;
    AppIcon* icon_ = nullptr;
    AppIcon* caret_ = nullptr;
    QPointer<MenuCascade> cascade_;
    int level_ = 0;
};

QWidget* contextMenuItem(MenuItem item);

// The rows of one open menu that run an operation: while it runs every kept row is disabled, so a second
// tap does nothing; the rows come back when it ends without closing the menu.
struct MenuRowsBusy {
    bool busy = false;
    std::vector<QPointer<MenuRow>> rows;
    // Keeps `row` (a MenuRow) among the rows to disable; gives it back.
    QWidget* keep(QWidget* row);
    void setBusy(bool on);
};
// A line 1 high in `divider`, 6 from the sides, 4 above and below.
QWidget* contextMenuSeparator();

// The scroll container of a menu card: fades the edges with content scrolled away (24 high, keyed
// "menu-fade-top" / "menu-fade-bottom"), a thin bar while hovered; with row extents it cuts a long menu in
// the middle of a row.
class MenuScrollHint : public QScrollArea {
public:
    struct Extent {
        bool cuts;
        qreal extent;
    };
    MenuScrollHint(QWidget* content, bool scrollbar, std::vector<Extent> extents = {},
                   QWidget* parent = nullptr);
    static qreal cutHeight(const std::vector<Extent>& extents, qreal maxHeight);
    bool showTop() const { return showTop_; }
    bool showBottom() const { return showBottom_; }
    // The height to take within `maxHeight`.
    int heightWithin(int maxHeight) const;

protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void recompute();
    bool scrollbar_;
    std::vector<Extent> extents_;
    bool showTop_ = false, showBottom_ = false;
    QWidget* fadeTop_;
    QWidget* fadeBottom_;
};

// The card of a menu (surface, border n800, radius 12, padding 6, the panel shadow); features also place
// rows in a plain card of their own.
class ContextMenuCard : public QWidget {
public:
    ContextMenuCard(const std::vector<QWidget*>& rows, std::optional<qreal> width, QWidget* parent = nullptr);
    MenuScrollHint* scroll() const { return scroll_; }
    // The card's size within the room it may take.
    QSize sizeWithin(QSize room) const;

protected:
    void paintEvent(QPaintEvent*) override;
    // Presses and wheel turns on the card (its padding, separators, disabled rows, a menu too short to
    // scroll) end here: only those on the barrier around it close the menu.
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    MenuScrollHint* scroll_;
    QWidget* column_;
    std::optional<qreal> width_;
};

// Keys the column that holds `rows` (the menu card's column on the desktop, the sheet's on the phone), for
// menus whose Part names their column ("folder-choices:" + id).
void keyMenuColumn(std::vector<QWidget*>& rows, const QString& key);
// The key given to a column of these rows, or empty.
QString menuColumnKeyOf(const std::vector<QWidget*>& rows);

struct MenuOptions {
    std::optional<QRectF> anchorRect;       // global rectangle of the control that opens the menu
    std::optional<QPointF> globalPosition;  // the pointer, when there is no rectangle
    AnchoredAlign align = AnchoredAlign::end;
    MenuGrow grow = MenuGrow::below;
    std::optional<qreal> gap;
    qreal width = MenuMetrics::width;
    bool requestFocus = true;  // false: the focused widget keeps focus, keys are read from the window
    QString sheetTitle;        // the title of the phone sheet
};

// Opens a menu (route name "adaptive-menu") on the window of `context`, first closing the open one. A
// keyboard menu request pending from Shift+F10 places it under that control with its first row highlighted.
// Inside the phone shell the rows go into a bottom sheet titled `sheetTitle` instead (see below).
Layer* openAdaptiveMenu(QWidget* context, MenuRows rows, MenuOptions options = {});

// How the phone shell shows an adaptive menu: a bottom sheet made by the phone layer, which registers it
// when its shell is built. Without one the desktop menu is shown in both shells.
extern state::Plug<Layer*(QWidget* context, MenuRows rows, const MenuOptions& options)> phoneMenuPresenter;

// The same, awaited: the value the menu was closed with, none when dismissed.
template <class T>
QCoro::Task<std::optional<T>> showAdaptiveMenu(QWidget* context, MenuRows rows, MenuOptions options = {}) {
    Layer* layer = openAdaptiveMenu(context, std::move(rows), options);
    auto outcome = layer->result<T>();
    co_return co_await outcome;
}

// Closes the open menu, if any.
void closeCurrentMenu();
// The open menu, if any.
MenuHost* currentMenu();

// The desktop menu: a transparent barrier over the window, the root card at its origin and at most one
// submenu card beside it.
class MenuHost : public Layer {
    Q_OBJECT
public:
    MenuHost(MenuOrigin origin, qreal width, MenuRows rows, bool requestFocus, bool fromKeyboard);
    ~MenuHost() override;

    MenuCascade& cascade() const { return *cascade_; }
    ContextMenuCard* rootCard() const { return root_; }
    ContextMenuCard* submenuCard() const { return sub_; }

protected:
    void mousePressEvent(QMouseEvent*) override;
    void wheelEvent(QWheelEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    void placeRoot();
    void followWindowFocus();
    void showSubmenu(MenuRow* parent);
    void hideSubmenu();
    void passThrough(QPoint globalPos);
    qreal minTop() const;

    MenuOrigin origin_;
    qreal width_;
    MenuRows rows_;
    bool fromKeyboard_;
    std::unique_ptr<MenuCascade> cascade_;
    ContextMenuCard* root_ = nullptr;
    QPointer<ContextMenuCard> sub_;
    std::optional<QPoint> rootAt_;  // the root card's position, fixed once computed
    QSize windowSize_;
    std::optional<state::ProviderSubscription> focusSubscription_;
};

}  // namespace talemo::ui
