#include "features/conversations/mutes/mutes_controller.h"

#include <algorithm>
#include <exception>
#include <nlohmann/json.hpp>

#include "core/contracts/bootstrap.gen.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/net/gateway/gateway_port.h"
#include "core/net/net_providers.h"
#include "core/net/ops/reaction_ops.h"
#include "core/state/clock.h"
#include "core/state/clock_provider.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/bootstrap/bootstrap_load.h"

namespace talemo::conversations {

using contracts::MutePayload;
using contracts::MuteSourceType;

const state::NotifierProvider<MutesController> mutesControllerProvider("mutesControllerProvider");

namespace {

// 250 ms after a mute ends, the expiry timer drops it.
constexpr std::chrono::milliseconds expirySlack{250};

// The end of a mute; none when it has none or it does not read as a time.
std::optional<QDateTime> endOf(const MutePayload& mute) {
    if (!mute.mutedUntil || mute.mutedUntil->isEmpty()) return std::nullopt;
    QDateTime end = QDateTime::fromString(*mute.mutedUntil, Qt::ISODateWithMs);
    if (!end.isValid()) end = QDateTime::fromString(*mute.mutedUntil, Qt::ISODate);
    if (!end.isValid()) return std::nullopt;
    return end;
}

std::optional<MuteSourceType> sourceTypeOf(const Json& payload) {
    if (!payload.contains("sourceType") || !payload["sourceType"].is_string()) return std::nullopt;
    const std::string t = payload["sourceType"].get<std::string>();
    if (t == "server") return MuteSourceType::server;
    if (t == "channel") return MuteSourceType::channel;
    if (t == "user") return MuteSourceType::user;
    return std::nullopt;
}

}  // namespace

bool muteIsActive(const MutePayload& mute, const QDateTime& now) {
    const auto end = endOf(mute);
    return !end || *end > now;
}

bool MutesState::isSourceMuted(MuteSourceType type, const QString& sourceId,
                               const std::optional<QDateTime>& now) const {
    return std::any_of(mutes.begin(), mutes.end(), [&](const MutePayload& m) {
        return m.sourceType == type && m.sourceId == sourceId && (!now || muteIsActive(m, *now));
    });
}

bool MutesState::isUserMuted(const QString& userId) const {
    return isSourceMuted(MuteSourceType::user, userId);
}

bool MutesState::isServerMuted(const QString& serverId) const {
    return isSourceMuted(MuteSourceType::server, serverId);
}

bool MutesState::isChannelSourceMuted(const QString& channelId, const QDateTime& now) const {
    return isSourceMuted(MuteSourceType::channel, channelId, now);
}

bool MutesState::isChannelMuted(const QString& channelId, const std::optional<QString>& serverId,
                                const std::optional<QDateTime>& now) const {
    return isSourceMuted(MuteSourceType::channel, channelId, now) ||
           (serverId && isSourceMuted(MuteSourceType::server, *serverId, now));
}

const MutePayload* MutesState::channelMute(const QString& channelId, const QDateTime& now) const {
    for (const MutePayload& m : mutes) {
        if (m.sourceType == MuteSourceType::channel && m.sourceId == channelId && muteIsActive(m, now))
            return &m;
    }
    return nullptr;
}

bool MutesState::isNotificationMuted(const contracts::NotificationPayload& n,
                                     const std::optional<QDateTime>& now) const {
    using contracts::NotificationType;
    const auto actorMuted = [&] { return n.actorId && isSourceMuted(MuteSourceType::user, *n.actorId, now); };
    const auto channelMuted = [&] {
        return isChannelMuted(*n.channelId, n.serverId ? std::optional<QString>(*n.serverId) : std::nullopt,
                              now);
    };
    switch (n.type) {
        case NotificationType::friendRequest:
        case NotificationType::dmMessage:
        case NotificationType::missedCall:
            return actorMuted();
        case NotificationType::channelMessage:
            return n.channelId && channelMuted();
        case NotificationType::reaction:
            return n.channelId ? channelMuted() : actorMuted();
        case NotificationType::mention:
        case NotificationType::reply:
        case NotificationType::loginAlert:
            return false;
    }
    return false;
}

MutesController::MutesController()
    : gateway_(std::make_unique<net::GatewayFeature>(QStringLiteral("mutes"))) {}

MutesController::~MutesController() = default;

MutesState MutesController::build() {
    gateway_->attach(ref());
    gateway_->on("mute:updated", [this](const Json& payload) { onMuteUpdated(payload); });
    bootstrap::loadOnBootstrap(
        ref(), *gateway_, aliveToken(), [this] { return loadMutes(); },
        [this](const contracts::ReadySnapshot& snapshot) {
            const QDateTime at = now();
            std::vector<MutePayload> active;
            for (const MutePayload& m : snapshot.mutes) {
                if (muteIsActive(m, at)) active.push_back(m);
            }
            setMutes(std::move(active));
        });
    ref().onDispose([this] {
        if (expiry_) expiry_->stop();
        expiry_.reset();
    });
    return {};
}

QDateTime MutesController::now() const {
    return QDateTime::fromMSecsSinceEpoch(ref().read(state::clockProvider)->wallNowMs(), Qt::UTC);
}

QCoro::Task<bool> MutesController::loadMutes() {
    try {
        const auto ops = ref().read(net::reactionOpsProvider);
        auto call = state::owned(aliveToken(), ops.listMutes());
        auto list = co_await call;
        const QDateTime at = now();
        std::vector<MutePayload> active;
        for (MutePayload& m : list) {
            if (muteIsActive(m, at)) active.push_back(std::move(m));
        }
        setMutes(std::move(active));
        co_return true;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("mutes list.error: ") +
                                           state::errorText(std::current_exception()));
        co_return false;
    }
}

