#include "features/servers/sidebar/sidebar_parts.h"
#include "features/servers/sidebar/sidebar_metrics.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "core/i18n/translator.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/net_providers.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/rail/rail_layout_controller.h"
#include "features/servers/sidebar/channel_row_item.h"
#include "features/servers/sidebar/server_menu.h"
#include "features/servers/sidebar/sidebar_model.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/chrome_elements.h"
#include "shared/widgets/context_press.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/text.h"

namespace talemo::servers {

using ui::AppIconName;
using ui::Ink;

namespace {

using M = ServerSidebarMetrics;
constexpr int kSide = M::rowSide;
constexpr int kTopGap = M::rowTopGap;

QRectF globalRectOf(const QWidget* w) {
    return QRectF(QPointF(w->mapToGlobal(QPoint(0, 0))), QSizeF(w->size()));
}

QCoro::Task<> runServerMenu(QPointer<ServerSidebarHeader> header, QPointer<QWidget> title, DetailPtr detail,
                            QString serverId, QString name, std::function<void(bool)> setOpen) {
    if (!header) co_return;
    ui::Env* env = ui::findEnv(header);
    if (!env || !env->container()) co_return;
    state::ProviderContainer& c = *env->container();
    const QSet<QString> features = c.read(net::gatewayConnectionProvider).features;
    const auto actions = serverMenuActions(
        detail.get(), c.read(accounts::selfUserIdProvider), features.contains(QStringLiteral("controlAgent")),
        c.read(rail::railFoldersSupportedProvider), features.contains(QStringLiteral("serverPacks")));
    setOpen(true);
    auto shown = showServerMenu(header, actions, globalRectOf(title), serverId, name);
    const std::optional<ServerMenuAction> picked = co_await std::move(shown);
    if (!header) co_return;
    setOpen(false);
    if (picked) runServerMenuAction(header, *picked, serverId, name);
}

}  // namespace

// ---- server header

ServerSidebarHeader::ServerSidebarHeader(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("server-header"));
    setFixedHeight(M::headerHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(M::headerPadding, M::headerPadding, M::headerPadding, M::headerPadding);
    row->setSpacing(M::headerSpacing);
    title_ = new ui::ChromeButton;
    title_->setObjectName(QStringLiteral("server-header-title"));
    title_->setRadius(M::titleRadius);
    title_->setFeedback(ui::ChromeFeedback::underlay);
    title_->setDimWhenDisabled(false);
    title_->setFixedHeight(M::titleHeight);
    auto* content = title_->contentLayout();
    content->setContentsMargins(M::titleSide, 0, M::titleSide, 0);
    content->setSpacing(M::titleSpacing);
    titleLabel_ = new ui::TextBox({}, ui::TextStyle::of(M::titleText, 500).lines(1).ink(Ink::text));
    titleLabel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titleLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
    content->addWidget(titleLabel_, 1, Qt::AlignVCenter);
    caret_ = new ui::AppIcon(AppIconName::caretDown, M::headerCaret);
    caret_->setObjectName(QStringLiteral("server-header-caret"));
    caret_->setFixedSize(M::headerCaret, M::headerCaret);
    caret_->setAttribute(Qt::WA_TransparentForMouseEvents);
    content->addWidget(caret_, 0, Qt::AlignVCenter);
    title_->setOnState([this](const ui::ChromeState& s) {
        pressedOrHovered_ = s.enabled && (s.hovered || s.pressed);
        restyleCaret();
    });
    row->addWidget(title_, 1);
}

void ServerSidebarHeader::set(DetailPtr detail, std::optional<QString> serverId, const QString& title,
                              bool callRoom) {
    ui::Env* env = ui::findEnv(this);
    state::ProviderContainer* c = env ? env->container() : nullptr;
    const std::optional<QString> self = c ? c->read(accounts::selfUserIdProvider) : std::nullopt;
    // Guests get no server menu, as call rooms do not.
    bool guest = false;
    if (c) {
        const accounts::AuthState& auth = c->read(accounts::authControllerProvider);
        guest = auth.user && auth.user->guestAccount;
    }
    const bool plain = callRoom || guest;
    const bool invite =
        !callRoom && serverId && serverCan(detail.get(), self, QStringLiteral("create_invite"));
    // The tooltips are the window's language: a language change sets them again.
    const QString language = env && env->translator() ? env->translator()->language() : QString();
    const bool same = made_ && detail == detail_ && serverId == serverId_ && title == titleText_ &&
                      plain == plain_ && invite == static_cast<bool>(invite_) && language == language_;
    if (same) return;
    made_ = true;
    language_ = language;
    detail_ = std::move(detail);
    serverId_ = std::move(serverId);
    titleText_ = title;
    plain_ = plain;
    titleLabel_->setText(title);
    caret_->setVisible(!plain_);
    const bool enabled = serverId_ && !plain_;
    title_->setOnTap(enabled ? std::function<void()>([this] { openMenu(); }) : std::function<void()>());
    title_->setTooltip(plain_ || !env ? QString() : env->text(i18n::trKey("server.menu")));
    if (invite && !invite_) {
        invite_ = new ui::SidebarIconButton(
            AppIconName::userPlus, env ? env->text(i18n::trKey("invitePeople")) : QString(), [this] {
                ui::Env* e = ui::findEnv(this);
                if (!e || !e->container() || !serverId_) return;
                shell_slots::openShell(shell_slots::ShellOpener::inviteDialog, *e->container(), this,
                                       {.serverId = *serverId_});
            });
        invite_->setObjectName(QStringLiteral("server-header-invite"));
        layout()->addWidget(invite_);
    } else if (!invite && invite_) {
        delete invite_;
        invite_ = nullptr;
    } else if (invite_ && env) {
        invite_->setTooltip(env->text(i18n::trKey("invitePeople")));
    }
    restyleCaret();
}

void ServerSidebarHeader::openMenu() {
    if (menuOpen_ || !serverId_ || plain_) return;
    QPointer<ServerSidebarHeader> self(this);
    state::spawnFor(this)(runServerMenu(self, title_, detail_, *serverId_, titleText_,
                                        [self](bool open) {
                                            if (!self) return;
                                            self->menuOpen_ = open;
                                            self->title_->setActive(open);
                                            self->restyleCaret();
                                        }),
                          QStringLiteral("serverMenu"));
}

void ServerSidebarHeader::restyleCaret() {
    caret_->setIcon(menuOpen_ ? AppIconName::caretUp : AppIconName::caretDown);
    caret_->setInk(menuOpen_ || pressedOrHovered_ ? Ink::text : Ink::n400);
}

void ServerSidebarHeader::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRect(0, height() - 1, width(), 1), ui::tokensOf(this).divider);
}

