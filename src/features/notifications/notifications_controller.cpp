#include "features/notifications/notifications_controller.h"

#include <QDateTime>
#include <QSet>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/contracts/bootstrap.gen.h"
#include "core/contracts/notification_list.h"
#include "core/logging/app_logger.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/net/gateway/gateway_port.h"
#include "core/net/net_providers.h"
#include "core/net/ops/notification_ops.h"
#include "core/net/rest/error_text.h"
#include "core/platform/native_toasts.h"
#include "core/state/spawn.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/messages/data/read_state.h"

namespace talemo::notifications {

using contracts::NotificationPayload;
using contracts::NotificationType;

namespace {

QString nowText() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

void dismissToasts(const QStringList& ids) {
    for (const QString& id : ids) platform::NativeToasts::instance().dismiss(id);
}

// The notifications that belong in the inbox: channel messages never enter it.
json::List<NotificationPayload> personalOnly(const json::List<NotificationPayload>& list) {
    std::vector<NotificationPayload> kept;
    for (const auto& item : list) {
        if (item.type != NotificationType::channelMessage) kept.push_back(item);
    }
    return json::List<NotificationPayload>(std::move(kept));
}

// The text entries of the payload's "ids" list, once each; empty when there is no such list.
QSet<QString> idsOf(const Json& payload) {
    QSet<QString> ids;
    if (!payload.is_object()) return ids;
    const auto it = payload.find("ids");
    if (it == payload.end() || !it->is_array()) return ids;
    for (const auto& id : *it) {
        if (id.is_string()) ids.insert(QString::fromStdString(id.get<std::string>()));
    }
    return ids;
}

QCoro::Task<bool> attemptLoad(NotificationsController* self, state::AliveToken alive,
                              QCoro::Task<bool> (NotificationsController::*load)()) {
    if (!alive) co_return false;
    auto step = (self->*load)();
    const bool ok = co_await std::move(step);
    co_return ok;
}

}  // namespace

int NotificationsState::unreadCount() const {
    return static_cast<int>(
        std::count_if(items.begin(), items.end(), [](const auto& n) { return !n.readAt; }));
}

int NotificationsState::friendRequestUnreadCount() const {
    return static_cast<int>(std::count_if(items.begin(), items.end(), [](const auto& n) {
        return n.type == NotificationType::friendRequest && !n.readAt;
    }));
}

bool notificationIdBefore(const QString& a, const QString& b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

NotificationsController::NotificationsController()
    : gateway_(std::make_unique<net::GatewayFeature>(QStringLiteral("notifications"))) {}

NotificationsController::~NotificationsController() = default;

NotificationsState NotificationsController::build() {
    gateway_->attach(ref());
    adopted_ = false;
    gateway_->on("notification:new", [this](const Json& p) { onNotification(p); });
    gateway_->on("notification:removed", [this](const Json& p) { onRemoved(p); });
    gateway_->on("notification:read", [this](const Json& p) { onRead(p); });
    bootstrap::listenBootstrap(
        ref(), [this] { runBootstrap(); }, [this] { gateway_->cancelBootstrap(); },
        [this](const contracts::ReadySnapshot& snapshot) {
            gateway_->cancelBootstrap();
            adopt(personalOnly(json::List<NotificationPayload>(snapshot.notifications)));
        });
    return {};
}

void NotificationsController::publish(std::vector<NotificationPayload> items) {
    if (!mounted()) return;
    setState({.items = json::List<NotificationPayload>(std::move(items))});
}

// ---- loading

void NotificationsController::runBootstrap() {
    auto alive = aliveToken();
    gateway_->runBootstrap(
        alive, [this, alive] { return attemptLoad(this, alive, &NotificationsController::loadList); });
}

QCoro::Task<bool> NotificationsController::loadList() {
    auto alive = aliveToken();
    try {
        const auto ops = ref().read(net::notificationOpsProvider);
        auto list = co_await ops.listNotifications();
        if (!alive) co_return false;
        adopt(personalOnly(json::List<NotificationPayload>(std::move(list))));
        co_return true;
    } catch (...) {
        if (alive)
            logging::AppLogger::root().warning(QStringLiteral("notifications list.error: ") +
                                               net::errorText(std::current_exception()));
        co_return false;
    }
}

void NotificationsController::adopt(json::List<NotificationPayload> list) {
    QHash<QString, const NotificationPayload*> byId;
    std::optional<QString> oldest;
    for (const auto& item : list) {
        byId.insert(item.id, &item);
        if (!oldest || notificationIdBefore(item.id, *oldest)) oldest = item.id;
    }
    QStringList closing;
    for (const auto& item : state().items) {
        if (item.readAt) continue;
        const auto found = byId.constFind(item.id);
        if (found != byId.constEnd()) {
            if ((*found)->readAt) closing << item.id;
        } else if (!oldest || notificationIdBefore(*oldest, item.id)) {
            // Gone from the page the server sent; older ones simply lie beyond it.
            closing << item.id;
        }
    }
    if (!adopted_) {
        for (const auto& item : list) {
            if (item.readAt && !closing.contains(item.id)) closing << item.id;
        }
    }
    adopted_ = true;
    if (mounted()) setState({.items = std::move(list)});
    dismissToasts(closing);
}

// ---- pushed events

void NotificationsController::onNotification(const Json& payload) {
    if (!payload.is_object()) return;
    auto read = contracts::tryParseNotification(payload);
    if (!read || read->type == NotificationType::channelMessage) return;
    std::vector<NotificationPayload> items{*read};
    for (const auto& item : state().items) {
        if (items.size() >= kMaxNotifications) break;
        if (item.id != read->id) items.push_back(item);
    }
    publish(std::move(items));
}

void NotificationsController::onRemoved(const Json& payload) {
    const QSet<QString> ids = idsOf(payload);
    if (ids.isEmpty()) return;
    dismissToasts(ids.values());
    std::vector<NotificationPayload> kept;
    for (const auto& item : state().items) {
        if (!ids.contains(item.id)) kept.push_back(item);
    }
    if (kept.size() != state().items.size()) publish(std::move(kept));
}

void NotificationsController::onRead(const Json& payload) {
    const QSet<QString> ids = idsOf(payload);
    if (ids.isEmpty()) return;
    dismissToasts(ids.values());
    bool changed = false;
    const QString now = nowText();
    std::vector<NotificationPayload> items;
    for (auto item : state().items) {
        if (!item.readAt && ids.contains(item.id)) {
            item.readAt = now;
            changed = true;
        }
        items.push_back(std::move(item));
    }
    if (changed) publish(std::move(items));
}

// ---- marking read

QCoro::Task<> NotificationsController::markRead(QStringList ids) {
    ids.removeAll(QString());
    ids.removeDuplicates();
    if (ids.isEmpty()) co_return;
    dismissToasts(ids);
    const QSet<QString> marking(ids.begin(), ids.end());
    const QString now = nowText();
    std::vector<NotificationPayload> items;
    for (auto item : state().items) {
        if (!item.readAt && marking.contains(item.id)) item.readAt = now;
        items.push_back(std::move(item));
    }
    publish(std::move(items));
    auto alive = aliveToken();
    try {
        const auto ops = ref().read(net::notificationOpsProvider);
        co_await ops.markNotificationsRead(ids);
    } catch (...) {
        if (alive)
            logging::AppLogger::root().warning(QStringLiteral("notifications markRead.error: ") +
                                               net::errorText(std::current_exception()));
    }
}

QCoro::Task<> NotificationsController::markAllRead() {
    QStringList unread;
    const QString now = nowText();
    std::vector<NotificationPayload> items;
    for (auto item : state().items) {
        if (!item.readAt) {
            unread << item.id;
            item.readAt = now;
        }
        items.push_back(std::move(item));
    }
    dismissToasts(unread);
    publish(std::move(items));
    auto alive = aliveToken();
    try {
        const auto ops = ref().read(net::notificationOpsProvider);
        co_await ops.markAllNotificationsRead();
    } catch (...) {
        if (alive)
            logging::AppLogger::root().warning(QStringLiteral("notifications markAllRead.error: ") +
                                               net::errorText(std::current_exception()));
    }
    // Reading the whole inbox may read conversations too: the read states are loaded again once the
    // server has settled.
    if (alive) ref().read(messages::readStateControllerProvider.notifier()).settleAfterInboxRead();
}

QCoro::Task<> NotificationsController::markFriendRequestsRead() {
    QStringList ids;
    for (const auto& item : state().items) {
        if (!item.readAt && item.type == NotificationType::friendRequest) ids << item.id;
    }
    return markRead(std::move(ids));
}

QCoro::Task<> NotificationsController::markConversationRead(QString conversationId) {
    const bool customReactions =
        ref().read(net::gatewayPortProvider)->hasFeature(QStringLiteral("customReactions"));
    QStringList ids;
    for (const auto& item : state().items) {
        if (item.readAt || item.conversationId != conversationId) continue;
        if (customReactions && item.type == NotificationType::reaction) continue;
        ids << item.id;
    }
    return markRead(std::move(ids));
}

const state::NotifierProvider<NotificationsController> notificationsControllerProvider(
    "notificationsControllerProvider");

}  // namespace talemo::notifications
