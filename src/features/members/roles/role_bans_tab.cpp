#include "features/members/roles/role_bans_tab.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/i18n/i18n_providers.h"
#include "core/net/gateway/gateway_exception.h"
#include "core/net/gateway/gateway_port.h"
#include "core/net/net_providers.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/members/members_metrics.h"
#include "features/members/menu/member_prompts.h"
#include "features/members/profile/profile_parts.h"
#include "features/members/roles/role_settings_parts.h"
#include "features/servers/servers_controller.h"
#include "shared/widgets/app_button.h"
#include "shared/widgets/avatars.h"
#include "shared/widgets/kit/keyed.h"
#include "shared/widgets/kit/screen.h"
#include "shared/widgets/kit/text.h"
#include "shared/widgets/status_toasts.h"

namespace talemo::members {

// What a ban's row shows.
struct BanRowLook {
    QString userId;
    QString username;
    QString displayName;
    QString avatarUrl;
    QString reason;
    QString unbanLabel;
    bool operator==(const BanRowLook&) const = default;
};

BansTab::BansTab(ui::Screen* panel, QString serverId, const i18n::Translator& tr)
    : QWidget(panel), panel_(panel), serverId_(std::move(serverId)) {
    using M = RoleSettingsMetrics;
    setObjectName(QStringLiteral("role-bans"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(M::banSpacing);
    // Loading, failed (with a retry) or empty, in place of the rows.
    bansStatus_ = new QWidget(this);
    auto* status = new QVBoxLayout(bansStatus_);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(M::banSpacing);
    auto muted = ui::TextStyle::of(M::mutedText).ink(ui::Ink::n400);
    bansLoading_ = new ui::TextBox(tr.t("common.loading"), muted, bansStatus_);
    status->addWidget(bansLoading_);
    bansFailed_ = new ui::TextBox(QString(), muted, bansStatus_);
    bansFailed_->setObjectName(QStringLiteral("role-bans-failed"));
    status->addWidget(bansFailed_);
    bansRetry_ = new ui::AppButton(
        tr.t("invite.retry"), [this] { refreshBans(); },
        roleButtonLook(ui::AppButtonKind::outline, ui::AppButtonSize::compact), bansStatus_);
    bansRetry_->setObjectName(QStringLiteral("role-bans-retry"));
    status->addWidget(bansRetry_, 0, Qt::AlignLeft);
    bansEmpty_ = new ui::TextBox(tr.t("role.bansEmpty"), muted, bansStatus_);
    bansEmpty_->setObjectName(QStringLiteral("role-bans-empty"));
    status->addWidget(bansEmpty_);
    col->addWidget(bansStatus_);
    banRows_ = std::make_unique<ui::KeyedRows>(col, 1);
    col->addStretch(1);
}

BansTab::~BansTab() = default;

void BansTab::showing() {
    if ((!bansLoaded_ && !bansRequested_) || bansStale_) {
        bansRequested_ = true;
        bansStale_ = false;
        refreshBans();
    }
}

void BansTab::chosen() {
    if (!bansLoaded_ || bansStale_) {
        bansStale_ = false;
        refreshBans();
    }
}

void BansTab::focusOrder(RoleFocusChain& chain) {
    chain.addRows(layout());
}

void BansTab::subscribe() {
    std::shared_ptr<net::GatewayPort> port;
    try {
        port = panel_->read(net::gatewayPortProvider);
    } catch (const std::exception&) {
    }
    if (!port) return;
    QPointer<BansTab> self(this);
    const QString serverId = serverId_;
    for (const char* event : {"server:member-banned", "server:member-unbanned"}) {
        bansSubs_.push_back(GatewaySubscriptionHolder{
            port->on(QString::fromLatin1(event), [self, serverId](const Json& payload) {
                if (!self || !payload.is_object() || !payload.contains("serverId")) return;
                if (payload["serverId"] != serverId.toStdString()) return;
                // Asked again at once while the bans show, else when they are shown next.
                if (self->current_)
                    self->refreshBans();
                else
                    self->bansStale_ = true;
            })});
    }
}

void BansTab::refreshBans() {
    auto load = [](QPointer<BansTab> self, state::ProviderContainer* graph,
                   QString serverId) -> QCoro::Task<> {
        try {
            auto call = graph->read(servers::serverMembersProvider.notifier()).loadBans(serverId);
            std::vector<contracts::BanPayload> bans = co_await std::move(call);
            if (!self) co_return;
            self->bans_ = std::move(bans);
            self->bansFailure_.reset();
        } catch (...) {
            if (!self) co_return;
            bool link = false;
            try {
                throw;
            } catch (const net::GatewayAckLost&) {
                link = true;
            } catch (const net::GatewayNotConnected&) {
                link = true;
            } catch (...) {
            }
            self->bansFailure_ = link ? i18n::trKey("link.error.notSent") : i18n::trKey("role.bansFailed");
        }
        self->bansLoaded_ = true;
        self->panel_->markDirty();
    };
    state::spawnFor(this)(load(QPointer<BansTab>(this), &panel_->container(), serverId_),
                          QStringLiteral("bans.load"));
}

void BansTab::unban(QString userId) {
    // The row goes at once; a failure puts back only this ban, where it was, and says so.
    std::size_t at = 0;
    std::optional<contracts::BanPayload> removed;
    for (std::size_t i = 0; i < bans_.size(); ++i) {
        if (bans_[i].user.id == userId) {
            at = i;
            removed = bans_[i];
            bans_.erase(bans_.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    panel_->markDirty();
    auto go = [](QPointer<BansTab> self, state::ProviderContainer* graph, QString serverId, QString userId,
                 std::size_t at, std::optional<contracts::BanPayload> removed) -> QCoro::Task<> {
        try {
            auto call = graph->read(servers::serverMembersProvider.notifier()).unbanMember(serverId, userId);
            co_await std::move(call);
        } catch (...) {
            if (!self) co_return;
            if (removed) {
                bool back = false;
                for (const auto& b : self->bans_) back = back || b.user.id == userId;
                if (!back) {
                    const std::size_t place = std::min(at, self->bans_.size());
                    self->bans_.insert(self->bans_.begin() + static_cast<std::ptrdiff_t>(place), *removed);
                }
            }
            const auto error = std::current_exception();
            ui::showStatusToast(self->panel_,
                                memberFailureText(self->panel_->read(i18n::translatorProvider), error));
            self->panel_->markDirty();
        }
    };
    state::spawnFor(this)(go(QPointer<BansTab>(this), &panel_->container(), serverId_, userId, at, removed),
                          QStringLiteral("bans.unban"));
}

void BansTab::refresh(const i18n::Translator& tr) {
    const bool failed = bansLoaded_ && bans_.empty() && bansFailure_;
    const bool empty = bansLoaded_ && bans_.empty() && !bansFailure_;
    bansLoading_->setText(tr.t("common.loading"));
    bansLoading_->setVisible(!bansLoaded_);
    if (failed) bansFailed_->setText(tr.t(*bansFailure_));
    bansFailed_->setVisible(failed);
    bansRetry_->setLabel(tr.t("invite.retry"));
    bansRetry_->setVisible(failed);
    bansEmpty_->setText(tr.t("role.bansEmpty"));
    bansEmpty_->setVisible(empty);
    bansStatus_->setVisible(!bansLoaded_ || bans_.empty());
    banRows_->begin();
    if (bansLoaded_) {
        const QString unban = tr.t("role.unban");
        for (const auto& ban : bans_) {
            BanRowLook row{
                .userId = ban.user.id,
                .username = ban.user.username,
                .displayName = ban.user.displayName,
                .avatarUrl = avatarUrlOf(panel_->container(), ban.user.avatarId),
                .reason = ban.reason && !ban.reason->isEmpty() ? *ban.reason : tr.t("role.banNoReason"),
                .unbanLabel = unban,
            };
            banRows_->put(QStringLiteral("ban-row:") + ban.user.id, row,
                          [this, &row] { return makeBanRow(row); });
        }
    }
    banRows_->end();
}

QWidget* BansTab::makeBanRow(const BanRowLook& ban) {
    using M = RoleSettingsMetrics;
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("ban-row:") + ban.userId);
    row->setMinimumHeight(M::banHeight);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, M::banInset, 0, M::banInset);
    line->setSpacing(M::banAvatarGap);
    // The banned user's picture (or letters) at 32.
    ui::AvatarSpec face;
    face.imageUrl = ban.avatarUrl;
    face.name = ban.displayName.isEmpty() ? ban.username : ban.displayName;
    face.userId = ban.userId;
    face.size = M::banAvatar;
    auto* avatar = new ui::Avatar(face, row);
    avatar->setObjectName(QStringLiteral("ban-avatar:") + ban.userId);
    line->addWidget(avatar, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(M::banTextSpacing);
    texts->addWidget(new ui::TextBox(
        ban.username, ui::TextStyle::of(M::banNameText, M::banNameWeight).lines(1).ink(ui::Ink::text), row));
    texts->addWidget(
        new ui::TextBox(ban.reason, ui::TextStyle::of(M::banReasonText).lines(1).ink(ui::Ink::n400), row));
    line->addLayout(texts, 1);
    const QString userId = ban.userId;
    auto* lift = new ui::AppButton(
        ban.unbanLabel, [this, userId] { unban(userId); },
        roleButtonLook(ui::AppButtonKind::outline, ui::AppButtonSize::small), row);
    lift->setObjectName(QStringLiteral("ban-unban:") + userId);
    line->addWidget(lift, 0, Qt::AlignVCenter);
    return row;
}

}  // namespace talemo::members
