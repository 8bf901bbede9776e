#include "features/members/profile/full_profile.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "core/contracts/user_tag.h"
#include "core/i18n/i18n_providers.h"
#include "core/json/snowflake.h"
#include "core/logging/app_logger.h"
#include "core/net/ops/people_ops.h"
#include "core/net/rest/rest_client.h"
#include "core/permissions/permissions.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/accounts/screens/profile_about_view.h"
#include "features/accounts/screens/profile_links_view.h"
#include "features/friends/friends_controller.h"
#include "features/members/members_metrics.h"
#include "features/members/profile/person_sheet.h"
#include "features/members/profile/profile_banner.h"
#include "features/members/profile/profile_deeds.h"
#include "features/members/profile/profile_parts.h"
#include "features/members/profile/profile_voice.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/servers_controller.h"
#include "shared/widgets/app_icon.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/chrome_button.h"
#include "shared/widgets/color_from_id.h"
#include "shared/widgets/copyable_tag.h"
#include "shared/widgets/kit/env.h"
#include "shared/widgets/kit/layers.h"
#include "shared/widgets/kit/screen.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/popover_card.h"
#include "shared/widgets/surfaces.h"

namespace talemo::members {

namespace {

constexpr int kMaxWidth = FullProfileMetrics::maxWidth;
constexpr int kBanner = FullProfileMetrics::banner;

enum class FullProfileTab { profile, servers, friends };

QWidget* sectionOf(const QString& title, QWidget* content) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    using M = FullProfileMetrics;
    column->setContentsMargins(0, M::sectionGap, 0, 0);
    column->setSpacing(M::captionGap);
    auto* caption = new ui::TextBox(title, ui::TextStyle::of(M::captionText, M::captionWeight)
                                               .caps()
                                               .spacing(M::captionLetterSpacing)
                                               .lines(1)
                                               .ink(ui::Ink::n400));
    column->addWidget(caption);
    column->addWidget(content);
    return box;
}

// A tab label: 14 px, medium and in the text colour when selected, a 2-pixel accent line under it.
class TabLabel : public ui::ChromeButton {
public:
    TabLabel(const QString& label, bool selected, QWidget* parent)
        : ui::ChromeButton(parent), selected_(selected) {
        setGroundOf([](const ui::ChromeState&) { return std::optional<QColor>(); });
        using M = FullProfileMetrics;
        setFixedHeight(M::tabHeight);
        const ui::TextStyle look =
            ui::TextStyle::of(M::tabText, selected ? M::selectedTabWeight : M::tabWeight).lines(1);
        auto* text = new ui::TextBox(label, look.ink(selected ? ui::Ink::text : ui::Ink::n400), this);
        contentLayout()->setContentsMargins(0, M::tabTop, 0, M::tabBottom);
        contentLayout()->addWidget(text);
        setOnState([text, look, selected](const ui::ChromeState& s) {
            text->setStyle(look.ink(selected || s.hovered || s.pressed ? ui::Ink::text : ui::Ink::n400));
        });
        setAccessibleName(label);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        ui::ChromeButton::paintEvent(event);
        if (!selected_) return;
        QPainter p(this);
        p.fillRect(QRectF(0, height() - FullProfileMetrics::tabLine, width(), FullProfileMetrics::tabLine),
                   ui::tokensOf(this).accent);
    }

private:
    bool selected_;
};

class FullProfileLayer;

// The dialog's card, rebuilt whole when what it shows changes (it is small and changes seldom).
class FullProfileCard : public PersonScreen {
public:
    FullProfileCard(contracts::ServerMemberPayload member, std::function<void()> close, QWidget* parent)
        : PersonScreen(std::move(member), parent), close_(std::move(close)) {
        setObjectName(QStringLiteral("full-profile"));
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(0, 0, 0, 0);
        column_->setSpacing(0);
        loadMutualLists(QStringLiteral("profile.full."));
        refresh();
    }

protected:
    void refresh() override;

private:
    QWidget* tabContent(FullProfileTab tab, const contracts::ServerMemberPayload& person,
                        const contracts::ServerDetailPayload* detail, const std::optional<QString>& viewer);

