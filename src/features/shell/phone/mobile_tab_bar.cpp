#include "features/shell/phone/mobile_tab_bar.h"
#include "features/notifications/notifications_controller.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "features/accounts/accounts_providers.h"
#include "features/conversations/data/conversation_data.h"
#include "features/conversations/mutes/mutes_controller.h"
#include "features/friends/friends_controller.h"
#include "features/servers/server_icon_url.h"
#include "features/shell/mobile_coins.h"
#include "features/shell/phone/phone_shell_metrics.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/server_icon.h"
#include "shared/widgets/surfaces.h"

namespace talemo::shell {

namespace {

using Tab = MobileTabBarMetrics;

constexpr ui::CubicBezier kCoinCurve{0.3, 0.75, 0.25, 1.0};

struct SideLook {
    ui::AppIconName icon, selected;
    const char* key;
};

SideLook sideLook(PersonalSide side) {
    switch (side) {
        case PersonalSide::chats:
            return {ui::AppIconName::paperPlaneTilt, ui::AppIconName::paperPlaneTiltFill,
                    i18n::trKey("mobile.tab.chats")};
        case PersonalSide::favorites:
            return {ui::AppIconName::bookmarkSimple, ui::AppIconName::bookmarkSimpleFill,
                    i18n::trKey("mobile.tab.favorites")};
        case PersonalSide::safes:
            return {ui::AppIconName::lockKey, ui::AppIconName::lockKeyFill, i18n::trKey("mobile.tab.safes")};
    }
    return sideLook(PersonalSide::chats);
}

// A face text of the chats coin is the side's name; anything else counts as the direct chats.
PersonalSide sideOfFace(const QString& face) {
    if (face == QStringLiteral("favorites")) return PersonalSide::favorites;
    if (face == QStringLiteral("safes")) return PersonalSide::safes;
    return PersonalSide::chats;
}

const QString kOrelFace = QStringLiteral("orel:");

// A round mark ringed with the bar's ground.
class Mark : public QWidget {
public:
    Mark(qreal size, QColor (*colour)(const ui::Tokens&), QWidget* parent)
        : QWidget(parent), size_(size), colour_(colour) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(qCeil(size + 2 * Tab::markRing), qCeil(size + 2 * Tab::markRing));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(t.bg, Tab::markRing));
        p.setBrush(colour_(t));
        p.drawEllipse(
            QRectF(Tab::markRing, Tab::markRing, size_, size_)
                .adjusted(-Tab::markRing / 2, -Tab::markRing / 2, Tab::markRing / 2, Tab::markRing / 2));
    }

private:
    qreal size_;
    QColor (*colour_)(const ui::Tokens&);
};

}  // namespace

TabBadge::TabBadge(QWidget* parent) : QWidget(parent) {}

void TabBadge::setCount(int count) {
    if (count == count_) return;
    count_ = count;
    // At least 16 wide and 16 high, 4 of room each side of the text.
    const qreal text =
        ui::measureText(text_(), ui::TextStyle::of(Tab::badgeText, 600).lines(1).figures(), 0).width();
    setFixedSize(std::max(Tab::badgeHeight, static_cast<int>(std::ceil(text + 2 * Tab::badgeSide))),
                 Tab::badgeHeight);
    update();
}

QString TabBadge::text_() const {
    return tabBadgeText(count_);
}

void TabBadge::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(t.danger);
    p.drawRoundedRect(QRectF(rect()), Tab::badgeRadius, Tab::badgeRadius);
    const ui::TextStyle style =
        ui::TextStyle::of(Tab::badgeText, 600).lines(1).figures().aligned(Qt::AlignHCenter);
    const QSizeF size = ui::measureText(text_(), style, width());
    ui::paintText(p, QRectF(0, (height() - size.height()) / 2, width(), size.height()), text_(), style,
                  t.onDanger);
}

std::size_t MobileTabBadges::hash() const {
    std::size_t seed = std::hash<int>()(dmUnread);
    for (std::size_t v : {std::size_t(friendRequests), std::size_t(serverMentions), std::size_t(serverUnread),
                          std::size_t(supportUnread), std::size_t(othersUnread)})
        seed = seed * 31 + v;
    return seed;
}

const state::Provider<int> supportUnreadCountProvider("supportUnreadCountProvider",
                                                      [](state::Ref&) { return 0; });

