#include "features/shell/rail/server_rail.h"
#include "features/notifications/notifications_controller.h"

#include <QLinearGradient>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/net/net_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/conversations/data/conversation_data.h"
#include "features/conversations/mutes/mutes_controller.h"
#include "features/friends/friends_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/shell/home_coin.h"
#include "features/shell/mobile_coins.h"
#include "features/shell/rail/rail_parts.h"
#include "features/shell/rail/rail_places.h"
#include "features/view/view_controller.h"
#include "shared/shell_slots/shell_slots.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/context_menu.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/motion.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/service_chat_views/service_chat_views.h"
#include "shared/widgets/smooth_wheel_scroll.h"
#include "shared/widgets/surfaces.h"

namespace talemo::shell {

namespace {

using R = RailMetrics;

constexpr ui::CubicBezier kCoinCurve{0.3, 0.75, 0.25, 1.0};

ui::AppIconName faceOf(int side, bool selected) {
    switch (static_cast<PersonalSide>(side)) {
        case PersonalSide::chats:
            return selected ? ui::AppIconName::paperPlaneTiltFill : ui::AppIconName::paperPlaneTilt;
        case PersonalSide::favorites:
            return selected ? ui::AppIconName::bookmarkSimpleFill : ui::AppIconName::bookmarkSimple;
        case PersonalSide::safes:
            return selected ? ui::AppIconName::lockKeyFill : ui::AppIconName::lockKey;
    }
    return ui::AppIconName::paperPlaneTilt;
}

bool isHome(view::AppView view) {
    return view == view::AppView::homeFriends || view == view::AppView::homeDm;
}

QWidget* space(int height) {
    auto* w = new QWidget;
    w->setFixedSize(RailMetrics::width, height);
    return w;
}

// The 5-high separator with a 32 × 1 line in its middle.
class RailSeparator : public QWidget {
public:
    RailSeparator() { setFixedSize(RailMetrics::width, R::separatorHeight); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(
            QRectF((RailMetrics::width - R::separatorLine) / 2.0, R::separatorLineY, R::separatorLine, 1),
            railink::fill12(ui::tokensOf(this)));
    }
};

// The dashed "+" tile that opens the add-server menu.
class AddServerButton : public ui::ChromeButton {
public:
    AddServerButton() {
        setObjectName(QStringLiteral("rail-add-server"));
        setFixedSize(R::tile, R::tile);
        setRadius(R::tileRadius);
        setFeedback(ui::ChromeFeedback::underlay);
        connect(this, &ChromeButton::stateChanged, this, qOverload<>(&QWidget::update));
        setOnTap([this] { openMenu(); });
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintChrome(p);
        const ui::Tokens& t = ui::tokensOf(this);
        ui::paintDashedRoundedBorder(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), railink::fill22(t),
                                     R::tileRadius, 1, R::addDash, R::addDashGap);
        const ui::ChromeState s = state();
        const QColor ink =
            s.enabled && (s.hovered || s.pressed || menuOpen_) ? railink::strong(t) : railink::muted(t);
        ui::paintAppIcon(p, QRectF(R::addIconInset, R::addIconInset, R::addIcon, R::addIcon),
                         ui::AppIconName::plus, R::addIcon, ink);
    }

private:
    void openMenu() {
        QPointer<AddServerButton> self(this);
        ui::MenuRows rows = [self](ui::Layer& menu) {
            std::vector<QWidget*> out;
            if (!self) return out;
            auto& graph = ui::envOf(self).requireContainer();
            const i18n::Translator tr = graph.read(i18n::translatorProvider);
            // The dialogs' back button opens this menu again, while the button is still there.
            auto opener = [self, &menu](shell_slots::ShellOpener which) {
                return [self, &menu, which] {
                    menu.close();
                    if (!self) return;
                    shell_slots::ShellSlotArgs args;
                    args.onBack = [self] {
                        if (self) self->openMenu();
                    };
                    shell_slots::openShell(which, ui::envOf(self).requireContainer(), self, args);
                };
            };
            auto item = [](QString label, std::function<void()> tap, ui::AppIconName icon, QString key) {
                ui::MenuItem row;
                row.label = std::move(label);
                row.onTap = std::move(tap);
                row.icon = icon;
                row.key = std::move(key);
                return ui::contextMenuItem(std::move(row));
            };
            out.push_back(item(tr.t("createServer"), opener(shell_slots::ShellOpener::createServer),
                               ui::AppIconName::plus, QStringLiteral("rail-add-create")));
            out.push_back(item(tr.t("joinServer"), opener(shell_slots::ShellOpener::joinServer),
                               ui::AppIconName::compass, QStringLiteral("rail-add-join")));
            return out;
        };
        ui::MenuOptions options;
        options.anchorRect = QRectF(mapToGlobal(QPoint(0, 0)), QSizeF(size()));
        options.align = ui::AnchoredAlign::start;
        options.grow = ui::MenuGrow::right;
        ui::Layer* layer = ui::openAdaptiveMenu(this, std::move(rows), options);
        menuOpen_ = true;
        setForcePressed(true);
        QObject::connect(layer, &QObject::destroyed, this, [this] {
            menuOpen_ = false;
            setForcePressed(false);
            update();
        });
    }
    bool menuOpen_ = false;
};

// One unread direct chat: the peer's avatar (the service chat's mark for the system account).
class DmButton : public ui::ChromeButton {
public:
    DmButton() {
        setFixedSize(R::tile, R::tile);
        setFeedback(ui::ChromeFeedback::overlay);
        ui::AvatarSpec look;
        look.size = R::tile;
        avatar_ = new ui::Avatar(look, this);
        avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void show(const contracts::DmPayload& dm, const QString& name, const QString& imageUrl) {
        if (dm.user.system) {
            setCircle(false);
            setRadius(R::serviceRadius);
            if (!service_) {
                service_ = new ui::ServiceChatAvatar(R::tile, this);
                service_->setAttribute(Qt::WA_TransparentForMouseEvents);
            }
            service_->show();
            avatar_->hide();
            return;
        }
        setCircle(true);
        if (service_) service_->hide();
        avatar_->show();
        ui::AvatarSpec wanted;
        wanted.name = dm.user.system ? QStringLiteral("Talemo") : name;
        wanted.userId = dm.user.id;
        wanted.size = R::tile;
        wanted.imageUrl = dm.user.system ? QString() : imageUrl;
        if (dm.user.system) wanted.radius = R::serviceRadius;
        if (wanted.name == avatar_->look().name && wanted.userId == avatar_->look().userId &&
            wanted.radius == avatar_->look().radius && wanted.imageUrl == avatar_->look().imageUrl)
            return;
        avatar_->setSpec(wanted);
    }

private:
    ui::Avatar* avatar_;
    ui::ServiceChatAvatar* service_ = nullptr;  // the service chat's mark, made when first shown
};

// "+N": the number of unread chats after the third.
class MoreButton : public ui::ChromeButton {
public:
    MoreButton() {
        setObjectName(QStringLiteral("rail-dm-more"));
        setFixedSize(R::tile, R::tile);
        setCircle(true);
        setFeedback(ui::ChromeFeedback::underlay);
        setBackgroundOf([](const ui::Tokens& t) { return std::optional<QColor>(railink::card(t)); });
        connect(this, &ChromeButton::stateChanged, this, qOverload<>(&QWidget::update));
    }
    void setMore(int more) {
        more_ = more;
        update();
    }
    int more() const { return more_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        paintChrome(p);
        const ui::Tokens& t = ui::tokensOf(this);
        const ui::ChromeState s = state();
        p.setPen(QPen(s.enabled && (s.hovered || s.pressed) ? railink::fill22(t) : railink::fill12(t), 1));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        QFont font = p.font();
        font.setFamily(QStringLiteral("Inter"));
        font.setPixelSize(R::moreText);
        font.setWeight(QFont::DemiBold);
        p.setFont(font);
        p.setPen(railink::soft(t));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("+") + QString::number(more_));
    }

private:
    int more_ = 0;
};

// A rail cell with 8 of space below.
class SpacedCell : public QWidget {
public:
    explicit SpacedCell(QWidget* content) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, RailMetrics::gap);
        column->setSpacing(0);
        cell = new RailCell(content);
        column->addWidget(cell);
    }
    RailCell* cell;
};

}  // namespace