std::vector<MutePayload> MutesController::without(MuteSourceType type, const QString& sourceId) const {
    std::vector<MutePayload> out;
    for (const MutePayload& m : state().mutes) {
        if (!(m.sourceType == type && m.sourceId == sourceId)) out.push_back(m);
    }
    return out;
}

void MutesController::onMuteUpdated(const Json& payload) {
    if (!payload.is_object()) return;
    const auto type = sourceTypeOf(payload);
    if (!type || !payload.contains("sourceId") || !payload["sourceId"].is_string()) return;
    const QString sourceId = QString::fromStdString(payload["sourceId"].get<std::string>());
    std::optional<MutePayload> mute;
    if (payload.contains("mute") && payload["mute"].is_object())
        mute = MutePayload::fromJson(payload["mute"]);
    auto next = without(*type, sourceId);
    if (mute && muteIsActive(*mute, now())) next.insert(next.begin(), *mute);
    setMutes(std::move(next));
}

void MutesController::setMutes(std::vector<MutePayload> mutes) {
    setState(MutesState{.mutes = std::move(mutes)});
    scheduleExpiry();
}

void MutesController::scheduleExpiry() {
    // The timer is kept once made: this runs inside its own tick too.
    if (expiry_) expiry_->stop();
    const QDateTime at = now();
    std::optional<QDateTime> first;
    for (const MutePayload& m : state().mutes) {
        const auto end = endOf(m);
        if (end && *end > at && (!first || *end < *first)) first = end;
    }
    if (!first) return;
    if (!expiry_) {
        auto alive = aliveToken();
        expiry_ = ref().read(state::clockProvider)->createTimer([this, alive] {
            if (alive) pruneExpired();
        });
    }
    expiry_->start(std::chrono::milliseconds(at.msecsTo(*first)) + expirySlack);
}

void MutesController::pruneExpired() {
    const QDateTime at = now();
    std::vector<MutePayload> active;
    for (const MutePayload& m : state().mutes) {
        if (muteIsActive(m, at)) active.push_back(m);
    }
    if (active.size() != state().mutes.size()) setState(MutesState{.mutes = std::move(active)});
    scheduleExpiry();
}

QCoro::Task<> MutesController::muteSource(MuteSourceType type, QString sourceId,
                                          std::optional<QString> until) {
    const auto ops = ref().read(net::reactionOpsProvider);
    auto call = state::owned(aliveToken(), ops.setMute(type, sourceId, until));
    MutePayload stored = co_await call;
    auto next = without(type, sourceId);
    next.insert(next.begin(), std::move(stored));
    setMutes(std::move(next));
}

QCoro::Task<> MutesController::unmuteSource(MuteSourceType type, QString sourceId) {
    const auto ops = ref().read(net::reactionOpsProvider);
    auto call = state::owned(aliveToken(), ops.clearMute(type, sourceId));
    co_await call;
    setMutes(without(type, sourceId));
}

}  // namespace talemo::conversations
