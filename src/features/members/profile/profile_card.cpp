#include "features/members/profile/profile_card.h"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>
#include <numbers>

#include "core/contracts/user_tag.h"
#include "core/i18n/i18n_providers.h"
#include "core/net/rest/rest_client.h"
#include "core/permissions/permissions.h"
#include "core/platform/window_state.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "core/theme/color.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/accounts/screens/profile_about_view.h"
#include "features/accounts/screens/profile_links_view.h"
#include "features/accounts/views/account_switcher.h"
#include "features/friends/friends_controller.h"
#include "features/members/members_metrics.h"
#include "features/members/menu/member_menu.h"
#include "features/members/panel/member_groups.h"
#include "features/members/profile/full_profile.h"
#include "features/members/profile/person_sheet.h"
#include "features/members/profile/profile_banner.h"
#include "features/members/profile/profile_deeds.h"
#include "features/members/profile/profile_parts.h"
#include "features/members/profile/profile_voice.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/servers_controller.h"
#include "features/view/view_controller.h"
#include "shared/widgets/app_button.h"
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
#include "shared/widgets/placement.h"
#include "shared/widgets/popover_card.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"

namespace talemo::members {

namespace {

constexpr int kCardWidth = ProfileCardMetrics::width;

// The banner with the identity row over its lower 28 pixels.
class TopBlock : public QWidget {
public:
    explicit TopBlock(QWidget* parent) : QWidget(parent) { setFixedHeight(ProfileCardMetrics::topHeight); }
    void set(QWidget* banner, QWidget* identity) {
        banner_ = banner;
        identity_ = identity;
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        using M = ProfileCardMetrics;
        if (banner_) banner_->setGeometry(0, 0, width(), M::banner);
        if (identity_)
            identity_->setGeometry(0, M::banner - M::overlap - M::identityLift, width(), M::identity);
    }

private:
    QWidget* banner_ = nullptr;
    QWidget* identity_ = nullptr;
};

// A role of the person: a dot in the role's colour and its name.
class RoleChip : public QWidget {
public:
    RoleChip(const contracts::RolePayload& role, QWidget* parent) : QWidget(parent), color_(role.color) {
        setObjectName(QStringLiteral("profile-role:") + role.id);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(ProfileCardMetrics::chipLeft, ProfileCardMetrics::chipInsetY,
                                ProfileCardMetrics::chipRight, ProfileCardMetrics::chipInsetY);
        auto* name =
            new ui::TextBox(role.name,
                            ui::TextStyle::of(ProfileCardMetrics::chipText, ProfileCardMetrics::chipWeight)
                                .lines(1)
                                .ink(ui::Ink::n200),
                            this);
        row->addWidget(name);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ui::paintRoundedBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ProfileCardMetrics::chipRadius,
                            t.sunken, t.step(800));
        const std::optional<QColor> dot = color_ ? ui::hexColor(*color_) : std::nullopt;
        p.setPen(Qt::NoPen);
        p.setBrush(dot.value_or(t.step(500)));
        p.drawEllipse(QPointF(ProfileCardMetrics::chipDotCentre, height() / 2.0), ProfileCardMetrics::chipDot,
                      ProfileCardMetrics::chipDot);
    }

private:
    std::optional<QString> color_;
};

QWidget* sectionLabel(const QString& text, QWidget* parent) {
    auto* label =
        new ui::TextBox(text,
                        ui::TextStyle::of(ProfileCardMetrics::labelText, ProfileCardMetrics::labelWeight)
                            .caps()
                            .spacing(ProfileCardMetrics::labelLetterSpacing)
                            .lines(1)
                            .ink(ui::Ink::n500),
                        parent);
    label->setObjectName(QStringLiteral("profile-section-label"));
    return label;
}

// "Open full profile": 30 high, rounded 8, its label centred in the muted colour, the text colour while
// hovered or pressed.
class OpenFullProfileButton : public ui::ChromeButton {
public:
    OpenFullProfileButton(const QString& label, QWidget* parent) : ui::ChromeButton(parent) {
        setObjectName(QStringLiteral("profile-open-full"));
        setFixedHeight(ProfileCardMetrics::fullProfileHeight);
        setRadius(ProfileCardMetrics::fullProfileRadius);
        setBorderColorOf([](const ui::Tokens& t) { return t.step(800); });
        const ui::TextStyle look =
            ui::TextStyle::of(ProfileCardMetrics::fullProfileText, ProfileCardMetrics::fullProfileWeight)
                .lines(1)
                .aligned(Qt::AlignHCenter);
        label_ = new ui::TextBox(label, look.ink(ui::Ink::n400), this);
        contentLayout()->addWidget(label_, 1, Qt::AlignCenter);
        setOnState([this, look](const ui::ChromeState& state) {
            label_->setStyle(look.ink(state.hovered || state.pressed ? ui::Ink::text : ui::Ink::n400));
        });
    }

private:
    ui::TextBox* label_;
};

// The card's content, following the servers state and the local nicknames.
class ProfileCardBody : public PersonScreen {
public:
    ProfileCardBody(contracts::ServerMemberPayload member, std::function<void()> close, QWidget* parent)
        : PersonScreen(std::move(member), parent), close_(std::move(close)) {
        setObjectName(QStringLiteral("profile-card"));
        column_ = new QVBoxLayout(this);
        column_->setContentsMargins(0, 0, 0, ProfileCardMetrics::bottom);
        column_->setSpacing(0);
        refresh();
    }

protected:
    void refresh() override {
        // Rebuilt whole: the card is small and changes seldom.
        while (QLayoutItem* item = column_->takeAt(0)) {
            if (item->widget()) item->widget()->deleteLater();
            delete item;
        }
        const i18n::Translator tr = read(i18n::translatorProvider);
        const Person who = person();
        const servers::DetailPtr& detail = who.detail;
        const contracts::ServerMemberPayload& member = who.member;
        const bool self = who.self;
        const QString& shown = who.shown;
        const QString status = member.status.value_or(QStringLiteral("offline"));
        const std::optional<contracts::RolePayload> colorRole =
            permissions::topColorRole(detail.get(), &member);

        // Identity: the avatar overlaps the banner's lower 28 pixels.
        auto* top = new TopBlock(this);
        auto* banner = new ProfileBanner(ProfileCardMetrics::banner, top);
        banner->setObjectName(QStringLiteral("profile-banner"));
        banner->setLook(colorRole ? colorRole->color : std::nullopt, self, member.id);
        auto* identity = new QWidget(top);
        top->set(banner, identity);
        auto* row = new QHBoxLayout(identity);
        row->setContentsMargins(ProfileCardMetrics::side, 0, ProfileCardMetrics::side, 0);
        row->setSpacing(ProfileCardMetrics::identitySpacing);
        QString avatarUrl;
        try {
            if (auto rest = read(accounts::sharedRestClientProvider))
                avatarUrl = rest->mediaObjectUrl(member.avatarId).value_or(QString());
        } catch (const std::exception&) {
        }
        ui::AvatarSpec look;
        look.imageUrl = avatarUrl;
        look.name = ui::Avatar::letterName(shown, member.username);
        look.userId = member.id;
        look.size = ProfileCardMetrics::avatar;
        look.status = status;
        look.dotSize = ProfileCardMetrics::avatarDot;
        look.dotBorderColor = ui::tokensOf(this).surface;
        look.dotBorderWidth = ProfileCardMetrics::avatarDotBorder;
        auto* avatar = new ui::Avatar(look, identity);
        avatar->setObjectName(QStringLiteral("profile-avatar"));
        makeAvatarTappable(avatar, avatarUrl, member.id, member.username, member.discriminator, shown,
                           member.avatarId);
        row->addWidget(avatar, 0, Qt::AlignBottom);
        auto* names = new QVBoxLayout;
        names->setSpacing(ProfileCardMetrics::namesSpacing);
        names->addStretch(1);
        auto* name =
            new ui::TextBox(shown,
                            ui::TextStyle::of(ProfileCardMetrics::nameText, ProfileCardMetrics::nameWeight)
                                .lines(1)
                                .ink(ui::Ink::text),
                            identity);
        name->setObjectName(QStringLiteral("profile-name"));
        names->addWidget(name);
        auto* tag =
            new ui::CopyableTag(contracts::userTag(member.username, member.discriminator), std::nullopt,
                                ui::TextStyle::of(ProfileCardMetrics::tagText).lines(1).ink(ui::Ink::n400),
                                false, false, identity);
        tag->setObjectName(QStringLiteral("profile-tag"));
        names->addWidget(tag, 0, Qt::AlignLeft);
        row->addLayout(names, 1);
        column_->addWidget(top);

        auto* body = new QWidget(this);
        auto* inner = new QVBoxLayout(body);
        inner->setContentsMargins(ProfileCardMetrics::side, 0, ProfileCardMetrics::side, 0);
        inner->setSpacing(0);
        // The status: one's own chips, or the person's line with a pill that joins their voice channel.
        const std::optional<QString> viewer = read(accounts::selfUserIdProvider);
        const QString statusWordNow = self && status == u"invisible" ? QStringLiteral("offline") : status;
        const std::optional<friends::PeerStatus> line =
            self ? std::nullopt
                 : memberStatusLine(container(), member.lastSeenAt, viewer, detail.get(), member.status, tr,
                                    member.id, {.quietWords = true});
        if (self || line) {
            inner->addSpacing(ProfileCardMetrics::sectionGap);
            inner->addWidget(sectionLabel(tr.t("profile.status"), body));
            inner->addSpacing(ProfileCardMetrics::labelGap);
        }
        if (self) {
            inner->addWidget(new SelfStatusChips(body));
        } else if (line) {
            inner->addWidget(profileStatusWithJoin(
                container(), *line, member.id, statusWordNow, ProfileCardMetrics::statusText, 1, false,
                QStringLiteral("profile-status-line"), QStringLiteral("profile-join-voice"), close_, body));
        }

        // One's own card on the desktop: the signed-in accounts, to switch or add one.
        if (self && !platform::isMobileShell(this)) {
            inner->addSpacing(ProfileCardMetrics::sectionGap);
            inner->addWidget(sectionLabel(tr.t("accounts.title"), body));
            inner->addSpacing(ProfileCardMetrics::labelGap);
            inner->addWidget(new accounts::DesktopAccountsSection(close_, body));
        }
        // The person's about text and links, each a titled section 12 below the one before.
        auto spaced = [](const QString& title, QWidget* child) {
            auto* section = new QWidget;
            auto* column = new QVBoxLayout(section);
            column->setContentsMargins(0, ProfileCardMetrics::sectionGap, 0, 0);
            column->setSpacing(ProfileCardMetrics::labelGap);
            column->addWidget(sectionLabel(title, section));
            column->addWidget(child);
            return section;
        };
        inner->addWidget(new accounts::ProfileAbout(member.id, spaced, body));
        inner->addWidget(new accounts::ProfileLinks(
            member.id, [spaced](const QString& label, QWidget* group, int) { return spaced(label, group); },
            accounts::ProfileLinksLook::icons, body));

        const std::vector<contracts::RolePayload> roles = shownRoles(detail.get(), member);
        if (!roles.empty()) {
            inner->addSpacing(ProfileCardMetrics::sectionGap);
            inner->addWidget(sectionLabel(tr.t("profile.roles"), body));
            inner->addSpacing(ProfileCardMetrics::labelGap);
            QWidget* chips = roleChipRows(
                roles, [](const contracts::RolePayload& role, QWidget* in) { return new RoleChip(role, in); },
                body);
            chips->setObjectName(QStringLiteral("profile-roles"));
            inner->addWidget(chips);
        }

        // How the member came in, for those who manage the server.
        if (detail && permissions::memberById(detail.get(), member.id) &&
            permissions::can(detail.get(), viewer, QStringLiteral("manage_server"))) {
            inner->addSpacing(ProfileCardMetrics::sectionGap);
            inner->addWidget(new MemberJoinMethodBlock(detail->id, member.id, body));
        }
        if (!self) {
            inner->addSpacing(ProfileCardMetrics::sectionGap);
            inner->addWidget(new ProfileActionRow(member, shown, close_, body));
        }
        // The full profile of the person, in place of the card.
        inner->addSpacing(ProfileCardMetrics::fullProfileGap);
        auto* full = new OpenFullProfileButton(tr.t("profile.openFull"), body);
        QPointer<ProfileCardBody> me(this);
        const contracts::ServerMemberPayload carried = member;
        full->setOnTap([me, carried] {
            if (!me) return;
            QPointer<QWidget> host(me->window());
            if (me->close_) me->close_();
            if (host)
                state::spawnFor(host.data())(showFullProfile(host, carried), QStringLiteral("profile.full"));
        });
        inner->addWidget(full);
        column_->addWidget(body);
    }

private:
    std::function<void()> close_;
    QVBoxLayout* column_ = nullptr;
};

class ProfileCardLayer : public ui::PopoverCard {
public:
    ProfileCardLayer(std::optional<QRectF> anchor, QPointF position, bool preferLeft)
        : ui::PopoverCard(QStringLiteral("profile-card-route")),
          anchor_(anchor),
          position_(position),
          preferLeft_(preferLeft) {
        setCardLook(ProfileCardMetrics::radius, CardFill::surface);
    }
    void build(contracts::ServerMemberPayload member) {
        QPointer<ui::Layer> self = this;
        // The card scrolls inside its box when it is taller than the window leaves room for.
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName(QStringLiteral("profile-card-scroll"));
        ui::makePlainScroll(scroll);
        ui::styleThinScrollBar(scroll->verticalScrollBar(), ui::tokensOf(this).step(700));
        body_ = new ProfileCardBody(
            std::move(member),
            [self] {
                if (self) self->close();
            },
            scroll->viewport());
        followLayoutOf(body_);
        scroll->setWidget(body_);
        body_->setAutoFillBackground(false);
        setCard(scroll);
    }

protected:
    QRect placeCard(QWidget&) override {
        using M = ProfileCardMetrics;
        const int w = std::min(kCardWidth, std::max(0, width() - 2 * M::edge));
        QLayout* inside = body_->layout();
        inside->activate();
        const int wanted =
            inside->hasHeightForWidth() ? inside->heightForWidth(w) : inside->sizeHint().height();
        const int h = std::min(wanted, std::max(0, height() - 2 * M::edge));
        const qreal minTop = ui::cardMinTop(this);
        qreal x = 0;
        qreal y = 0;
        if (anchor_) {
            // Beside the anchor, 8 apart, on the preferred side when there is room there.
            const QRectF a = ui::overlayRect(this, *anchor_);
            const qreal left = a.left() - M::anchorGap - w;
            const qreal right = a.right() + M::anchorGap;
            if (preferLeft_)
                x = left >= M::edge ? left : right;
            else
                x = right + w <= width() - M::edge || left < M::edge ? right : left;
            y = a.top();
        } else {
            const QPointF at = ui::overlayAnchor(this, position_);
            x = at.x() - M::pointGap - w;
            if (x < M::edge) x = at.x() + M::pointGap;
            y = at.y();
            if (y + h > height() - M::edge) y -= h;
        }
        const double edge = M::edge;
        x = std::clamp(x, edge, std::max(edge, width() - edge - w));
        y = std::clamp(y, std::max(edge, minTop), std::max(edge, height() - edge - h));
        body_->setFixedSize(w, wanted);
        return QRect(QPoint(qRound(x), qRound(y)), QSize(w, h));
    }

private:
    std::optional<QRectF> anchor_;
    QPointF position_;
    bool preferLeft_ = true;
    ProfileCardBody* body_ = nullptr;  // inside the card's scroll area
};

}  // namespace