// ---- home coin

namespace {

// The friend requests among the notifications not read yet: the count on the coin.
int friendRequestsUnread(const notifications::NotificationsState& state) {
    int n = 0;
    for (const auto& item : state.items) {
        if (item.type == contracts::NotificationType::friendRequest && !item.readAt) ++n;
    }
    return n;
}

}  // namespace

HomeCoinButton::HomeCoinButton(QWidget* parent) : Screen(parent) {
    setFixedSize(RailMetrics::width, RailMetrics::cellHeight);
    button_ = new RailGlyphButton([this](bool selected) { return faceOf(side_, selected); }, R::glyph);
    button_->setObjectName(QStringLiteral("rail-coin"));
    cell_ = new RailCell(button_, {}, this);
    tween_ = std::make_unique<ui::Tween>([this](double t) {
        angle_ = start_ + (target_ - start_) * kCoinCurve.valueAt(t);
        const double n = std::round(angle_);
        const int shown = n < target_ ? fromSide_ : side_;
        button_->setTurn((angle_ - n) * M_PI, [shown](bool selected) { return faceOf(shown, selected); });
    });
    watch(i18n::translatorProvider);
    watch(
        state::select(view::viewControllerProvider, [](const view::ViewState& v) { return isHome(v.view); }));
    watch(mobileCoinsProvider);
    watch(state::select(notifications::notificationsControllerProvider, &friendRequestsUnread));
    refresh();
}

