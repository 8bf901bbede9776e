#include "features/members/profile/profile_parts.h"

#include <QMouseEvent>

#include <QDateTime>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include <QPointer>
#include "core/contracts/privacy.gen.h"
#include "core/contracts/user_tag.h"
#include "core/i18n/i18n_providers.h"
#include "core/json/snowflake.h"
#include "core/logging/app_logger.h"
#include "core/net/ops/people_ops.h"
#include "core/net/rest/rest_client.h"
#include "core/permissions/channel_rights.h"
#include "core/permissions/permissions.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/accounts/accounts_providers.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/friends/friends_controller.h"
#include "features/members/members_metrics.h"
#include "features/preferences/local_name.h"
#include "features/preferences/privacy/privacy_controller.h"
#include "features/preferences/settings_controller.h"
#include "features/servers/servers_controller.h"
#include "features/voice/ui_state/voice_ui_state.h"
#include "features/voice/voice_engine.h"
#include "shared/widgets/color_from_id.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/kit/tokens.h"
#include "shared/widgets/kit/wrap_layout.h"
#include "shared/widgets/status_toasts.h"
#include "shared/widgets/surfaces.h"

namespace talemo::members {

std::vector<contracts::RolePayload> shownRoles(const contracts::ServerDetailPayload* server,
                                               const contracts::ServerMemberPayload& person) {
    std::vector<contracts::RolePayload> out;
    for (const auto& role : permissions::rolesSortedDesc(server)) {
        if (std::find(person.roleIds.begin(), person.roleIds.end(), role.id) != person.roleIds.end())
            out.push_back(role);
    }
    return out;
}

QWidget* roleChipRows(const std::vector<contracts::RolePayload>& roles,
                      const std::function<QWidget*(const contracts::RolePayload&, QWidget*)>& chipOf,
                      QWidget* parent) {
    auto* chips = new QWidget(parent);
    auto* flow = new ui::WrapLayout(ProfilePartsMetrics::chipSpacing, chips);
    for (const auto& role : roles) flow->addWidget(chipOf(role, chips));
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
    using M = ProfilePartsMetrics;
    row->setRadius(M::rowRadius);
    row->setFixedHeight(M::rowHeight);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(M::rowInsetX, M::rowInsetY, M::rowInsetX, M::rowInsetY);
    line->setSpacing(M::rowSpacing);
    line->addWidget(new ui::Avatar(look));
    auto* words = new QVBoxLayout;
    words->setSpacing(M::rowTextSpacing);
    words->addWidget(new ui::TextBox(
        title, ui::TextStyle::of(M::rowTitleText, M::rowTitleWeight).lines(1).ink(ui::Ink::text)));
    if (!subtitle.isEmpty())
        words->addWidget(
            new ui::TextBox(subtitle, ui::TextStyle::of(M::rowSubtitleText).lines(1).ink(ui::Ink::n400)));
    line->addLayout(words, 1);
    row->contentLayout()->addLayout(line);
    row->setOnTap(std::move(tap));
    return row;
}

PersonScreen::PersonScreen(contracts::ServerMemberPayload member, QWidget* parent)
    : Screen(parent), member_(std::move(member)) {
    // The open server as the viewer's rights read it (its channels, roles and the viewer's own record) and
    // the person's own record: another member's presence or nickname leaves the profile as it is.
    watch(servers::selfRightsDetailProvider);
    watch(state::select(
        servers::activeServerDetailProvider, [id = member_.id](const servers::DetailPtr& detail) {
            const contracts::ServerMemberPayload* record = permissions::memberById(detail.get(), id);
            return record ? std::optional(*record) : std::nullopt;
        }));
    preferences::localNameOf(*this, member_.id, {});  // the person's own nickname entry
    watch(accounts::selfUserIdProvider);
    watch(state::select(friends::friendsControllerProvider,
                        [](const friends::FriendsState& s) { return std::make_pair(s.friends, s.pending); }));
    // The person's seat in voice (the status line and the join pill follow it), not every speaking change;
    // the channel's name comes from the voice directory, read when the seat changes.
    const QString id = member_.id;
    watch(state::select(voice::voiceEngineProvider, [id](const voice::VoicePresenceView& view) {
        std::optional<std::pair<QString, bool>> seat;
        for (const auto& [channelId, people] : voice::friendsPresenceOf(*view, std::nullopt).byChannel) {
            for (const auto& p : people)
                if (p.userId == id) seat = std::make_pair(channelId, p.hidden);
        }
        return seat;
    }));
}

PersonScreen::Person PersonScreen::person() const {
    Person out;
    out.detail = read(servers::activeServerDetailProvider);
    out.member = member_;
    if (const auto* loaded = permissions::memberById(out.detail.get(), member_.id)) out.member = *loaded;
    const std::optional<QString> viewer = read(accounts::selfUserIdProvider);
    out.self = viewer && *viewer == out.member.id;
    out.shown = permissions::memberLabel(out.member);
    const preferences::NicknameMap nicknames = read(preferences::settingsControllerProvider).localNicknames;
    if (const QString* local = nicknames.find(out.member.id); local && !local->isEmpty()) out.shown = *local;
    return out;
}

void PersonScreen::loadMutualLists(const QString& logPrefix) {
    const std::optional<QString> viewer = read(accounts::selfUserIdProvider);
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
    state::spawnFor(this)(servers(people, member_.id, self, logPrefix),
                          logPrefix + QStringLiteral("mutualServers"));
    state::spawnFor(this)(friendsOf(people, member_.id, self, logPrefix),
                          logPrefix + QStringLiteral("mutualFriends"));
}

RolePill::RolePill(const contracts::RolePayload& role, Look look, QWidget* parent)
    : QWidget(parent), color_(role.color), look_(std::move(look)) {
    setObjectName(look_.keyPrefix + role.id);
    setFixedHeight(look_.height);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(look_.side + ProfilePartsMetrics::pillDotRoom + ProfilePartsMetrics::pillDotGap,
                            0, look_.side, 0);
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
    p.drawEllipse(QPointF(look_.side + ProfilePartsMetrics::pillDot, height() / 2.0),
                  ProfilePartsMetrics::pillDot, ProfilePartsMetrics::pillDot);
}

namespace {

// The chip's 8-pixel dot: the online or idle colour, or an empty 1.5-pixel ring in the muted colour.
class ChipDot : public QWidget {
public:
    ChipDot(int kind, QWidget* parent) : QWidget(parent), kind_(kind) {
        setFixedSize(ProfilePartsMetrics::statusDot, ProfilePartsMetrics::statusDot);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const ui::Tokens& t = ui::tokensOf(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (kind_ == 0) {
            using M = ProfilePartsMetrics;
            const double half = M::statusRing / 2;
            p.setPen(QPen(t.step(500), M::statusRing));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QRectF(half, half, M::statusDot - M::statusRing, M::statusDot - M::statusRing));
            return;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(kind_ == 1 ? t.online : t.idleDot);
        p.drawEllipse(QRectF(0, 0, ProfilePartsMetrics::statusDot, ProfilePartsMetrics::statusDot));
    }

private:
    int kind_;
};

}  // namespace

SelfStatusChips::SelfStatusChips(QWidget* parent) : ui::Screen(parent) {
    setObjectName(QStringLiteral("self-status"));
    watch(state::select(accounts::authControllerProvider,
                        [](const accounts::AuthState& s) { return s.user ? s.user->status : std::nullopt; }));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(ProfilePartsMetrics::statusSpacing);
    // The invisibility flag lives in the privacy settings, as the privacy controller holds them.
    watch(state::select(preferences::privacyControllerProvider,
                        [](const preferences::PrivacyState& s) { return s.invisible(); }));
    refresh();
}

void SelfStatusChips::refresh() {
    auto* row = static_cast<QHBoxLayout*>(layout());
    while (QLayoutItem* item = row->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
    const i18n::Translator tr = read(i18n::translatorProvider);
    const auto user = read(accounts::authControllerProvider).user;
    const bool invisible = read(preferences::privacyControllerProvider).invisible();
    const QString chosen = invisible                                        ? QStringLiteral("invisible")
                           : user && user->status == QStringLiteral("idle") ? QStringLiteral("idle")
                                                                            : QStringLiteral("online");
    struct Chip {
        const char* word;
        const char* label;
        int dot;  // 0 none, 1 online, 2 idle
    };
    for (const Chip& c : {Chip{"online", "status.online", 1}, Chip{"idle", "status.idle", 2},
                          Chip{"invisible", "status.invisible", 0}}) {
        const QString word = QString::fromLatin1(c.word);
        const bool selected = word == chosen;
        auto* chip = new ui::ChromeButton(this);
        chip->setObjectName(QStringLiteral("self-status:") + word);
        chip->setFixedHeight(ProfilePartsMetrics::statusHeight);
        chip->setRadius(ProfilePartsMetrics::statusRadius);
        chip->setActive(selected);
        chip->setBorderColorOf(
            [selected](const ui::Tokens& t) { return selected ? ui::tint(t.accent, 0.4) : t.step(700); });
        chip->setBackgroundOf([selected](const ui::Tokens& t) {
            return selected ? std::optional<QColor>(ui::tint(t.accent, 0.14)) : std::nullopt;
        });
        auto* line = new QHBoxLayout;
        line->setContentsMargins(ProfilePartsMetrics::statusInset, 0, ProfilePartsMetrics::statusInset, 0);
        line->setSpacing(ProfilePartsMetrics::statusDotGap);
        auto* dot = new ChipDot(c.dot, chip);
        line->addWidget(dot, 0, Qt::AlignVCenter);
        line->addWidget(
            new ui::TextBox(tr.t(i18n::trKey(c.label)), ui::TextStyle::of(ProfilePartsMetrics::statusText)
                                                            .lines(1)
                                                            .ink(selected ? ui::Ink::accent : ui::Ink::text)),
            0, Qt::AlignVCenter);
        chip->contentLayout()->addLayout(line);
        if (word == u"invisible") chip->setTooltip(tr.t("status.invisibleHint"));
        QPointer<SelfStatusChips> self(this);
        chip->setOnTap([self, word] {
            if (self) self->pick(word);
        });
        row->addWidget(chip);
    }
    row->addStretch(1);
}

void SelfStatusChips::pick(const QString& word) {
    if (busy_) return;
    busy_ = true;
    auto run = [](QPointer<SelfStatusChips> self, state::ProviderContainer* graph,
                  QString word) -> QCoro::Task<> {
        auto& privacy = graph->read(preferences::privacyControllerProvider.notifier());
        auto& auth = graph->read(accounts::authControllerProvider.notifier());
        // The status is the account's: the change ends with its container.
        const state::Owner owner(graph->ownerToken());
        const i18n::Translator tr = graph->read(i18n::translatorProvider);
        try {
            if (word == u"invisible") {
                auto call = state::owned(owner, privacy.setInvisible(true));
                co_await call;
            } else {
                if (graph->read(preferences::privacyControllerProvider).invisible()) {
                    auto call = state::owned(owner, privacy.setInvisible(false));
                    co_await call;
                }
                auto status = state::owned(owner, auth.setManualStatus(word));
                co_await status;
            }
        } catch (const std::exception& e) {
            logging::AppLogger::root().warning(QStringLiteral("selfStatus.error: ") +
                                               QString::fromUtf8(e.what()));
            // Told, not silent: the user would otherwise stay visible with the old status unknowingly.
            if (self) ui::showStatusToast(self, tr.t("status.changeFailed"));
        }
        if (!self) co_return;
        self->busy_ = false;
        self->refresh();
    };
    state::spawnFor(this)(run(QPointer<SelfStatusChips>(this), &container(), word),
                          QStringLiteral("selfStatus.pick"));
}

void addMutualServerRows(QVBoxLayout* column, state::ProviderContainer& graph, const i18n::Translator& tr,
                         const std::vector<contracts::MutualServerPayload>& servers, qreal iconRadius,
                         const std::function<void(const QString& serverId)>& pick) {
    for (const auto& server : servers) {
        ui::AvatarSpec look;
        look.imageUrl = avatarUrlOf(graph, server.iconId);
        look.name = server.name;
        look.userId = server.id;
        look.size = ProfilePartsMetrics::rowPicture;
        look.radius = iconRadius;
        const QString id = server.id;
        column->addWidget(
            personRow(QStringLiteral("person-server:") + id, look, server.name,
                      tr.plural("mobile.servers.membersCount", static_cast<int>(server.memberCount)),
                      [pick, id] { pick(id); }));
    }
}

void addMutualFriendRows(QVBoxLayout* column, state::ProviderContainer& graph,
                         const std::vector<contracts::UserPayload>& friends,
                         const std::function<void(const contracts::ServerMemberPayload&)>& pick) {
    const preferences::SettingsState prefs = graph.read(preferences::settingsControllerProvider);
    for (const auto& user : friends) {
        // The name the user gave the friend, else the friend's user name.
        const QString* local = prefs.localNicknames.find(QString(user.id));
        const QString name = local && !local->isEmpty() ? *local : QString(user.username);
        ui::AvatarSpec look;
        look.imageUrl = avatarUrlOf(graph, user.avatarId);
        look.name = ui::Avatar::letterName(user.displayName, user.username);
        look.userId = user.id;
        look.size = ProfilePartsMetrics::rowPicture;
        look.status = user.status.value_or(QString());
        const contracts::ServerMemberPayload next = contracts::ServerMemberPayload::ofUser(user);
        column->addWidget(personRow(QStringLiteral("person-friend:") + user.id, look, name,
                                    contracts::userTag(user.username, user.discriminator),
                                    [pick, next] { pick(next); }));
    }
}

namespace {

// Turns presses on the avatar into the opener's call: a press and release inside it.
class AvatarTap final : public QObject {
public:
    AvatarTap(QWidget* avatar, std::function<void()> tap) : QObject(avatar), tap_(std::move(tap)) {
        avatar->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* widget = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            pressed_ = true;
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            const bool inside =
                widget->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint());
            if (pressed_ && inside && tap_) {
                auto tap = tap_;
                tap();
            }
            pressed_ = false;
            return true;
        }
        return false;
    }

private:
    std::function<void()> tap_;
    bool pressed_ = false;
};

}  // namespace

state::Plug<void(QWidget* from, const QString& userId, const QString& username, const QString& discriminator,
                 const QString& shownName, const std::optional<QString>& avatarId, const QString& url)>
    avatarFullSizeOpener;

void makeAvatarTappable(QWidget* avatar, const QString& url, QString userId, QString username,
                        QString discriminator, QString shownName, std::optional<QString> avatarId) {
    if (!avatar || url.isEmpty() || !avatarFullSizeOpener) return;
    avatar->setCursor(Qt::PointingHandCursor);
    avatar->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    QPointer<QWidget> from(avatar);
    new AvatarTap(avatar, [from, url, userId, username, discriminator, shownName, avatarId] {
        if (from && avatarFullSizeOpener)
            avatarFullSizeOpener(from, userId, username, discriminator, shownName, avatarId, url);
    });
}

}  // namespace talemo::members