    std::function<void()> close_;
    FullProfileTab chosen_ = FullProfileTab::profile;
    QVBoxLayout* column_ = nullptr;
};

void FullProfileCard::refresh() {
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    const i18n::Translator tr = read(i18n::translatorProvider);
    const Person who = this->person();
    const servers::DetailPtr& detail = who.detail;
    const contracts::ServerMemberPayload& person = who.member;
    const bool self = who.self;
    const QString& shown = who.shown;
    const std::optional<QString> viewer = read(accounts::selfUserIdProvider);
    const QString status = person.status.value_or(QStringLiteral("offline"));
    const std::optional<contracts::RolePayload> colorRole = permissions::topColorRole(detail.get(), &person);

    // The banner with the close button, the avatar standing 48 pixels up into it.
    auto* top = new QWidget(this);
    top->setFixedHeight(kBanner + FullProfileMetrics::avatarRise);
    auto* banner = new ProfileBanner(kBanner, top);
    banner->setObjectName(QStringLiteral("full-profile-banner"));
    banner->setLook(colorRole ? colorRole->color : std::nullopt, self, person.id);
    banner->setGeometry(0, 0, kMaxWidth, kBanner);
    auto* close = new ui::ChromeButton(top);
    close->setObjectName(QStringLiteral("full-profile-close"));
    close->setCircle(true);
    close->setFixedSize(FullProfileMetrics::close, FullProfileMetrics::close);
    close->setBackground(QColor(0, 0, 0, 82));
    auto* x = new ui::AppIcon(ui::AppIconName::x, FullProfileMetrics::closeIcon, QColor(Qt::white), close);
    close->contentLayout()->addWidget(x, 0, Qt::AlignCenter);
    close->setTooltip(tr.t("common.close"));
    const std::function<void()> closeAll = close_;
    close->setOnTap([closeAll] {
        if (closeAll) closeAll();
    });
    ui::AvatarSpec look;
    look.imageUrl = avatarUrlOf(container(), person.avatarId);
    look.name = ui::Avatar::letterName(shown, person.username);
    look.userId = person.id;
    look.size = FullProfileMetrics::avatar;
    // One's own dot is not shown while invisible.
    const bool hidden = self && status == u"invisible";
    look.status = hidden ? QString() : status;
    look.dotSize = FullProfileMetrics::avatarDot;
    look.dotBorderColor = ui::tokensOf(this).surface;
    look.dotBorderWidth = FullProfileMetrics::avatarDotBorder;
    auto* avatar = new ui::Avatar(look, top);
    avatar->setObjectName(QStringLiteral("full-profile-avatar"));
    makeAvatarTappable(avatar, look.imageUrl, person.id, person.username, person.discriminator, shown,
                       person.avatarId);
    avatar->setGeometry(FullProfileMetrics::side, kBanner - FullProfileMetrics::avatarRise,
                        FullProfileMetrics::avatar, FullProfileMetrics::avatar);
    column_->addWidget(top);
    // The close button keeps to the banner's top right as the card's width changes.
    // (Pointers that can go: a refresh before the queued call replaces these widgets.)
    QPointer<QWidget> topRef(top);
    QPointer<QWidget> bannerRef(banner);
    QPointer<QWidget> closeRef(close);
    auto place = [topRef, bannerRef, closeRef] {
        if (!topRef || !bannerRef || !closeRef) return;
        bannerRef->setGeometry(0, 0, topRef->width(), kBanner);
        closeRef->move(topRef->width() - FullProfileMetrics::closeInset - FullProfileMetrics::close,
                       FullProfileMetrics::closeInset);
    };
    place();
    QMetaObject::invokeMethod(this, place, Qt::QueuedConnection);

    auto* head = new QWidget(this);
    auto* headColumn = new QVBoxLayout(head);
    headColumn->setContentsMargins(FullProfileMetrics::side, FullProfileMetrics::headTop,
                                   FullProfileMetrics::side, 0);
    headColumn->setSpacing(0);
    auto* name =
        new ui::TextBox(shown,
                        ui::TextStyle::of(FullProfileMetrics::nameText, FullProfileMetrics::nameWeight)
                            .lines(1)
                            .ink(ui::Ink::text),
                        head);
    name->setObjectName(QStringLiteral("full-profile-name"));
    headColumn->addWidget(name);
    auto* tag = new ui::CopyableTag(
        contracts::userTag(person.username, person.discriminator), std::nullopt,
        ui::TextStyle::of(FullProfileMetrics::tagText).lines(1).ink(ui::Ink::n400), false, false, head);
    tag->setObjectName(QStringLiteral("full-profile-tag"));
    headColumn->addWidget(tag, 0, Qt::AlignLeft);
    if (self) {
        headColumn->addSpacing(FullProfileMetrics::chipsGap);
        headColumn->addWidget(new SelfStatusChips(head));
    }
    if (!self) {
        const std::optional<friends::PeerStatus> line =
            memberStatusLine(container(), person.lastSeenAt, viewer, detail.get(), person.status, tr,
                             person.id, {.quietWords = true});
        if (line) {
            headColumn->addSpacing(FullProfileMetrics::statusGap);
            headColumn->addWidget(
                profileStatusWithJoin(container(), *line, person.id, status, FullProfileMetrics::statusText,
                                      1, false, QStringLiteral("profile-status-line"),
                                      QStringLiteral("full-profile-join-voice"), close_, head));
        }
        headColumn->addSpacing(FullProfileMetrics::actionsGap);
        auto* actions = new ProfileActionRow(person, shown, close_, head);
        actions->setMaximumWidth(FullProfileMetrics::actionsMaxWidth);
        headColumn->addWidget(actions);
    }
    column_->addWidget(head);

    // The tabs: profile, then the mutual lists that are not empty.
    std::vector<FullProfileTab> tabs{FullProfileTab::profile};
    if (lists_->servers && !lists_->servers->empty()) tabs.push_back(FullProfileTab::servers);
    if (lists_->friends && !lists_->friends->empty()) tabs.push_back(FullProfileTab::friends);
    const FullProfileTab shownTab =
        std::find(tabs.begin(), tabs.end(), chosen_) != tabs.end() ? chosen_ : FullProfileTab::profile;
    auto* tabRow = new QWidget(this);
    auto* tabLine = new QHBoxLayout(tabRow);
    tabLine->setContentsMargins(FullProfileMetrics::side, FullProfileMetrics::tabsTop,
                                FullProfileMetrics::side, 0);
    tabLine->setSpacing(FullProfileMetrics::tabSpacing);
    QPointer<FullProfileCard> me(this);
    for (FullProfileTab tab : tabs) {
        QString label;
        QString key;
        switch (tab) {
            case FullProfileTab::profile:
                label = tr.t("profile.tab.profile");
                key = QStringLiteral("profile");
                break;
            case FullProfileTab::servers:
                label = tr.t("profile.mutualServers") + QLatin1Char(' ') +
                        QString::number(lists_->servers->size());
                key = QStringLiteral("servers");
                break;
            case FullProfileTab::friends:
                label = tr.t("profile.mutualFriends") + QLatin1Char(' ') +
                        QString::number(lists_->friends->size());
                key = QStringLiteral("friends");
                break;
        }
        auto* label_ = new TabLabel(label, tab == shownTab, tabRow);
        label_->setObjectName(QStringLiteral("full-profile-tab:") + key);
        label_->setOnTap([me, tab] {
            if (!me) return;
            me->chosen_ = tab;
            me->refresh();
        });
        tabLine->addWidget(label_);
    }
    tabLine->addStretch(1);
    column_->addWidget(tabRow);
    auto* rule = new QWidget(this);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette palette = rule->palette();
    palette.setColor(QPalette::Window, ui::tokensOf(this).divider);
    rule->setPalette(palette);
    column_->addWidget(rule);

    auto* scroll = new QScrollArea(this);
    ui::makePlainScroll(scroll);
    scroll->setObjectName(QStringLiteral("full-profile-body"));
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(FullProfileMetrics::side, FullProfileMetrics::contentTop,
                                      FullProfileMetrics::side, FullProfileMetrics::contentBottom);
    contentColumn->setSpacing(0);
    contentColumn->addWidget(tabContent(shownTab, person, detail.get(), viewer));
    contentColumn->addStretch(1);
    scroll->setWidget(content);
    content->setAutoFillBackground(false);  // the card's ground shows through
    column_->addWidget(scroll, 1);
}

QWidget* FullProfileCard::tabContent(FullProfileTab tab, const contracts::ServerMemberPayload& person,
                                     const contracts::ServerDetailPayload* detail,
                                     const std::optional<QString>& viewer) {
    const i18n::Translator tr = read(i18n::translatorProvider);
    // Made inside the window: the about and links views find the account there.
    auto* box = new QWidget(this);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    QPointer<FullProfileCard> me(this);
    const std::function<void()> closeAll = close_;
    switch (tab) {
        case FullProfileTab::profile: {
            column->addWidget(new accounts::ProfileAbout(
                person.id, [](const QString& title, QWidget* text) { return sectionOf(title, text); }, box));
            column->addWidget(new accounts::ProfileLinks(
                person.id, [](const QString& label, QWidget* group, int) { return sectionOf(label, group); },
                accounts::ProfileLinksLook::icons, box));
            // The roles in the open server, highest first; the default role is never shown.
            const std::vector<contracts::RolePayload> roles = shownRoles(detail, person);
            if (!roles.empty()) {
                QWidget* chips = roleChipRows(
                    roles,
                    [](const contracts::RolePayload& role, QWidget* in) {
                        using M = FullProfileMetrics;
                        return new RolePill(role,
                                            {M::rolePillHeight, M::rolePillSide, M::rolePillText,
                                             QStringLiteral("full-profile-role:")},
                                            in);
                    },
                    box);
                chips->setObjectName(QStringLiteral("full-profile-roles"));
                column->addWidget(sectionOf(tr.t("profile.roles"), chips));
            }
            if (detail && permissions::memberById(detail, person.id) &&
                permissions::can(detail, viewer, QStringLiteral("manage_server"))) {
                column->addSpacing(FullProfileMetrics::sectionGap);
                column->addWidget(new MemberJoinMethodBlock(detail->id, person.id, box));
            }
            if (const auto since = memberSinceText(person.id, tr.language())) {
                auto* date = new ui::TextBox(
                    *since, ui::TextStyle::of(FullProfileMetrics::sinceText).ink(ui::Ink::n200));
                date->setObjectName(QStringLiteral("full-profile-since"));
                column->addWidget(sectionOf(tr.t("profile.memberSince"), date));
            }
            break;
        }
        case FullProfileTab::servers:
            column->setSpacing(FullProfileMetrics::rowSpacing);
            addMutualServerRows(
                column, container(), tr, *lists_->servers, FullProfileMetrics::serverIconRadius,
                [me, closeAll](const QString& id) {
                    if (!me) return;
                    state::ProviderContainer* graph = &me->container();
                    if (closeAll) closeAll();
                    const state::Owner owner(me.data());
                    state::spawnFor(owner)(
                        graph->read(servers::serversControllerProvider.notifier()).loadServerAndSelect(id),
                        QStringLiteral("profile.full.server"));
                });
            break;
        case FullProfileTab::friends:
            column->setSpacing(FullProfileMetrics::rowSpacing);
            addMutualFriendRows(column, container(), *lists_->friends,
                                [me, closeAll](const contracts::ServerMemberPayload& next) {
                                    if (!me) return;
                                    QPointer<QWidget> host(me->window());
                                    if (closeAll) closeAll();
                                    if (host) {
                                        const state::Owner owner(me.data());
                                        state::spawnFor(owner)(showFullProfile(host, next),
                                                               QStringLiteral("profile.full.friend"));
                                    }
                                });
            break;
    }
    (void)viewer;
    return box;
}

// The dialog: a dimmed barrier and the card centred, at most 600 wide and 16 from the window's edges.
class FullProfileLayer : public ui::PopoverCard {
public:
    FullProfileLayer() : ui::PopoverCard(QStringLiteral("full-profile-route")) {
        setCardLook(FullProfileMetrics::radius, CardFill::ground);
    }
    void build(contracts::ServerMemberPayload member) {
        QPointer<ui::Layer> self = this;
        setCard(new FullProfileCard(
            std::move(member),
            [self] {
                if (self) self->close();
            },
            this));
        setFocus(Qt::OtherFocusReason);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The barrier is the scheme's background at 70 %, as the app's other dialogs have it.
        p.fillRect(rect(), ui::tint(ui::tokensOf(this).bg, 0.7));
        paintCardLook(p);
    }
    QRect placeCard(QWidget&) override {
        using M = FullProfileMetrics;
        const int w = std::min(kMaxWidth, std::max(0, width() - 2 * M::edge));
        const int h =
            std::min(std::max(M::minHeight, height() - M::heightRoom), std::max(0, height() - 2 * M::edge));
        return QRect((width() - w) / 2, (height() - h) / 2, w, h);
    }
};

}  // namespace

QCoro::Task<> showFullProfile(QWidget* context, contracts::ServerMemberPayload member) {
    if (!context) co_return;
    if (platform::isMobileShell(context)) {
        // The phone shell shows the person sheet in its place.
        auto sheet = showPersonSheet(context, std::move(member));
        co_await std::move(sheet);
        co_return;
    }
    ui::Env& env = ui::envOf(context);
    // One full profile at a time: one already open, from wherever it was opened, makes way.
    for (ui::Layer* open : env.layers().layers())
        if (dynamic_cast<FullProfileLayer*>(open) && !open->isClosed()) open->close();
    auto* layer = new FullProfileLayer;
    env.layers().push(layer);
    layer->build(std::move(member));
    auto outcome = layer->result<bool>();
    co_await outcome;
}

}  // namespace talemo::members