HomeCoinButton::~HomeCoinButton() = default;

void HomeCoinButton::turnTo(int flips) {
    const MobileCoinsState coins = read(mobileCoinsProvider);
    const int side = static_cast<int>(coins.personal);
    if (seenFlips_ < 0) {
        seenFlips_ = flips;
        side_ = fromSide_ = side;
        return;
    }
    const int d = flips - seenFlips_;
    seenFlips_ = flips;
    if (d > 0 && !ui::reducedMotion()) {
        fromSide_ = side_;
        side_ = side;
        start_ = angle_;
        target_ += d;
        tween_->start(0, 1, std::chrono::milliseconds(480), ui::curves::linear);
        return;
    }
    if (d == 0 && side == side_) return;
    if (d > 0) target_ += d;
    tween_->stop();
    start_ = angle_ = target_;
    fromSide_ = side_ = side;
    button_->setTurn(0, {});
}

void HomeCoinButton::refresh() {
    auto& c = container();
    const i18n::Translator tr = c.read(i18n::translatorProvider);
    const bool home = isHome(c.read(view::viewControllerProvider).view);
    const MobileCoinsState coins = c.read(mobileCoinsProvider);
    turnTo(coins.personalFlips);
    switch (coins.personal) {
        case PersonalSide::chats:
            button_->setTooltip(tr.t("mobile.tab.chats"));
            break;
        case PersonalSide::favorites:
            button_->setTooltip(tr.t("mobile.tab.favorites"));
            break;
        case PersonalSide::safes:
            button_->setTooltip(tr.t("mobile.tab.safes"));
            break;
    }
    button_->setSelected(home);
    cell_->setPip(home ? RailPip::selected : RailPip::none);
    cell_->setCount(friendRequestsUnread(c.read(notifications::notificationsControllerProvider)),
                    QStringLiteral("rail-home-count"));
    auto* graph = &c;
    button_->setOnTap([graph] { graph->read(homeCoinProvider)->tap(); });
    button_->update();
}

// ---- unread direct chats