const state::Provider<MobileTabBadges> mobileTabBadgesProvider(
    "mobileTabBadgesProvider",
    [](state::Ref& ref) {
        MobileTabBadges b;
        const auto dms = ref.select(friends::directChatsProvider,
                                    [](const friends::DirectChatsState& s) { return s.dms; });
        const auto reads = ref.watch(conversations::readStateControllerProvider);
        for (const auto& dm : dms) b.dmUnread += reads.unreadCount(dm.conversationId);
        b.friendRequests = ref.select(
            notifications::notificationsControllerProvider, [](const notifications::NotificationsState& s) {
                int n = 0;
                for (const auto& item : s.items) {
                    if (item.type == contracts::NotificationType::friendRequest && !item.readAt) ++n;
                }
                return n;
            });
        const auto mutes = ref.watch(conversations::mutesControllerProvider);
        for (const auto& [conversation, entry] : reads.byConversation) {
            if (!entry.serverId) continue;
            b.serverMentions += static_cast<int>(entry.mentionCount);
            if (entry.unreadCount > 0 && !mutes.isServerMuted(*entry.serverId)) b.serverUnread = true;
        }
        b.supportUnread = ref.watch(supportUnreadCountProvider);
        b.othersUnread = ref.watch(accounts::othersUnreadProvider) > 0;
        return b;
    },
    state::Disposal::autoDispose);

QString tabBadgeText(int count) {
    return count >= 100 ? QStringLiteral("99+") : QString::number(count);
}

bool phoneReduceMotion() {
    return ui::reducedMotion();
}

// ---- the coin

bool CoinTurn::update(const QString& face, int flips, bool motion) {
    const int d = flips - lastFlips_;
    lastFlips_ = flips;
    if (d < 1) {
        if (visibleFace() != face) {
            (halfTurns_ % 2 == 0 ? front_ : back_) = face;
            rest();
        }
        return false;
    }
    for (int i = 0; i < d; ++i) {
        start_ = animating() ? angle() : end_;
        ++halfTurns_;
        (halfTurns_ % 2 == 0 ? front_ : back_) = face;
        end_ = halfTurns_ * 180.0;
    }
    if (motion) {
        t_ = 0;
        return true;
    }
    rest();
    return false;
}

void CoinTurn::advance(double t) {
    t_ = std::clamp(t, 0.0, 1.0);
}

void CoinTurn::rest() {
    t_ = 1;
    start_ = end_ = halfTurns_ * 180.0;
}

double CoinTurn::angle() const {
    return start_ + (end_ - start_) * kCoinCurve.valueAt(t_);
}

const QString& CoinTurn::labelFace() const {
    return std::cos(angle() * M_PI / 180.0) >= 0 ? front_ : back_;
}

CoinRotor::CoinRotor(QString face, int flips, FacePainter painter, QWidget* parent)
    : QWidget(parent), turn_(std::move(face), flips), painter_(std::move(painter)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    tween_ = std::make_unique<ui::Tween>([this](double t) {
        turn_.advance(t);
        update();
        if (onTurned) onTurned();
    });
}

CoinRotor::~CoinRotor() = default;

void CoinRotor::setInput(const QString& face, int flips, bool selected, FacePainter painter) {
    selected_ = selected;
    painter_ = std::move(painter);
    const bool motion = !phoneReduceMotion();
    if (turn_.update(face, flips, motion)) {
        tween_->start(0, 1, std::chrono::milliseconds(480), ui::curves::linear);
    } else if (!turn_.animating()) {
        tween_->stop();
    }
    update();
}

void CoinRotor::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double a = turn_.angle() * M_PI / 180.0;
    const double c = std::cos(a);
    const QRectF box(rect());
    const QPointF centre = box.center();
    auto drawFace = [&](const QString& face, double angle) {
        const double s = std::sin(angle);
        // Turned about the vertical axis with a depth entry of -1/300.
        const QTransform turn(std::cos(angle), 0, s / 300.0, 0, 1, 0, 0, 0, 1);
        QTransform t;
        t.translate(centre.x(), centre.y());
        p.setTransform(QTransform::fromTranslate(-centre.x(), -centre.y()) * turn * t);
        const ui::Tokens& tokens = ui::tokensOf(this);
        p.setPen(selected_ ? tokens.accent : tokens.step(400));
        painter_(p, box, face, selected_);
        p.resetTransform();
    };
    if (c > 0.000001) drawFace(turn_.front(), a);
    if (c < -0.000001) drawFace(turn_.back(), a + M_PI);
}

