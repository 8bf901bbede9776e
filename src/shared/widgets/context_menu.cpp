#include "shared/widgets/context_menu.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "core/platform/window_state.h"
#include "core/state/provider_container.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/escape_claims.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/menu_cascade.h"
#include "shared/widgets/surfaces.h"

namespace talemo::ui {

namespace {

QPointer<MenuHost> gCurrent;

bool messageSize(const MenuItem& item) {
    return item.size == ContextMenuItemSize::message;
}

QColor labelInk(const Tokens& t, const MenuItem& item) {
    if (item.color) return *item.color;
    if (item.danger) return t.dangerInk;
    if (item.muted) return t.step(300);
    return t.step(200);
}

QColor iconInk(const Tokens& t, const MenuItem& item) {
    if (item.danger) return t.dangerInk;
    if (messageSize(item) || item.muted) return t.step(300);
    return t.step(400);
}

// The phone row's colours: the label in `text` unless coloured, danger or muted; the icon in `accent200`.
QColor phoneLabelInk(const Tokens& t, const MenuItem& item) {
    if (item.color) return *item.color;
    if (item.danger) return t.dangerInk;
    if (item.muted) return t.step(300);
    return t.text;
}

QColor phoneIconInk(const Tokens& t, const MenuItem& item) {
    if (item.danger) return t.dangerInk;
    if (item.muted) return t.step(400);
    return t.accent200;
}

void attachRows(QWidget* card, MenuCascade* cascade, int level) {
    for (MenuRow* row : card->findChildren<MenuRow*>()) row->attach(cascade, level);
}

// A fading band over the scroll view's edge.
class Fade : public QWidget {
public:
    Fade(QWidget* parent, bool top) : QWidget(parent), top_(top) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(top ? "menu-fade-top" : "menu-fade-bottom");
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QColor surface = tokensOf(this).surface;
        QColor clear = surface;
        clear.setAlpha(0);
        QLinearGradient gradient(0, top_ ? 0 : height(), 0, top_ ? height() : 0);
        gradient.setColorAt(0, surface);
        gradient.setColorAt(1, clear);
        QPainter(this).fillRect(rect(), gradient);
    }

private:
    bool top_;
};

class Separator : public QWidget {
public:
    Separator() {
        setObjectName("context-menu-separator");
        setFixedHeight(9);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRectF(6, 4, width() - 12, 1), tokensOf(this).divider);
    }
};

}  // namespace