// ---- category header

// ---- phone caption

PhoneSectionLabel::PhoneSectionLabel(const QString& label, bool first, std::function<void()> onAdd,
                                     const QString& addTooltip, QWidget* parent)
    : QWidget(parent), first_(first) {
    setObjectName(QStringLiteral("phone-section-label"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kLeftInset, topInset(first), M::phoneCaptionBottom, M::phoneCaptionBottom);
    row->setSpacing(0);
    auto* text = new ui::TextBox(
        label,
        ui::TextStyle::of(M::captionText, 600).spacing(M::captionSpacing).caps().ink(Ink::n500).lines(1));
    text->setObjectName(QStringLiteral("phone-section-text"));
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    text->setFixedHeight(kLineHeight);
    row->addWidget(text, 1);
    if (!onAdd) return;
    // A finger-sized button at the end of the caption line, overlapping the insets around it.
    row->addSpacing(M::phoneAdd);
    add_ = new ui::ChromeButton(this);
    add_->setObjectName(QStringLiteral("sidebar-section-add"));
    add_->setFixedSize(M::phoneAdd, M::phoneAdd);
    add_->setRadius(M::phoneAddRadius);
    add_->setTooltip(addTooltip);
    auto* plus = new ui::AppIcon(AppIconName::plus, M::addIcon);
    plus->setInk(Ink::n500);
    plus->setAttribute(Qt::WA_TransparentForMouseEvents);
    add_->contentLayout()->addWidget(plus, 0, Qt::AlignCenter);
    add_->setOnTap(std::move(onAdd));
}

void PhoneSectionLabel::resizeEvent(QResizeEvent*) {
    if (add_)
        add_->move(width() - M::phoneAddEnd - M::phoneAdd,
                   topInset(first_) + kLineHeight / 2 - M::phoneAdd / 2);
}

// ---- category header

CategoryHeader::CategoryHeader(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    body_ = new QWidget(this);
    body_->setObjectName(QString());
    auto* box = new QHBoxLayout(body_);
    box->setContentsMargins(0, 0, 0, 0);
    caret_ = new ui::AppIcon(AppIconName::caretDown, M::categoryCaret);
    caret_->setParent(body_);
    caret_->setInk(Ink::n400);
    caret_->setFixedSize(M::categoryCaret, M::categoryCaret);
    caret_->setAttribute(Qt::WA_TransparentForMouseEvents);
    caret_->hide();
    setAccessibleName(QString());
}

void CategoryHeader::set(const Shown& shown) {
    if (made_ && shown == shown_) return;
    const bool relabel = !made_ || shown.label != shown_.label || shown.canAdd != shown_.canAdd ||
                         shown.addTooltip != shown_.addTooltip || shown.phone != shown_.phone ||
                         shown.first != shown_.first;
    const bool pressChanged =
        !made_ || shown.phone != shown_.phone || shown.longPressMenu != shown_.longPressMenu;
    const bool ids = !made_ || shown.categoryId != shown_.categoryId;
    shown_ = shown;
    made_ = true;
    if (ids) {
        body_->setObjectName(QStringLiteral("category:") + shown.categoryId);
        caret_->setObjectName(QStringLiteral("category-caret:") + shown.categoryId);
    }
    if (relabel) rebuildLabel();
    if (pressChanged) {
        delete longPress_;
        longPress_ = nullptr;
        if (shown_.phone && shown_.longPressMenu) {
            longPress_ = new ui::ContextPress(this, [this](QPointF at) {
                pressed_ = false;  // the release that ends the long press does not fold the category
                if (onMenu) onMenu(at.toPoint());
            });
            ui::drawAtPressScale(*longPress_);
        }
    }
    setAccessibleDescription(shown_.collapsed ? QStringLiteral("collapsed") : QStringLiteral("expanded"));
    syncCaret();
}

void CategoryHeader::rebuildLabel() {
    if (label_) delete label_.data();
    if (shown_.phone) {
        auto* label = new PhoneSectionLabel(shown_.label, shown_.first,
                                            shown_.canAdd ? std::function<void()>([this] {
                                                if (onAdd) onAdd();
                                            })
                                                          : std::function<void()>(),
                                            shown_.addTooltip);
        if (label->addButton())
            label->addButton()->setObjectName(QStringLiteral("category-add:") + shown_.categoryId);
        body_->layout()->addWidget(label);
        label_ = label;
        caret_->setSize(M::phoneCategoryCaret);
        caret_->setFixedSize(M::phoneCategoryCaret, M::phoneCategoryCaret);
        caret_->raise();
        place();
        updateGeometry();
        return;
    }
    caret_->setSize(M::categoryCaret);
    caret_->setFixedSize(M::categoryCaret, M::categoryCaret);
    auto* label = new ui::SidebarSectionLabel(
        shown_.label,
        shown_.canAdd ? std::function<void()>([this] {
            if (onAdd) onAdd();
        })
                      : std::function<void()>(),
        shown_.addTooltip, QMargins(M::captionLeft, M::captionTop, M::captionRight, M::captionBottom));
    if (label->addButton())
        label->addButton()->setObjectName(QStringLiteral("category-add:") + shown_.categoryId);
    body_->layout()->addWidget(label);
    label_ = label;
    caret_->raise();
    place();
    updateGeometry();
}

void CategoryHeader::syncCaret() {
    caret_->setIcon(shown_.collapsed ? AppIconName::caretRight : AppIconName::caretDown);
    caret_->setVisible(shown_.collapsed || hovered_);
}

void CategoryHeader::setGaps(int above, int below) {
    if (above == above_ && below == below_) return;
    above_ = above;
    below_ = below;
    place();
    updateGeometry();
}

void CategoryHeader::setLifted(bool lifted) {
    if (lifted) {
        auto* effect = new QGraphicsOpacityEffect(body_);
        effect->setOpacity(0.4);
        body_->setGraphicsEffect(effect);
    } else {
        body_->setGraphicsEffect(nullptr);
    }
}

int CategoryHeader::topGap() const {
    // The first header of the phone list sits right under the top.
    return shown_.phone && shown_.first ? 0 : kTopGap;
}

QSize CategoryHeader::sizeHint() const {
    const int body = label_ ? label_->sizeHint().height() : 40;
    return {kSide * 2 + 40, above_ + topGap() + body + below_};
}

void CategoryHeader::place() {
    const int body = label_ ? label_->sizeHint().height() : 40;
    body_->setGeometry(kSide, above_ + topGap(), std::max(0, width() - 2 * kSide), body);
    // The caret ends 2 before the caption's left inset and is centred on its first line.
    if (shown_.phone) {
        const int size = 8;
        caret_->move(PhoneSectionLabel::kLeftInset - 2 - size,
                     PhoneSectionLabel::topInset(shown_.first) + (PhoneSectionLabel::kLineHeight - size) / 2);
    } else {
        caret_->move(10 - 2 - 10, 14 + 5);
    }
}

void CategoryHeader::resizeEvent(QResizeEvent*) {
    place();
}

void CategoryHeader::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        if (onMenu) onMenu(event->globalPosition().toPoint());
        event->accept();
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    pressed_ = true;
    event->accept();
    if (onPress) onPress(event->position().toPoint());
}

