#include "features/accounts/background_account.h"

#include <nlohmann/json.hpp>

#include "core/contracts/notification_list.h"
#include "core/contracts/user.gen.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_client.h"
#include "core/net/ops/notification_ops.h"
#include "core/net/rest/rest_client.h"
#include "core/state/clock.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/spawn.h"

namespace talemo::accounts {

namespace {
const logging::Logger& log() {
    return logging::AppLogger::root();
}
}  // namespace

BackgroundAccount::BackgroundAccount(std::shared_ptr<net::GatewayClient> gateway,
                                     std::shared_ptr<net::RestClient> rest, QString userId, Handlers handlers,
                                     state::Clock* clock)
    : gateway_(std::move(gateway)),
      rest_(std::move(rest)),
      userId_(std::move(userId)),
      handlers_(std::move(handlers)),
      clock_(clock ? *clock : state::systemClock()) {
    const auto alive = alive_.token();
    gateway_->onSessionLost = [this, alive](const QString& reason) {
        if (alive) lost(reason);
    };
    refreshTimer_ = clock_.createTimer([this, alive] {
        if (alive) refreshSoon();
    });
    soonTimer_ = clock_.createTimer([this, alive] {
        if (alive) {
            const state::Owner owner(alive);
            state::spawnFor(owner)(refresh(), QStringLiteral("bg refresh"));
        }
    });
    retryTimer_ = clock_.createTimer([this, alive] {
        if (alive) {
            const state::Owner owner(alive);
            state::spawnFor(owner)(start(), QStringLiteral("bg start"));
        }
    });
}

BackgroundAccount::~BackgroundAccount() {
    stop();
}

void BackgroundAccount::warn(const QString& text) const {
    log().warning(QStringLiteral("bg ") + userId_ + QLatin1Char(' ') + text);
}

QCoro::Task<> BackgroundAccount::start() {
    if (stopped_) co_return;
    const auto alive = alive_.token();
    QString token = rest_->accessToken();
    if (!rest_->hasAccessToken()) {
        std::optional<contracts::AuthResponse> response;
        try {
            auto rest = rest_;
            auto restoring = state::owned(alive, rest->restoreSession());
            response = co_await restoring;
        } catch (const state::OwnerGone&) {
            throw;
        } catch (...) {
            if (stopped_) co_return;
            warn(QStringLiteral("start.unreachable: ") + state::errorText(std::current_exception()));
            retryTimer_->start(retryAfter);
            co_return;
        }
        if (stopped_) co_return;
        if (!response) {
            lost(QStringLiteral("refresh rejected"));
            co_return;
        }
        token = response->accessToken;
        contracts::UserPayload self;
        self.id = response->user.id;
        self.username = response->user.username;
        self.discriminator = response->user.discriminator;
        self.displayName = response->user.displayName;
        self.avatarId = response->user.avatarId;
        if (handlers_.onProfile) handlers_.onProfile(self);
        // The profile handler runs the hub's listeners: this account may have been stopped or dropped.
        if (!alive || stopped_) co_return;
    }
    const auto subscribe = [this, alive](const char* event, void (BackgroundAccount::*handler)(const Json&)) {
        unsubscribers_.push_back(
            gateway_->on(QString::fromLatin1(event), [this, alive, handler](const Json& p) {
                if (alive) (this->*handler)(p);
            }));
    };
    subscribe("notification:new", &BackgroundAccount::onNotification);
    unsubscribers_.push_back(gateway_->on(QStringLiteral("notification:removed"), [this, alive](const Json&) {
        if (alive) refreshSoon();
    }));
    unsubscribers_.push_back(gateway_->on(QStringLiteral("read:updated"), [this, alive](const Json&) {
        if (alive) refreshSoon();
    }));
    subscribe("notifications:prefs:updated", &BackgroundAccount::onPrefs);
    subscribe("user:updated", &BackgroundAccount::onUserUpdated);
    connectionListener_ = gateway_->addListener([this, alive] {
        if (alive) onConnection();
    });
    gateway_->connect(token);
    refreshTimer_->start(refreshEvery, true);
    log().info(QStringLiteral("bg ") + userId_ + QStringLiteral(" started"));
}

void BackgroundAccount::onConnection() {
    if (stopped_) return;
    if (!gateway_->ready()) {
        ready_ = false;
        return;
    }
    if (ready_) return;
    ready_ = true;
    state::spawnFor(alive_.token())(onReady(), QStringLiteral("bg ready"));
}

QCoro::Task<> BackgroundAccount::onReady() {
    // The unread count's handler runs inside the refresh: its end is waited for on this account's behalf.
    auto refreshing = state::owned(alive_.token(), refresh());
    co_await refreshing;
    if (stopped_) co_return;
    try {
        const net::NotificationOps ops(gateway_);
        auto asking = state::owned(alive_.token(), ops.getNotificationPrefs());
        auto prefs = co_await asking;
        if (!stopped_) prefs_ = std::move(prefs);
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        warn(QStringLiteral("prefs.error: ") + state::errorText(std::current_exception()));
    }
}

QCoro::Task<> BackgroundAccount::refresh() {
    if (stopped_ || !gateway_->connected()) co_return;
    if (!gateway_->hasFeature(QStringLiteral("unreadCount"))) {
        setUnread(std::nullopt);
        co_return;
    }
    try {
        const net::NotificationOps ops(gateway_);
        auto counting = state::owned(alive_.token(), ops.unreadCount());
        const std::int64_t count = co_await counting;
        if (!stopped_) setUnread(count);
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        warn(QStringLiteral("unread.error: ") + state::errorText(std::current_exception()));
    }
}

void BackgroundAccount::setUnread(std::optional<std::int64_t> count) {
    if (unreadKnown_ && count == lastUnread_) return;
    unreadKnown_ = true;
    lastUnread_ = count;
    if (handlers_.onUnread) handlers_.onUnread(count);
}

void BackgroundAccount::refreshSoon() {
    if (stopped_) return;
    soonTimer_->stop();
    soonTimer_->start(refreshDebounce);
}

void BackgroundAccount::onNotification(const Json& payload) {
    if (!payload.is_object() || stopped_) return;
    const auto notification = contracts::tryParseNotification(json::Node(payload));
    if (!notification) return;
    if (notification->type != contracts::NotificationType::channelMessage && handlers_.onNotification) {
        handlers_.onNotification(*notification);
    }
    if (!stopped_) refreshSoon();
}

void BackgroundAccount::onPrefs(const Json& payload) {
    if (!payload.is_object()) return;
    try {
        prefs_ = contracts::NotificationPrefsPayload::fromJson(payload);
    } catch (...) {
    }
}

void BackgroundAccount::onUserUpdated(const Json& payload) {
    if (!payload.is_object()) return;
    try {
        const auto user = contracts::UserPayload::fromJson(payload);
        if (user.id == userId_ && handlers_.onProfile) handlers_.onProfile(user);
    } catch (...) {
    }
}

void BackgroundAccount::lost(const QString& reason) {
    if (stopped_) return;
    warn(QStringLiteral("session lost: ") + reason);
    if (handlers_.onLost) handlers_.onLost(reason);
}

void BackgroundAccount::stop() {
    if (stopped_) return;
    stopped_ = true;
    refreshTimer_->stop();
    soonTimer_->stop();
    retryTimer_->stop();
    auto unsubscribers = std::move(unsubscribers_);
    unsubscribers_.clear();
    for (auto& end : unsubscribers) end();
    if (connectionListener_) gateway_->removeListener(*connectionListener_);
    connectionListener_.reset();
    gateway_->onSessionLost = nullptr;
    gateway_->disconnect();
    gateway_->dispose();
    log().info(QStringLiteral("bg ") + userId_ + QStringLiteral(" stopped"));
}

}  // namespace talemo::accounts