ui::Layer* openProfileCard(QWidget* context, std::optional<QRectF> anchor, QPointF position,
                           contracts::ServerMemberPayload member, bool preferLeft) {
    ui::Env& env = ui::envOf(context);
    // A zero rectangle is no anchor.
    if (anchor && *anchor == QRectF()) anchor.reset();
    auto* layer = new ProfileCardLayer(anchor, position, preferLeft);
    env.layers().push(layer);
    layer->build(std::move(member));
    return layer;
}

QCoro::Task<> showProfileCard(QWidget* context, std::optional<QRectF> anchor, QPointF position,
                              contracts::ServerMemberPayload member, bool preferLeft) {
    if (context && platform::isMobileShell(context)) {
        // The phone shell shows the person sheet in its place.
        auto sheet = showPersonSheet(context, std::move(member));
        co_await std::move(sheet);
        co_return;
    }
    // The person's profile is asked for first (for a moment at most), so that the card opens with its
    // about text and links instead of growing when they arrive.
    QPointer<QWidget> from(context);
    auto prefetch = accounts::prefetchProfile(context, member.id);
    co_await std::move(prefetch);
    if (!from) co_return;
    ui::Layer* layer = openProfileCard(from, anchor, position, std::move(member), preferLeft);
    auto outcome = layer->result<bool>();
    co_await outcome;
}

}  // namespace talemo::members