// ---- cells

TabCell::TabCell(MobileTab tab, QWidget* parent) : QWidget(parent), tab_(tab) {
    setObjectName(QStringLiteral("mobile-tab-") + mobileTabName(tab));
    setCursor(Qt::PointingHandCursor);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, Tab::cellTopBottom, 0, Tab::cellTopBottom);
    column->setSpacing(Tab::cellSpacing);
    box_ = new QWidget;
    box_->setFixedSize(Tab::boxWidth, Tab::boxHeight);
    box_->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(box_, 0, Qt::AlignHCenter);
    label_ = new ui::TextBox(
        {}, ui::TextStyle::of(Tab::label, 400, Tab::labelLineHeight).lines(1).aligned(Qt::AlignHCenter));
    label_->setFixedHeight(Tab::labelHeight);
    label_->setMaximumWidth(Tab::labelMostWidth);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    column->addWidget(label_, 0, Qt::AlignHCenter);
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    timer->setInterval(500);
    QObject::connect(timer, &QTimer::timeout, this, [this] {
        longPressed_ = true;
        if (onLongPress) onLongPress();
    });
    holdTimer_.reset(timer);
}

QString TabCell::label() const {
    return label_->text();
}

void TabCell::apply(Setup setup, bool selected) {
    setup_ = std::move(setup);
    selected_ = selected;
    setAccessibleName(setup_.label);
    setAccessibleDescription(selected ? setup_.hint : QString());
    const ui::Ink ink = selected ? ui::Ink::accent : ui::Ink::n400;
    if (setup_.coin) {
        if (icon_) {
            delete icon_;
            icon_ = nullptr;
        }
        if (!rotor_) {
            rotor_ = new CoinRotor(setup_.face, setup_.flips, setup_.facePainter, box_);
            rotor_->setObjectName(QStringLiteral("mobile-coin:") + mobileTabName(tab_));
            rotor_->setGeometry(0, 0, Tab::boxWidth, Tab::boxHeight);
            rotor_->onTurned = [this] { syncLabel(); };
            rotor_->show();
        }
        rotor_->setInput(setup_.face, setup_.flips, selected, setup_.facePainter);
    } else {
        if (!icon_) {
            icon_ = new ui::AppIcon(setup_.icon, Tab::icon, std::nullopt, box_);
            icon_->setGeometry(0, Tab::iconTop, Tab::icon, Tab::icon);
            icon_->show();
        }
        icon_->setIcon(selected ? setup_.selectedIcon : setup_.icon);
        icon_->setInk(ink);
    }
    const bool hasBadge = setup_.badge > 0;
    if (hasBadge && !badge_) {
        badge_ = new TabBadge(this);
        badge_->setObjectName(QStringLiteral("mobile-tab-badge:") + mobileTabName(tab_));
        badge_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    if (badge_) {
        badge_->setCount(setup_.badge);
        badge_->setVisible(hasBadge);
    }
    const bool showDot = setup_.dot && !hasBadge;
    if (showDot && !dot_) {
        dot_ = new Mark(
            Tab::dot, [](const ui::Tokens& t) { return t.accent; }, this);
        dot_->setObjectName(QStringLiteral("mobile-tab-dot"));
    }
    if (dot_) dot_->setVisible(showDot);
    const bool showAccounts = setup_.accountsMark && !hasBadge;
    if (showAccounts && !accounts_) {
        accounts_ = new Mark(
            Tab::accountsDot, [](const ui::Tokens& t) { return t.danger; }, this);
        accounts_->setObjectName(QStringLiteral("mobile-tab-accounts-dot"));
    }
    if (accounts_) accounts_->setVisible(showAccounts);
    syncLabel();
    place();
}

void TabCell::syncLabel() {
    QString text = setup_.label;
    if (setup_.coin && rotor_ && setup_.faceLabel) text = setup_.faceLabel(rotor_->turn().labelFace());
    label_->setText(text);
    label_->setStyle(label_->style().ink(selected_ ? ui::Ink::text : ui::Ink::n400));
}

void TabCell::place() {
    const QPoint origin = box_->pos();
    if (badge_) {
        badge_->adjustSize();
        badge_->move(origin + QPoint(Tab::badgeX, Tab::badgeY));
        badge_->raise();
    }
    if (dot_) {
        dot_->move(origin + QPoint(Tab::dotX, Tab::dotY));  // the 9-unit dot at 17.5, -0.5 with its ring
        dot_->raise();
    }
    if (accounts_) {
        accounts_->move(origin + QPoint(Tab::accountsDotX, Tab::accountsDotY));
        accounts_->raise();
    }
}

void TabCell::resizeEvent(QResizeEvent*) {
    layout()->activate();
    place();
}

void TabCell::mousePressEvent(QMouseEvent* event) {
    event->accept();
    longPressed_ = false;
    if (onLongPress) static_cast<QTimer*>(holdTimer_.get())->start();
}

void TabCell::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    static_cast<QTimer*>(holdTimer_.get())->stop();
    if (longPressed_) return;
    if (rect().contains(event->position().toPoint()) && onTap) onTap();
}