DmUnreadRail::DmUnreadRail(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("rail-dm-unread"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setSizeConstraint(QLayout::SetMinimumSize);
    cells_ = std::make_unique<ui::KeyedList<QWidget>>(column, 0);
    watch(i18n::translatorProvider);
    watch(state::select(friends::directChatsProvider,
                        [](const friends::DirectChatsState& s) { return s.dms; }));
    watch(conversations::readStateControllerProvider);
    watch(conversations::mutesControllerProvider);
    watch(accounts::selfUserIdProvider);
    watch(state::select(preferences::settingsControllerProvider,
                        [](const preferences::SettingsState& s) { return s.localNicknames; }));
    refresh();
}

DmUnreadRail::~DmUnreadRail() = default;

void DmUnreadRail::refresh() {
    auto& c = container();
    const i18n::Translator tr = c.read(i18n::translatorProvider);
    const auto reads = c.read(conversations::readStateControllerProvider);
    const auto mutes = c.read(conversations::mutesControllerProvider);
    const auto nicknames = c.read(preferences::settingsControllerProvider).localNicknames;
    const std::vector<RailUnreadDm> entries = railUnreadDms(
        c.read(friends::directChatsProvider).dms,
        [&mutes](const QString& id) { return mutes.isUserMuted(id); }, c.read(accounts::selfUserIdProvider),
        [&reads](const QString& id) { return reads.unreadCount(id); });
    // Under the pointer the cells shown keep their places: a chat that comes is put after them.
    std::vector<QString> ids;
    ids.reserve(entries.size());
    for (const auto& entry : entries) ids.push_back(entry.dm.conversationId);
    if (underMouse() && !shownIds_.empty()) ids = ui::heldOrder(shownIds_, ids);
    std::vector<QString> keys;
    shownIds_.clear();
    for (std::size_t i = 0; i < ids.size() && i < R::unreadChats; ++i) {
        keys.push_back(QStringLiteral("rail-dm-cell:") + ids[i]);
        shownIds_.push_back(ids[i]);
    }
    if (entries.size() > R::unreadChats) keys.push_back(QStringLiteral("rail-dm-more-cell"));
    auto* graph = &c;
    cells_->update(
        keys,
        [](const QString& key) -> QWidget* {
            if (key == QStringLiteral("rail-dm-more-cell")) return new SpacedCell(new MoreButton);
            return new SpacedCell(new DmButton);
        },
        [&](QWidget* widget, const QString& key) {
            auto* spaced = static_cast<SpacedCell*>(widget);
            if (key == QStringLiteral("rail-dm-more-cell")) {
                auto* more = static_cast<MoreButton*>(spaced->cell->content());
                const int rest = static_cast<int>(entries.size()) - R::unreadChats;
                more->setMore(rest);
                more->setTooltip(tr.t("rail.moreUnreadDms", {{"count", QString::number(rest)}}));
                const QString fourth = ids[R::unreadChats];
                more->setOnTap([graph, fourth] {
                    graph->read(view::viewControllerProvider.notifier()).selectDm(fourth);
                });
                return;
            }
            const QString id =
                key.mid(static_cast<qsizetype>(std::char_traits<char>::length("rail-dm-cell:")));
            for (const auto& entry : entries) {
                if (entry.dm.conversationId != id) continue;
                auto* button = static_cast<DmButton*>(spaced->cell->content());
                button->setObjectName(QStringLiteral("rail-dm:") + id);
                const QString name =
                    nicknames.value(QString(entry.dm.user.id)).value_or(entry.dm.user.displayName);
                button->show(entry.dm, name, net::mediaObjectUrlIn(*graph, entry.dm.user.avatarId));
                button->setTooltip(entry.dm.user.system ? QStringLiteral("talemo") : name);
                button->setOnTap(
                    [graph, id] { graph->read(view::viewControllerProvider.notifier()).selectDm(id); });
                spaced->cell->setCount(entry.count, QStringLiteral("rail-dm-count:") + id);
            }
        });
}

void DmUnreadRail::leaveEvent(QEvent* event) {
    Screen::leaveEvent(event);
    markDirty();
}

// ---- the rail

ServerRail::ServerRail(QWidget* parent) : Screen(parent) {
    setObjectName(QStringLiteral("server-rail"));
    setFixedWidth(RailMetrics::width);
    setAttribute(Qt::WA_OpaquePaintEvent);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 1, 0);
    column->setSpacing(0);

    scroll_ = new QScrollArea;
    scroll_->setObjectName(QStringLiteral("rail-scroll"));
    ui::makePlainScroll(scroll_);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    new ui::SmoothWheelScroll(scroll_);
    // Made under the rail so that the screens inside find the window's container before the scroll view
    // takes it.
    auto* content = new QWidget(this);
    content->setAutoFillBackground(false);
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->setSpacing(0);
    inner->addWidget(space(R::ends));
    inner->addWidget(new HomeCoinButton(content));
    inner->addWidget(space(RailMetrics::gap));
    if (shell_slots::shellSlotMakers.has(shell_slots::ShellSlot::railCallRoom))
        inner->addWidget(
            shell_slots::makeShellSlot(shell_slots::ShellSlot::railCallRoom, container(), {}, content));
    inner->addWidget(new DmUnreadRail(content));
    inner->addWidget(new RailSeparator);
    inner->addWidget(space(RailMetrics::gap));
    places_ = new RailPlaces(content);
    inner->addWidget(places_);
    // The pinned scenario buttons, from the control feature when it is part of the build.
    if (shell_slots::shellSlotMakers.has(shell_slots::ShellSlot::railPins))
        inner->addWidget(
            shell_slots::makeShellSlot(shell_slots::ShellSlot::railPins, container(), {}, content));
    auto* add = new AddServerButton;
    inner->addWidget(new RailCell(add));
    inner->addWidget(space(RailMetrics::gap));
    inner->addStretch(1);
    scroll_->setWidget(content);
    content->setAutoFillBackground(false);  // setWidget turns it on; the rail's ground shows through
    column->addWidget(scroll_, 1);

    ai_ = new RailGlyphButton(
        [](bool selected) { return selected ? ui::AppIconName::sparkleFill : ui::AppIconName::sparkle; },
        R::glyph);
    ai_->setObjectName(QStringLiteral("rail-ai"));
    aiCell_ = new RailCell(ai_);
    column->addWidget(aiCell_);
    column->addWidget(space(R::ends));

    // The rail keeps the home coin following the view from the moment it is shown.
    read(homeCoinProvider);
    watch(i18n::translatorProvider);
    watch(state::select(view::viewControllerProvider,
                        [](const view::ViewState& v) { return v.view == view::AppView::aiChat; }));
    refresh();
}

