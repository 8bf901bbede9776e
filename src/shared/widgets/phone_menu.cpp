#include "shared/widgets/phone_menu.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "core/state/clock.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/phone_insets.h"
#include "shared/widgets/placement.h"
#include "shared/widgets/surfaces.h"

namespace talemo::ui {

namespace {

int openMenus = 0;
std::optional<std::chrono::milliseconds> lastClose;

// The menu page: the barrier (a press outside the card dismisses), the optional dim box and the card,
// placed again whenever the window's size or the keyboard inset changes.
class PhoneMenuLayer : public ui::Layer {
public:
    PhoneMenuLayer(const QString& name, PhoneMenuLayout layout) : Layer(name, false), layout_(layout) {}
    void setCard(PhoneMenuCard* card) { card_ = card; }
    void setScope(PhoneKeyboardScope* scope) {
        if (!scope) return;
        connect(scope, &PhoneKeyboardScope::insetsChanged, this, [this, scope] {
            layout_.keyboard = scope->insets().keyboard;
            place();
        });
    }
    void place() {
        if (!card_) return;
        const QSizeF screen = size();
        const qreal maxH = layout_.maxHeight(screen);
        const qreal h = std::min<qreal>(card_->wantedHeight(), maxH);
        const QPointF at = layout_.position(screen, QSizeF(layout_.width, h));
        card_->setGeometry(QRectF(at, QSizeF(layout_.width, h)).toRect());
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!card_) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        ui::paintRingShadow(painter, QRectF(card_->geometry()), 8, ui::tokensOf(this).smallShadow);
    }
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (card_ && card_->geometry().contains(event->position().toPoint())) return;
        close();
    }
    void resizeEvent(QResizeEvent*) override { place(); }
    void showEvent(QShowEvent*) override { place(); }

private:
    PhoneMenuLayout layout_;
    PhoneMenuCard* card_ = nullptr;
};

class DimBox : public QWidget {
public:
    DimBox(qreal opacity, QWidget* parent) : QWidget(parent), opacity_(opacity) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("phone-menu-dim"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), ui::tint(phoneScrimBase(), opacity_));
    }

private:
    qreal opacity_;
};

class MenuDivider : public QWidget {
public:
    MenuDivider() {
        setObjectName(QStringLiteral("phone-menu-divider"));
        setFixedHeight(9);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(QRectF(6, 4, width() - 12, 1), ui::tokensOf(this).divider);
    }
};

}  // namespace

const char* phoneMenuPlaceName(PhoneMenuPlace place) {
    return place == PhoneMenuPlace::below ? "PhoneMenuPlace.below" : "PhoneMenuPlace.above";
}

qreal PhoneMenuLayout::maxHeight(QSizeF screen) const {
    const qreal usable = screen.height() - keyboard;
    const qreal limit = std::max<qreal>(0, usable - 16);
    if (!fitRoom) return limit;
    const qreal bottom = floor ? std::min(usable, floor->bottom()) : usable;
    const QRectF v = avoid.value_or(anchor);
    const qreal below = bottom - 8 - (anchor.bottom() + gap);
    const qreal above = v.top() - gap - 8;
    const qreal room = std::max(below, above);
    return room >= 150 ? std::min(room, limit) : limit;
}

QPointF PhoneMenuLayout::position(QSizeF screen, QSizeF card) const {
    const qreal usable = screen.height() - keyboard;
    const qreal bottom = floor ? std::min(usable, floor->bottom()) : usable;
    const QRectF v = avoid.value_or(anchor);
    const qreal w = card.width(), h = card.height();
    qreal y;
    if (place == PhoneMenuPlace::below) {
        y = anchor.bottom() + gap;
        if (y + h > bottom - 8) y = v.top() - gap - h;
    } else {
        y = anchor.top() - gap - h;
        if (y < 8) y = v.bottom() + gap;
    }
    qreal x = alignEnd ? anchor.right() - w : anchor.left();
    x = std::clamp<qreal>(x, 8, std::max<qreal>(8, screen.width() - w - 8));
    y = std::clamp<qreal>(y, 8, std::max<qreal>(8, usable - h - 8));
    return {x, y};
}

ui::Layer* openPhoneMenu(QWidget* context, const QRectF& anchorGlobal, const PhoneMenuContent& content,
                         const QString& routeName, qreal width, PhoneMenuOptions options) {
    ui::Env& env = ui::envOf(context);
    ui::LayerHost& host = env.layers();
    PhoneMenuLayout layout{.anchor = ui::overlayRect(&host, anchorGlobal),
                           .place = options.place,
                           .width = width,
                           .gap = options.gap,
                           .alignEnd = options.alignEnd,
                           .keyboard = phoneInsetsOf(context).keyboard};
    auto* layer = new PhoneMenuLayer(routeName, layout);
    host.push(layer);  // first, so that screens in the content find the window
    if (options.dim) {
        auto* dim = new DimBox(options.dimOpacity, layer);
        dim->setGeometry(ui::overlayRect(&host, *options.dim).toRect());
        dim->show();
    }
    auto* card = new PhoneMenuCard(content(*layer), width, layer);
    layer->setCard(card);
    layer->setScope(findPhoneKeyboardScope(context));
    card->show();
    layer->place();
    return layer;
}