MenuRow::MenuRow(MenuItem item, QWidget* parent) : ChromeButton(parent), item_(std::move(item)) {
    if (!item_.key.isEmpty()) setObjectName(item_.key);
    setRadius(6);
    setMinimumHeight(36);
    setFocusPolicy(Qt::NoFocus);
    const bool message = messageSize(item_);
    const qreal iconSize = message ? 18 : 16;
    auto* row = contentLayout();
    row->setContentsMargins(10, 0, 10, 0);
    if (item_.icon) {
        icon_ = new AppIcon(*item_.icon, iconSize);
        row->addWidget(icon_, 0, Qt::AlignVCenter);
        leadGap_ = new QSpacerItem(10, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        row->addSpacerItem(leadGap_);
    } else if (item_.leading) {
        row->addWidget(item_.leading, 0, Qt::AlignVCenter);
        leadGap_ = new QSpacerItem(10, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        row->addSpacerItem(leadGap_);
    }
    label_ = new TextBox(item_.label, TextStyle::of(message ? 14 : 13.5, 400, 1.55));
    label_->setObjectName("context-menu-label");
    if (item_.note.isEmpty()) {
        row->addWidget(label_, 1, Qt::AlignVCenter);
    } else {
        // The note stands under the label; the row grows to hold both.
        auto* column = new QVBoxLayout;
        column->setContentsMargins(0, 6, 0, 6);
        column->setSpacing(0);
        column->addWidget(label_);
        note_ = new TextBox(item_.note, TextStyle::of(12, 400, 1.35));
        if (!item_.noteKey.isEmpty()) note_->setObjectName(item_.noteKey);
        column->addWidget(note_);
        row->addLayout(column, 1);
    }
    QWidget* end = nullptr;
    if (item_.checked) {
        end = new AppIcon(AppIconName::check, 16);
        end->setObjectName("context-menu-check");
    } else if (item_.trailing) {
        end = item_.trailing;
    }
    if (end) {
        endGap_ = new QSpacerItem(6, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
        row->addSpacerItem(endGap_);
        row->addWidget(end, 0, Qt::AlignVCenter);
    }
    if (item_.caret || item_.submenu) {
        row->addSpacing(6);
        caret_ = new AppIcon(AppIconName::caretRight, 12);
        caret_->setObjectName("context-menu-submenu");
        row->addWidget(caret_, 0, Qt::AlignVCenter);
    }
    setGroundOf([this](const ChromeState& s) -> std::optional<QColor> {
        if (!cascade_) return std::nullopt;
        ChromeState lit{.hovered = this->lit(),
                        .pressed = s.pressed,
                        .focused = false,
                        .active = false,
                        .enabled = s.enabled};
        return ChromeButton::groundFor(tokensOf(this), lit).value_or(QColor(0, 0, 0, 0));
    });
    setItemEnabled(item_.enabled);
    syncForm();
}

bool MenuRow::event(QEvent* event) {
    // The shell mode comes from the row's place: known once it is placed (a sheet's rows are made first).
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) syncForm();
    return ChromeButton::event(event);
}

void MenuRow::syncForm() {
    const bool phone = platform::isMobileShell(this);
    if (phone == phone_) return;
    phone_ = phone;
    setMinimumHeight(phone ? 46 : 36);
    contentLayout()->setContentsMargins(phone ? 14 : 10, 0, phone ? 14 : 10, 0);
    if (leadGap_) leadGap_->changeSize(phone ? 12 : 10, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    if (endGap_) endGap_->changeSize(phone ? 12 : 6, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
    if (icon_) {
        const int side = phone ? 19 : (messageSize(item_) ? 18 : 16);
        icon_->setSize(side);
        icon_->setFixedSize(side, side);
    }
    contentLayout()->invalidate();
    restyle();
    updateGeometry();
    update();
}

void MenuRow::setItemEnabled(bool enabled) {
    item_.enabled = enabled;
    if (enabled)
        setOnTap([this] { tap(); });
    else
        setOnTap({});
    restyle();
    update();
}

QWidget* MenuRowsBusy::keep(QWidget* row) {
    if (auto* r = qobject_cast<MenuRow*>(row)) rows.emplace_back(r);
    return row;
}

void MenuRowsBusy::setBusy(bool on) {
    busy = on;
    for (const auto& row : rows)
        if (row) row->setItemEnabled(!on);
}

void MenuRow::setLabel(const QString& label) {
    item_.label = label;
    if (label_) label_->setText(label);
}

MenuRow::~MenuRow() {
    if (cascade_) cascade_->unregisterRow(this);
}

void MenuRow::attach(MenuCascade* cascade, int level) {
    if (cascade_ == cascade && level_ == level) return;
    if (cascade_) cascade_->unregisterRow(this);
    cascade_ = cascade;
    level_ = level;
    cascade->registerRow(this, level);
    connect(cascade, &MenuCascade::changed, this, [this] {
        restyle();
        setBackground(std::nullopt);  // re-evaluates the lit ground
    });
}

bool MenuRow::lit() const {
    return cascade_ && cascade_->isLit(this);
}

void MenuRow::restyle() {
    const Tokens& t = tokensOf(this);
    const qreal labelSize = phone_ ? 15 : (messageSize(item_) ? 14 : 13.5);
    label_->setStyle(
        TextStyle::of(labelSize, 400, 1.55).ink(phone_ ? phoneLabelInk(t, item_) : labelInk(t, item_)));
    if (note_) note_->setStyle(TextStyle::of(12, 400, 1.35).ink(t.step(300)));
    if (icon_) icon_->setColor(phone_ ? phoneIconInk(t, item_) : iconInk(t, item_));
    if (auto* check = findChild<AppIcon*>("context-menu-check")) check->setColor(t.accent);
    if (caret_) caret_->setColor(cascade_ && cascade_->isOpen(this) ? t.step(300) : t.step(500));
}

void MenuRow::tap() {
    if (item_.submenu && cascade_) {
        cascade_->openSubmenu(this, false);  // a tap opens at once, no dwell
        return;
    }
    if (item_.onTap) {
        auto action = item_.onTap;
        action();
    }
}

void MenuRow::activateRow() {
    if (!item_.enabled) return;
    if (item_.submenu && cascade_) {
        cascade_->openSubmenu(this, true);
        return;
    }
    if (item_.onTap) {
        auto action = item_.onTap;
        action();
    }
}

void MenuRow::paintEvent(QPaintEvent* event) {
    restyle();
    ChromeButton::paintEvent(event);
}

void MenuRow::enterEvent(QEnterEvent* event) {
    ChromeButton::enterEvent(event);
    if (cascade_) cascade_->rowEnter(this, level_, event->globalPosition());
}

void MenuRow::leaveEvent(QEvent* event) {
    ChromeButton::leaveEvent(event);
    if (cascade_) cascade_->rowExit(this, level_, QCursor::pos());
}

QWidget* contextMenuItem(MenuItem item) {
    return new MenuRow(std::move(item));
}
QWidget* contextMenuSeparator() {
    return new Separator;
}

MenuScrollHint::MenuScrollHint(QWidget* content, bool scrollbar, std::vector<Extent> extents, QWidget* parent)
    : QScrollArea(parent), scrollbar_(scrollbar), extents_(std::move(extents)) {
    setObjectName("menu-scroll-hint");
    ui::makePlainScroll(this);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAutoFillBackground(false);
    setWidget(content);
    content->setAutoFillBackground(false);  // setWidget turns it on
    fadeTop_ = new Fade(this, true);
    fadeBottom_ = new Fade(this, false);
    styleThinScrollBar(verticalScrollBar(), tokensOf(this).step(700));
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { recompute(); });
}

qreal MenuScrollHint::cutHeight(const std::vector<Extent>& extents, qreal maxHeight) {
    qreal before = 0;
    std::optional<qreal> cut;
    for (const Extent& e : extents) {
        const qreal middle = before + e.extent / 2;
        if (middle > maxHeight) break;
        if (e.cuts && before > 0) cut = middle;
        before += e.extent;
    }
    return cut.value_or(maxHeight);
}

int MenuScrollHint::heightWithin(int maxHeight) const {
    const int natural = widget() ? widget()->sizeHint().height() : 0;
    if (!extents_.empty()) {
        qreal sum = 0;
        for (const Extent& e : extents_) sum += e.extent;
        if (maxHeight < sum) return static_cast<int>(cutHeight(extents_, maxHeight));
    }
    return std::min(natural, maxHeight);
}

void MenuScrollHint::recompute() {
    const QScrollBar* bar = verticalScrollBar();
    const bool top = bar->value() - bar->minimum() > 0.5;
    const bool bottom = bar->maximum() - bar->value() > 0.5;
    if (top == showTop_ && bottom == showBottom_) return;
    showTop_ = top;
    showBottom_ = bottom;
    fadeTop_->setVisible(top);
    fadeBottom_->setVisible(bottom);
    fadeTop_->raise();
    fadeBottom_->raise();
}

void MenuScrollHint::enterEvent(QEnterEvent*) {
    if (scrollbar_) setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}
void MenuScrollHint::leaveEvent(QEvent*) {
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void MenuScrollHint::scrollContentsBy(int dx, int dy) {
    QScrollArea::scrollContentsBy(dx, dy);
    recompute();
}

void MenuScrollHint::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    fadeTop_->setGeometry(0, 0, width(), 24);
    fadeBottom_->setGeometry(0, height() - 24, width(), 24);
    recompute();
}

void keyMenuColumn(std::vector<QWidget*>& rows, const QString& key) {
    if (!rows.empty() && rows.front()) rows.front()->setProperty("menuColumnKey", key);
}

QString menuColumnKeyOf(const std::vector<QWidget*>& rows) {
    return rows.empty() || !rows.front() ? QString() : rows.front()->property("menuColumnKey").toString();
}

ContextMenuCard::ContextMenuCard(const std::vector<QWidget*>& rows, std::optional<qreal> width,
                                 QWidget* parent)
    : QWidget(parent), width_(width) {
    setObjectName("context-menu-card");
    column_ = new QWidget;
    column_->setObjectName(menuColumnKeyOf(rows));
    auto* layout = new QVBoxLayout(column_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget* row : rows) layout->addWidget(row);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(7, 7, 7, 7);  // the padding of 6 inside the 1-pixel border
    scroll_ = new MenuScrollHint(column_, true);
    outer->addWidget(scroll_);
}

QSize ContextMenuCard::sizeWithin(QSize room) const {
    int w = 0;
    if (width_) {
        w = static_cast<int>(*width_);
    } else {
        w = std::clamp(column_->sizeHint().width() + 14, 200, 280);
    }
    w = std::min(w, room.width());
    const int inner = column_->layout()->hasHeightForWidth() ? column_->layout()->heightForWidth(w - 14)
                                                             : column_->sizeHint().height();
    const int h = std::min(inner + 14, room.height());
    return QSize(w, h);
}

void ContextMenuCard::paintEvent(QPaintEvent*) {
    const Tokens& t = tokensOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(t.step(800), 1));
    painter.setBrush(t.surface);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
}

void ContextMenuCard::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void ContextMenuCard::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void ContextMenuCard::wheelEvent(QWheelEvent* event) {
    event->accept();
}

MenuHost::MenuHost(MenuOrigin origin, qreal width, MenuRows rows, bool requestFocus, bool fromKeyboard)
    : Layer(QStringLiteral("adaptive-menu"), requestFocus),
      origin_(origin),
      width_(width),
      rows_(std::move(rows)),
      fromKeyboard_(fromKeyboard) {
    setMouseTracking(true);
    MenuCascade::Host host;
    host.close = [this] { close(); };
    host.showSubmenu = [this](MenuRow* parent) { showSubmenu(parent); };
    host.hideSubmenu = [this] { hideSubmenu(); };
    host.submenuCardGlobalRect = [this]() -> std::optional<QRectF> {
        if (!sub_ || !sub_->isVisible()) return std::nullopt;
        return globalRectOf(sub_);
    };
    host.reveal = [](MenuRow* row, double alignment) {
        auto* scroll = qobject_cast<QScrollArea*>(row->parentWidget()->parentWidget()->parentWidget());
        if (!scroll) return;
        const int top = row->mapTo(scroll->widget(), QPoint(0, 0)).y();
        const int target =
            alignment > 0 ? top - static_cast<int>((scroll->viewport()->height() - row->height()) * alignment)
                          : top;
        scroll->verticalScrollBar()->setValue(target);
    };
    host.textFieldFocused = [] {
        QWidget* focus = QApplication::focusWidget();
        return qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus);
    };
    cascade_ = std::make_unique<MenuCascade>(std::move(host));
    root_ = new ContextMenuCard(rows_(*this), width_, this);
    attachRows(root_, cascade_.get(), 0);
    EscapeClaims::hold(this);
    qApp->installEventFilter(this);
}

void MenuHost::followWindowFocus() {
    // The menu closes when the window loses the focus (as the platform layer reports it); a window without
    // a container does not follow it.
    state::ProviderContainer* container = envOf(this).container();
    if (!container || focusSubscription_) return;
    focusSubscription_ =
        container->listen(platform::windowFocusProvider, [this](const bool*, const bool& focused) {
            if (!focused) close();
        });
}

MenuHost::~MenuHost() {
    if (focusSubscription_) focusSubscription_->close();
    qApp->removeEventFilter(this);
    EscapeClaims::drop(this);
    cascade_->dispose();
}

qreal MenuHost::minTop() const {
    return cardMinTop(this);
}

void MenuHost::showEvent(QShowEvent* event) {
    Layer::showEvent(event);
    followWindowFocus();
    windowSize_ = window()->size();
    placeRoot();
    QPointer<MenuHost> self = this;
    afterNextFrame(this, [self] {
        if (!self || self->isClosed()) return;
        self->cascade_->revealChecked();
        if (self->fromKeyboard_) self->cascade_->focusFirst();
    });
}

void MenuHost::placeRoot() {
    const QSizeF overlay = size();
    const QSize room = MenuPlacement::constraints(overlay).toSize();
    const QSize card = root_->sizeWithin(room);
    root_->setFixedSize(card);
    if (!rootAt_)
        rootAt_ = origin_.place(overlay, QSizeF(card), minTop()).toPoint();
    else  // a card grown where it stands stays inside the window
        rootAt_ = MenuPlacement::inside(QPointF(*rootAt_), QSizeF(card), overlay, minTop()).toPoint();
    root_->move(*rootAt_);
    root_->show();
}

void MenuHost::showSubmenu(MenuRow* parent) {
    hideSubmenu();
    sub_ = new ContextMenuCard(parent->item().submenu(*this), parent->item().submenuWidth, this);
    const QString& key = parent->item().submenuKey;
    sub_->setObjectName(key.isEmpty() ? QStringLiteral("context-menu-submenu-card") : key);
    attachRows(sub_, cascade_.get(), 1);
    const QSizeF overlay = size();
    const QSize card = sub_->sizeWithin(MenuPlacement::constraints(overlay).toSize());
    sub_->setFixedSize(card);
    const QRectF parentRect(root_->geometry());
    const QRectF rowRect(QPointF(parent->mapTo(this, QPoint(0, 0))), QSizeF(parent->size()));
    sub_->move(MenuPlacement::submenu(parentRect, rowRect, QSizeF(card), overlay, minTop()).toPoint());
    sub_->show();
    sub_->raise();
}

void MenuHost::hideSubmenu() {
    if (!sub_) return;
    sub_->hide();
    sub_->deleteLater();
    sub_ = nullptr;
}

void MenuHost::paintEvent(QPaintEvent*) {
    // Transparent barrier; the cards' shadows.
    const Tokens& t = tokensOf(this);
    QPainter painter(this);
    paintRingShadow(painter, QRectF(root_->geometry()), 12, t.panelShadow);
    if (sub_) paintRingShadow(painter, QRectF(sub_->geometry()), 12, t.panelShadow);
}

void MenuHost::mousePressEvent(QMouseEvent* event) {
    event->accept();
    const QPoint global = event->globalPosition().toPoint();
    if (event->buttons() & Qt::RightButton) {
        passThrough(global);
        return;
    }
    close();
}

void MenuHost::wheelEvent(QWheelEvent* event) {
    event->accept();
    close();
}

void MenuHost::passThrough(QPoint global) {
    // What lies under the menu gets the right press at once (typically opening its own menu).
    QWidget* win = window();
    close();
    QWidget* target = win->childAt(win->mapFromGlobal(global));
    if (!target) target = win;
    const QPointF local = target->mapFromGlobal(QPointF(global));
    QMouseEvent press(QEvent::MouseButtonPress, local, QPointF(global), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    press.setAccepted(false);
    QApplication::sendEvent(target, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, QPointF(global), Qt::RightButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(target, &release);
    if (!press.isAccepted()) {
        QContextMenuEvent menu(QContextMenuEvent::Mouse, local.toPoint(), global);
        QApplication::sendEvent(target, &menu);
    }
}

bool MenuHost::eventFilter(QObject* watched, QEvent* event) {
    if (isClosed()) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    switch (event->type()) {
        case QEvent::KeyPress: {
            if (!widget || widget->window() != window()) return false;
            if (envOf(this).layers().top() != this) return false;
            return cascade_->handleKey(*static_cast<QKeyEvent*>(event));
        }
        case QEvent::MouseMove:
            if (widget && widget->window() == window()) {
                cascade_->pointerAt(static_cast<QMouseEvent*>(event)->globalPosition());
            }
            return false;
        case QEvent::LayoutRequest:
            // A row of the open menu shown or hidden (the rows follow what they stand for): the card takes
            // its new height where it stands.
            if (widget && root_ && root_->isVisible() && root_->isAncestorOf(widget)) {
                QPointer<MenuHost> self = this;
                QTimer::singleShot(0, this, [self] {
                    if (self && !self->isClosed()) self->placeRoot();
                });
            }
            return false;
        case QEvent::Resize:
            // A change of the window's metrics closes the menu.
            if (watched == window() && window()->size() != windowSize_ && windowSize_.isValid()) {
                QTimer::singleShot(0, this, [this] { close(); });
            }
            return false;
        case QEvent::WindowDeactivate:
            if (watched == window()) close();
            return false;
        default:
            return false;
    }
}

state::Plug<Layer*(QWidget* context, MenuRows rows, const MenuOptions& options)> phoneMenuPresenter;

Layer* openAdaptiveMenu(QWidget* context, MenuRows rows, MenuOptions options) {
    if (platform::isMobileShell(context) && phoneMenuPresenter) {
        closeCurrentMenu();
        return phoneMenuPresenter(context, std::move(rows), options);
    }
    Env& env = envOf(context);
    LayerHost& layers = env.layers();
    const std::optional<QRect> keyboard = ContextMenuKeyboard::take();
    MenuOrigin origin;
    if (keyboard) {
        origin = MenuOrigin::fromRect(overlayRect(&layers, QRectF(*keyboard)), AnchoredAlign::start,
                                      MenuGrow::below);
    } else if (!options.anchorRect) {
        const QPointF global =
            options.globalPosition.value_or(QPointF(env.window()->mapToGlobal(QPoint(0, 0))));
        origin = MenuOrigin::atPoint(overlayAnchor(&layers, global));
    } else {
        origin = MenuOrigin::fromRect(overlayRect(&layers, *options.anchorRect), options.align, options.grow,
                                      options.gap);
    }
    closeCurrentMenu();
    auto* host =
        new MenuHost(origin, options.width, std::move(rows), options.requestFocus, keyboard.has_value());
    gCurrent = host;
    layers.push(host);
    return host;
}

void closeCurrentMenu() {
    MenuHost* menu = std::exchange(gCurrent, nullptr);
    if (menu && !menu->isClosed()) menu->close();
}

MenuHost* currentMenu() {
    return gCurrent && !gCurrent->isClosed() ? gCurrent.data() : nullptr;
}

}  // namespace talemo::ui