void ServerRail::refresh() {
    auto& c = container();
    const i18n::Translator tr = c.read(i18n::translatorProvider);
    const bool ai = c.read(view::viewControllerProvider).view == view::AppView::aiChat;
    ai_->setTooltip(tr.t("aiCoin.toAi"));
    ai_->setSelected(ai);
    aiCell_->setPip(ai ? RailPip::selected : RailPip::none);
    auto* graph = &c;
    ai_->setOnTap([graph] { graph->read(view::viewControllerProvider.notifier()).selectAiChat(); });
    if (auto* add = findChild<ui::ChromeButton*>(QStringLiteral("rail-add-server")))
        add->setTooltip(tr.t("addServer"));
}

void ServerRail::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const ui::Tokens& t = ui::tokensOf(this);
    p.fillRect(rect(), railink::ground(t));
    QLinearGradient shade(0, 0, R::shadeWidth, 0);
    shade.setColorAt(0, QColor::fromRgba(0x4F000000));
    shade.setColorAt(0.25, QColor::fromRgba(0x29000000));
    shade.setColorAt(0.5, QColor::fromRgba(0x11000000));
    shade.setColorAt(0.75, QColor::fromRgba(0x06000000));
    shade.setColorAt(1, QColor::fromRgba(0x00000000));
    p.fillRect(QRectF(0, 0, R::shadeWidth, height()), shade);
    p.fillRect(QRectF(width() - 1, 0, 1, height()), railink::line(t));
}

void registerRailScreens() {
    shell_slots::shellSlotMakers.set(shell_slots::ShellSlot::serverRail,
                                     [](state::ProviderContainer&, const shell_slots::ShellSlotArgs&,
                                        QWidget* parent) -> QWidget* { return new ServerRail(parent); });
}

}  // namespace talemo::shell