// ---- the bar

MobileTabBar::MobileTabBar(MobileTab selected, std::function<void(MobileTab)> select, qreal bottomInset,
                           QWidget* parent)
    : Screen(parent), selected_(selected), select_(std::move(select)) {
    setObjectName(QStringLiteral("mobile-tab-bar"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(Tab::side, Tab::top, Tab::side, qRound(bottomInset));
    auto* row = new QWidget;
    row->setMaximumWidth(Tab::rowMostWidth);
    auto* cells = new QHBoxLayout(row);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(0);
    for (MobileTab tab : {MobileTab::chats, MobileTab::servers, MobileTab::ai, MobileTab::me}) {
        auto* cell = new TabCell(tab);
        cell->onTap = [this, tab] {
            if (select_) select_(tab);
        };
        if (tab == MobileTab::me) {
            cell->onLongPress = [this, cell] {
                shell_slots::openShell(shell_slots::ShellOpener::accountSwitcher, container(), cell);
            };
        }
        cells->addWidget(cell, 1);
        cells_.push_back(cell);
    }
    outer->addWidget(row);
    watch(mobileTabBadgesProvider);
    watch(mobileCoinsProvider);
    watch(i18n::translatorProvider);
    refresh();
}

MobileTabBar::~MobileTabBar() = default;

void MobileTabBar::setSelected(MobileTab tab) {
    if (tab == selected_) return;
    selected_ = tab;
    refresh();
}

void MobileTabBar::setBottomInset(qreal inset) {
    const QMargins m = layout()->contentsMargins();
    if (m.bottom() == qRound(inset)) return;
    layout()->setContentsMargins(Tab::side, Tab::top, Tab::side, qRound(inset));
}

void MobileTabBar::setBadgesOverride(std::optional<MobileTabBadges> badges) {
    override_ = badges;
    refresh();
}

TabCell* MobileTabBar::cell(MobileTab tab) const {
    return cells_.at(static_cast<std::size_t>(tab));
}

void MobileTabBar::refresh() {
    const MobileTabBadges badges = override_ ? *override_ : read(mobileTabBadgesProvider);
    const MobileCoinsState coins = read(mobileCoinsProvider);
    const i18n::Translator tr = read(i18n::translatorProvider);
    auto labelOf = [tr](PersonalSide side) { return tr.t(sideLook(side).key); };
    const QString serversLabel = tr.t(i18n::trKey("mobile.tab.servers"));

    // Chats: the personal side.
    {
        const SideLook look = sideLook(coins.personal);
        TabCell::Setup s{.icon = look.icon, .selectedIcon = look.selected, .label = labelOf(coins.personal)};
        s.coin = true;
        s.badge = badges.dmUnread + badges.friendRequests;
        s.face = personalSideName(coins.personal);
        s.flips = coins.personalFlips;
        s.facePainter = [](QPainter& p, const QRectF& box, const QString& face, bool selected) {
            const SideLook l = sideLook(sideOfFace(face));
            ui::paintAppIcon(p,
                             QRectF(box.center().x() - Tab::icon / 2.0, box.center().y() - Tab::icon / 2.0,
                                    Tab::icon, Tab::icon),
                             selected ? l.selected : l.icon, Tab::icon, p.pen().color());
        };
        s.faceLabel = [labelOf](const QString& face) { return labelOf(sideOfFace(face)); };
        s.hint =
            tr.t(i18n::trKey("mobile.tab.hint.next"), {{"side", labelOf(nextPersonalSide(coins.personal))}});
        cell(MobileTab::chats)->apply(std::move(s), selected_ == MobileTab::chats);
    }
    // Servers: the list, or the remembered server.
    {
        const bool shown = coins.onServer && coins.orel;
        TabCell::Setup s{.icon = ui::AppIconName::chatsCircle,
                         .selectedIcon = ui::AppIconName::chatsCircleFill,
                         .label = shown ? coins.orel->name : serversLabel};
        s.coin = true;
        s.badge = badges.serverMentions;
        s.dot = badges.serverUnread;
        s.face = shown ? kOrelFace + coins.orel->id : QString();
        s.flips = coins.serverFlips;
        const std::optional<MobileOrel> orel = coins.orel;
        const QString orelUrl = orel ? servers::serverIconUrl(container(), orel->iconId) : QString();
        QPointer<QWidget> bar(this);
        s.facePainter = [orel, orelUrl, bar](QPainter& p, const QRectF& box, const QString& face,
                                             bool selected) {
            const QRectF icon(box.center().x() - Tab::icon / 2.0, box.center().y() - Tab::icon / 2.0,
                              Tab::icon, Tab::icon);
            if (face.startsWith(kOrelFace) && orel && face.mid(kOrelFace.size()) == orel->id) {
                const QColor ink = p.pen().color();
                ui::paintServerIcon(p, icon,
                                    {.serverId = orel->id,
                                     .name = orel->name,
                                     .imageUrl = orelUrl,
                                     .size = Tab::icon,
                                     .radius = Tab::serverRadius,
                                     .fontSize = Tab::serverLetters},
                                    bar.data());
                if (selected) {
                    // The selected tile's 1.5 ring in the accent (the ink of a selected cell).
                    p.setPen(QPen(ink, Tab::selectedRing));
                    p.setBrush(Qt::NoBrush);
                    p.drawRoundedRect(icon.adjusted(-Tab::selectedRing / 2, -Tab::selectedRing / 2,
                                                    Tab::selectedRing / 2, Tab::selectedRing / 2),
                                      Tab::serverRadius + Tab::selectedRing / 2,
                                      Tab::serverRadius + Tab::selectedRing / 2);
                }
                return;
            }
            ui::paintAppIcon(p, icon,
                             selected ? ui::AppIconName::chatsCircleFill : ui::AppIconName::chatsCircle,
                             Tab::icon, p.pen().color());
        };
        s.faceLabel = [orel, serversLabel](const QString& face) {
            if (face.startsWith(kOrelFace) && orel) return orel->name;
            return serversLabel;
        };
        if (shown)
            s.hint = tr.t(i18n::trKey("mobile.tab.hint.next"), {{"side", serversLabel}});
        else if (coins.orel)
            s.hint = tr.t(i18n::trKey("mobile.tab.hint.next"), {{"side", coins.orel->name}});
        else
            s.hint = tr.t(i18n::trKey("mobile.tab.hint.top"));
        cell(MobileTab::servers)->apply(std::move(s), selected_ == MobileTab::servers);
    }
    cell(MobileTab::ai)
        ->apply({.icon = ui::AppIconName::sparkle,
                 .selectedIcon = ui::AppIconName::sparkleFill,
                 .label = tr.t(i18n::trKey("mobile.tab.ai"))},
                selected_ == MobileTab::ai);
    TabCell::Setup me{.icon = ui::AppIconName::user,
                      .selectedIcon = ui::AppIconName::userFill,
                      .label = tr.t(i18n::trKey("mobile.tab.me"))};
    me.badge = badges.supportUnread;
    me.accountsMark = badges.othersUnread;
    cell(MobileTab::me)->apply(std::move(me), selected_ == MobileTab::me);
}

void MobileTabBar::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter p(this);
    p.fillRect(rect(), t.bg);
    p.fillRect(QRectF(0, 0, width(), 1), t.divider);
}

}  // namespace talemo::shell