void CategoryHeader::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    if (rect().contains(event->position().toPoint()) && onTap) onTap();
}

void CategoryHeader::enterEvent(QEnterEvent*) {
    hovered_ = true;
    syncCaret();
}

void CategoryHeader::leaveEvent(QEvent*) {
    hovered_ = false;
    syncCaret();
}

// ---- empty category

// The empty-category line: desktop 32 high, 12 pt, 37 from the left; phone 40 high, 13 pt, 42 from the left.
EmptyCategoryRow::EmptyCategoryRow(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kSide + M::emptyLeft, 0, kSide + M::emptyRight, 0);
    text_ = new ui::TextBox({}, ui::TextStyle::of(M::emptyText).lines(1).ink(Ink::n500));
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(text_, 1, Qt::AlignVCenter);
}

void EmptyCategoryRow::set(const QString& categoryId, const QString& text, bool phone) {
    text_->setObjectName(QStringLiteral("category-empty:") + categoryId);
    text_->setText(text);
    if (phone == phone_) return;
    phone_ = phone;
    layout()->setContentsMargins(kSide + (phone ? M::phoneEmptyLeft : M::emptyLeft), 0, kSide + M::emptyRight,
                                 0);
    text_->setStyle(ui::TextStyle::of(phone ? M::phoneEmptyText : M::emptyText).lines(1).ink(Ink::n500));
    updateGeometry();
}

