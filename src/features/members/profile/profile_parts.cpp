#include "features/members/profile/profile_parts.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include <QPointer>
#include "core/json/snowflake.h"
#include "core/logging/app_logger.h"
#include "core/net/ops/people_ops.h"
#include "core/net/rest/rest_client.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/auth/auth_controller.h"
#include "features/friends/friends_controller.h"
#include "features/members/permissions/channel_rights.h"
#include "features/members/permissions/permissions.h"
#include "features/servers/servers_controller.h"
#include "features/settings/settings_controller.h"
#include "shared/widgets/color_from_id.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/surfaces.h"

namespace talemo::members {

std::vector<contracts::RolePayload> shownRoles(const contracts::ServerDetailPayload* server,
                                               const contracts::ServerMemberPayload& person) {
    std::vector<contracts::RolePayload> out;
    for (const auto& role : rolesSortedDesc(server)) {
        if (std::find(person.roleIds.begin(), person.roleIds.end(), role.id) != person.roleIds.end())
            out.push_back(role);
    }
    return out;
}

QWidget* roleChipRows(const std::vector<contracts::RolePayload>& roles, int width,
                      const std::function<QWidget*(const contracts::RolePayload&, QWidget*)>& chipOf,
                      QWidget* parent) {
    auto* chips = new QWidget(parent);
    auto* flow = new QVBoxLayout(chips);
    flow->setContentsMargins(0, 0, 0, 0);
    flow->setSpacing(6);
    QHBoxLayout* current = nullptr;
    int used = 0;
    for (const auto& role : roles) {
        QWidget* chip = chipOf(role, chips);
        const int w = chip->sizeHint().width();
        if (!current || used + w > width) {
            current = new QHBoxLayout;
            current->setSpacing(6);
            current->addStretch(1);
            flow->addLayout(current);
            used = 0;
        }
        current->insertWidget(current->count() - 1, chip);
        used += w + 6;
    }
    return chips;
}

QString avatarUrlOf(state::ProviderContainer& graph, const std::optional<QString>& avatarId) {
    try {
        if (auto rest = graph.read(accounts::sharedRestClientProvider))
            return rest->mediaObjectUrl(avatarId).value_or(QString());
    } catch (const std::exception&) {
    }
    return {};
}

std::optional<QString> memberSinceText(const QString& id, const QString& language) {
    const auto since = json::snowflakeTime(id);
    if (!since) return std::nullopt;
    const QDateTime local =
        QDateTime::fromMSecsSinceEpoch(since->millisecondsSinceEpoch(), Qt::UTC).toLocalTime();
    return QLocale(language).toString(local.date(), QLocale::LongFormat);
}

// One row of a mutual list: a picture, a name and an optional second line.
ui::ChromeButton* personRow(const QString& key, const ui::AvatarSpec& look, const QString& title,
                            const QString& subtitle, std::function<void()> tap) {
    auto* row = new ui::ChromeButton;
    row->setObjectName(key);
    row->setRadius(8);
    row->setFixedHeight(48);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(8, 4, 8, 4);
    line->setSpacing(12);
    line->addWidget(new ui::Avatar(look));
    auto* words = new QVBoxLayout;
    words->setSpacing(1);
    words->addWidget(new ui::TextBox(title, ui::TextStyle::of(14, 500).lines(1).ink(ui::Ink::text)));
    if (!subtitle.isEmpty())
        words->addWidget(new ui::TextBox(subtitle, ui::TextStyle::of(12.5).lines(1).ink(ui::Ink::n400)));
    line->addLayout(words, 1);
    row->contentLayout()->addLayout(line);
    row->setOnTap(std::move(tap));
    return row;
}

PersonScreen::PersonScreen(contracts::ServerMemberPayload member, QWidget* parent)
    : Screen(parent), member_(std::move(member)) {
    watch(state::select(servers::serversControllerProvider,
                        [](const servers::ServersState& s) { return s.activeDetail; }));
    watch(state::select(settings::settingsControllerProvider,
                        [](const settings::SettingsState& s) { return s.localNicknames; }));
    watch(auth::selfUserIdProvider);
    watch(state::select(friends::friendsControllerProvider,
                        [](const friends::FriendsState& s) { return std::make_pair(s.friends, s.pending); }));
}

PersonScreen::Person PersonScreen::person() const {
    Person out;
    out.detail = read(servers::serversControllerProvider).activeDetail;
    out.member = member_;
    if (const auto* loaded = memberById(out.detail.get(), member_.id)) out.member = *loaded;
    const std::optional<QString> viewer = read(auth::selfUserIdProvider);
    out.self = viewer && *viewer == out.member.id;
    out.shown = memberLabel(out.member);
    const settings::NicknameMap nicknames = read(settings::settingsControllerProvider).localNicknames;
    if (const QString* local = nicknames.find(out.member.id); local && !local->isEmpty()) out.shown = *local;
    return out;
}

void PersonScreen::loadMutualLists(const QString& logPrefix) {
    const std::optional<QString> viewer = read(auth::selfUserIdProvider);
    if (viewer && *viewer == member_.id) return;  // one's own profile has no mutual lists
    const net::PeopleOps people = read(net::peopleOpsProvider);
    QPointer<PersonScreen> self(this);
    auto servers = [](net::PeopleOps people, QString id, QPointer<PersonScreen> self,
                      QString log) -> QCoro::Task<> {
        try {
            auto call = people.mutualServers(id);
            auto list = co_await std::move(call);
            if (!self) co_return;
            self->lists_->servers = std::move(list);
            self->refresh();
        } catch (const std::exception& e) {
            logging::AppLogger::root().info(log + QStringLiteral("mutualServers.miss: ") +
                                            QString::fromUtf8(e.what()));
        }
    };
    auto friendsOf = [](net::PeopleOps people, QString id, QPointer<PersonScreen> self,
                        QString log) -> QCoro::Task<> {
        try {
            auto call = people.mutualFriends(id);
            auto list = co_await std::move(call);
            if (!self) co_return;
            self->lists_->friends = std::move(list);
            self->refresh();
        } catch (const std::exception& e) {
            logging::AppLogger::root().info(log + QStringLiteral("mutualFriends.miss: ") +
                                            QString::fromUtf8(e.what()));
        }
    };
    state::spawn(servers(people, member_.id, self, logPrefix), logPrefix + QStringLiteral("mutualServers"));
    state::spawn(friendsOf(people, member_.id, self, logPrefix), logPrefix + QStringLiteral("mutualFriends"));
}

RolePill::RolePill(const contracts::RolePayload& role, Look look, QWidget* parent)
    : QWidget(parent), color_(role.color), look_(std::move(look)) {
    setObjectName(look_.keyPrefix + role.id);
    setFixedHeight(look_.height);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(look_.side + 8 + 6, 0, look_.side, 0);
    row->addWidget(
        new ui::TextBox(role.name, ui::TextStyle::of(look_.fontSize).lines(1).ink(ui::Ink::n200), this), 0,
        Qt::AlignVCenter);
}

void RolePill::paintEvent(QPaintEvent*) {
    const ui::Tokens& t = ui::tokensOf(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    ui::paintRoundedBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), height() / 2.0, std::nullopt,
                        t.step(700));
    const std::optional<QColor> dot = color_ ? ui::hexColor(*color_) : std::nullopt;
    p.setPen(Qt::NoPen);
    p.setBrush(dot.value_or(t.step(500)));
    p.drawEllipse(QPointF(look_.side + 4, height() / 2.0), 4, 4);
}

contracts::ServerMemberPayload memberOfFriend(const contracts::UserPayload& user) {
    contracts::ServerMemberPayload next;
    next.id = user.id;
    next.username = user.username;
    next.discriminator = user.discriminator;
    next.displayName = user.displayName;
    next.avatarId = user.avatarId;
    next.status = user.status;
    next.lastSeenAt = user.lastSeenAt;
    next.nickname = std::nullopt;
    next.roleIds = {};
    next.guest = false;
    return next;
}

}  // namespace talemo::members