namespace detail {
void menuOpened() {
    ++openMenus;
}
void menuClosed() {
    openMenus = std::max(0, openMenus - 1);
    lastClose = ui::kitClock().monotonicNow();
}
}  // namespace detail

bool phoneMenuHoldsTap() {
    if (openMenus > 0) return true;
    return lastClose && ui::kitClock().monotonicNow() - *lastClose < std::chrono::milliseconds(400);
}

int phoneMenusOpen() {
    return openMenus;
}

PhoneMenuCard::PhoneMenuCard(QWidget* content, qreal width, QWidget* parent)
    : QWidget(parent), content_(content) {
    setObjectName(QStringLiteral("phone-menu-card"));
    setFixedWidth(qRound(width));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(1, 1, 1, 1);
    auto* scroll = new QScrollArea(this);
    ui::makePlainScroll(scroll);
    auto* padded = new QWidget;
    auto* inner = new QVBoxLayout(padded);
    inner->setContentsMargins(0, 5, 0, 5);  // with the border: 6 above and below the content
    inner->setSpacing(0);
    inner->addWidget(content);
    scroll->setWidget(padded);
    padded->setAutoFillBackground(false);
    column->addWidget(scroll);
}

int PhoneMenuCard::wantedHeight() const {
    const int inner = width() - 2;
    const int h =
        content_->hasHeightForWidth() ? content_->heightForWidth(inner) : content_->sizeHint().height();
    return h + 12;
}

void PhoneMenuCard::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter painter(this);
    ui::paintRoundedBox(painter, QRectF(rect()), 8, t.surface, t.divider);
}

QWidget* makePhoneMenuItem(PhoneMenuItemSetup setup) {
    auto* row = new ui::ChromeButton;
    if (!setup.key.isEmpty()) row->setObjectName(setup.key);
    row->setFixedHeight(setup.height + (setup.note.isEmpty() ? 0 : 16));
    row->setFeedback(ui::ChromeFeedback::overlay);
    auto* layout = row->contentLayout();
    layout->setContentsMargins(14, 0, 14, 0);
    layout->setSpacing(12);
    ui::AppIcon* icon = nullptr;
    if (setup.icon) {
        icon = new ui::AppIcon(*setup.icon, 19);
        icon->setInk(setup.danger ? ui::Ink::danger : ui::Ink::n300);
        layout->addWidget(icon);
    } else if (setup.leading) {
        layout->addWidget(setup.leading);
    }
    auto* label = new ui::TextBox(
        setup.label,
        ui::TextStyle::of(15, 400, 1.55).lines(1).ink(setup.danger ? ui::Ink::danger : ui::Ink::text));
    label->setObjectName(QStringLiteral("phone-menu-label"));
    if (setup.note.isEmpty()) {
        layout->addWidget(label, 1, Qt::AlignVCenter);
    } else {
        auto* column = new QVBoxLayout;
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addStretch(1);
        column->addWidget(label);
        auto* note = new ui::TextBox(setup.note, ui::TextStyle::of(12, 400, 1.35).ink(ui::Ink::n300));
        if (!setup.noteKey.isEmpty()) note->setObjectName(setup.noteKey);
        column->addWidget(note);
        column->addStretch(1);
        layout->addLayout(column, 1);
    }
    if (setup.trailing) layout->addWidget(setup.trailing);
    row->setOnTap(setup.onTap ? setup.onTap : std::function<void()>([] {}));
    return row;
}

QWidget* makePhoneMenuDivider() {
    return new MenuDivider;
}

QWidget* makePhoneMenuColumn(const std::vector<QWidget*>& rows) {
    auto* column = new QWidget;
    column->setObjectName(menuColumnKeyOf(rows));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (QWidget* row : rows) layout->addWidget(row);
    return column;
}

PhoneHoleDim::PhoneHoleDim(QRectF hole, qreal opacity, QWidget* parent)
    : QWidget(parent), hole_(hole), opacity_(opacity) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("phone-hole-dim"));
}

void PhoneHoleDim::setHole(QRectF hole) {
    if (hole == hole_) return;
    hole_ = hole;
    update();
}

void PhoneHoleDim::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.setFillRule(Qt::OddEvenFill);
    path.addRect(QRectF(rect()));
    path.addRoundedRect(hole_, 16, 16);
    painter.fillPath(path, ui::tint(phoneScrimBase(), opacity_));
}

QColor phoneScrimBase() {
    return QColor(0, 0, 0);
}

}  // namespace talemo::ui