void EmptyCategoryRow::setCollapsed(bool collapsed) {
    if (collapsed == collapsed_) return;
    collapsed_ = collapsed;
    text_->setVisible(!collapsed);
    updateGeometry();
}

QSize EmptyCategoryRow::sizeHint() const {
    return {kSide * 2 + 60, collapsed_ ? 0 : (phone_ ? 40 : 32)};
}

// ---- control block

namespace {
// The painted face of a block row's button (ControlBlockItem paints the same).
class ControlBlockFace : public QWidget {
public:
    QString name;
    int count = 0;
    bool collapsed = false;
    bool phone = false;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        paintControlBlockFace(painter, rect(), name, count, collapsed, phone, ui::tokensOf(this));
    }
};
}  // namespace

ControlBlockRow::ControlBlockRow(QWidget* parent) : QWidget(parent) {
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(kSide, kTopGap, kSide, 0);
    button_ = new ui::ChromeButton;
    button_->setRadius(M::rowRadius);
    button_->setMinimumHeight(controlBlockHeight(false));
    button_->contentLayout()->setContentsMargins(0, 0, 0, 0);
    face_ = new ControlBlockFace;
    face_->setAttribute(Qt::WA_TransparentForMouseEvents);
    button_->contentLayout()->addWidget(face_, 1);
    button_->setOnTap([this] {
        if (onTap) onTap();
    });
    button_->setOnSecondaryTap([this](QPoint at) {
        if (onMenu) onMenu(at);
    });
    outer->addWidget(button_);
}

void ControlBlockRow::set(const QString& name, int count, bool collapsed, bool phone) {
    button_->setObjectName(QStringLiteral("control-block:") + name);
    auto* face = static_cast<ControlBlockFace*>(face_);
    face->name = name;
    face->count = count;
    face->collapsed = collapsed;
    face->phone = phone;
    phone_ = phone;
    button_->setMinimumHeight(controlBlockHeight(phone));
    face->update();
    updateGeometry();
}

void ControlBlockRow::setCollapsed(bool collapsed) {
    if (collapsed == collapsed_) return;
    collapsed_ = collapsed;
    button_->setVisible(!collapsed);
    updateGeometry();
}

QSize ControlBlockRow::sizeHint() const {
    return {kSide * 2 + 60, collapsed_ ? 0 : kTopGap + controlBlockHeight(phone_)};
}

// ---- caption

SectionCaption::SectionCaption(QWidget* parent) : QWidget(parent) {
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(kSide, 0, kSide, 0);
}

void SectionCaption::set(const QString& label, bool canAdd, const QString& addTooltip, bool phone,
                         bool first) {
    if (made_ && label == label_ && canAdd == canAdd_ && addTooltip == tooltip_ && phone == phone_ &&
        first == first_)
        return;
    made_ = true;
    label_ = label;
    canAdd_ = canAdd;
    tooltip_ = addTooltip;
    phone_ = phone;
    first_ = first;
    if (inner_) delete inner_.data();
    if (phone) {
        auto* inner = new PhoneSectionLabel(label, first,
                                            canAdd ? std::function<void()>([this] {
                                                if (onAdd) onAdd();
                                            })
                                                   : std::function<void()>(),
                                            addTooltip);
        layout()->addWidget(inner);
        inner_ = inner;
        return;
    }
    auto* inner = new ui::SidebarSectionLabel(
        label,
        canAdd ? std::function<void()>([this] {
            if (onAdd) onAdd();
        })
               : std::function<void()>(),
        addTooltip, QMargins(M::captionLeft, M::captionTop, M::captionRight, M::captionBottom));
    layout()->addWidget(inner);
    inner_ = inner;
}

// ---- flight

CategoryFlightCard::CategoryFlightCard(const QString& label, const QString& count, int width, QWidget* parent,
                                       bool phone)
    : QWidget(parent), label_(label.toUpper()), count_(count), phone_(phone) {
    setObjectName(QStringLiteral("category-flight"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(width, M::flightHeight);
}

void CategoryFlightCard::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(box, M::flightRadius, M::flightRadius);
    p.fillPath(path, t.surface);
    p.setPen(QPen(t.divider, 1));
    p.drawPath(path);
    ui::paintAppIcon(p, QRectF(M::flightCaretLeft, M::flightCaretTop, M::flightCaret, M::flightCaret),
                     AppIconName::caretRight, M::flightCaret, t.step(400));
    const ui::TextStyle countStyle = ui::TextStyle::of(M::flightCount).lines(1);
    const QSizeF countSize = ui::measureText(count_, countStyle, 0);
    const qreal countX = width() - M::flightCountEnd - countSize.width();
    ui::paintText(
        p, QRectF(countX, (height() - countSize.height()) / 2, countSize.width() + 1, countSize.height()),
        count_, countStyle, t.step(400));
    const ui::TextStyle labelStyle =
        ui::TextStyle::of(M::flightLabel, 600)
            .lines(1)
            .spacing(phone_ ? M::phoneFlightLabelSpacing : M::flightLabelSpacing);
    const QSizeF labelSize = ui::measureText(label_, labelStyle, 0);
    ui::paintText(p,
                  QRectF(M::flightLabelLeft, (height() - labelSize.height()) / 2,
                         std::max(0.0, countX - M::flightLabelGap - M::flightLabelLeft), labelSize.height()),
                  label_, labelStyle, t.step(300));
}

}  // namespace talemo::servers
