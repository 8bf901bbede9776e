#include "features/notifications/notifications_controller.h"

#include <QDateTime>
#include <QSet>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/contracts/bootstrap.gen.h"
#include "core/contracts/notification_list.h"
#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/media/playback/app_sound_player.h"
#include "core/net/gateway/gateway_connection.h"
#include "core/net/gateway/gateway_feature.h"
#include "core/net/gateway/gateway_port.h"
#include "core/net/net_providers.h"
#include "core/net/ops/notification_ops.h"
#include "core/net/rest/token_source.h"
#include "core/platform/window_state.h"
#include "core/state/error_text.h"
#include "core/state/owned.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/accounts/auth/auth_controller.h"
#include "features/bootstrap/bootstrap_controller.h"
#include "features/bootstrap/bootstrap_load.h"
#include "features/conversations/data/read_state.h"
#include "features/conversations/mutes/mutes_controller.h"
#include "features/expressions/stickers/stickers_controller.h"
#include "features/notifications/in_app_banner.h"
#include "features/notifications/native_notifier.h"
#include "features/notifications/notification_prefs_controller.h"
#include "features/notifications/notification_texts.h"
#include "features/notifications/service_chat.h"
#include "features/servers/server_channels.h"
#include "features/view/view_controller.h"
#include "features/view/voice_chat_on_screen.h"

namespace talemo::notifications {

using contracts::NotificationPayload;
using contracts::NotificationType;

namespace {

QString nowText() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// The conversations with unread messages.
template <typename Entries>
QSet<QString> unreadConversations(const Entries& entries) {
    QSet<QString> unread;
    for (const auto& entry : entries) {
        if (entry.unreadCount > 0) unread.insert(entry.conversationId);
    }
    return unread;
}

bool readByConversation(NotificationType type) {
    return type == NotificationType::dmMessage || type == NotificationType::mention ||
           type == NotificationType::reply;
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
    bootstrap::loadOnBootstrap(
        ref(), *gateway_, aliveToken(), [this] { return loadList(); },
        [this](const contracts::ReadySnapshot& snapshot) {
            adopt(personalOnly(json::List<NotificationPayload>(snapshot.notifications)));
            reconcileUnread(unreadConversations(snapshot.readStates));
        });
    // The preferences load from the start of every session.
    ref().read(notificationPrefsControllerProvider);
    ref().listen(
        conversations::readStateControllerProvider,
        [this](const conversations::ReadStateState* previous, const conversations::ReadStateState& next) {
            if (!previous) return;
            if (!previous->synced && next.synced) {
                std::vector<contracts::ReadStatePayload> entries;
                for (const auto& [id, entry] : next.byConversation) entries.push_back(entry);
                reconcileUnread(unreadConversations(entries));
                return;
            }
            QStringList ids;
            for (const auto& item : state().items) {
                if (item.readAt || !item.conversationId || !readByConversation(item.type)) continue;
                const auto before = previous->byConversation.find(*item.conversationId);
                if (before == previous->byConversation.end() || before->second.unreadCount < 1) continue;
                const auto after = next.byConversation.find(*item.conversationId);
                if (after == next.byConversation.end() || after->second.unreadCount == 0) ids << item.id;
            }
            if (!ids.isEmpty()) {
                const state::Owner owner(aliveToken());
                state::spawnFor(owner)(markRead(ids), QStringLiteral("notifications markRead"));
            }
        });
    ref().listen(accounts::authControllerProvider,
                 [this](const accounts::AuthState* previous, const accounts::AuthState& next) {
                     if (!previous || !previous->user || next.user || !next.lastSignOut) return;
                     ref().read(nativeNotifierServiceProvider)->dismissGroup(previous->user->id);
                 });
    return {};
}

state::Plug<void(state::ProviderContainer& graph, contracts::NotificationPayload notification)>
    notificationOpener;

QString notificationTypeName(NotificationType type) {
    switch (type) {
        case NotificationType::friendRequest:
            return QStringLiteral("NotificationType.friendRequest");
        case NotificationType::dmMessage:
            return QStringLiteral("NotificationType.dmMessage");
        case NotificationType::channelMessage:
            return QStringLiteral("NotificationType.channelMessage");
        case NotificationType::mention:
            return QStringLiteral("NotificationType.mention");
        case NotificationType::missedCall:
            return QStringLiteral("NotificationType.missedCall");
        case NotificationType::reply:
            return QStringLiteral("NotificationType.reply");
        case NotificationType::reaction:
            return QStringLiteral("NotificationType.reaction");
        case NotificationType::loginAlert:
            return QStringLiteral("NotificationType.loginAlert");
    }
    return QStringLiteral("NotificationType.unknown");
}

bool shouldSuppressPopup(const std::optional<QString>& lookedAtChannel, const std::optional<QString>& openDm,
                         const std::optional<QString>& openServer, bool focused, bool friendsOpen,
                         const NotificationPayload& n) {
    if (!focused) return false;
    const auto inOpenDm = [&] { return n.conversationId && openDm && *n.conversationId == *openDm; };
    switch (n.type) {
        case NotificationType::friendRequest:
            return friendsOpen;
        case NotificationType::dmMessage:
        case NotificationType::loginAlert:
            return inOpenDm();
        case NotificationType::missedCall:
            return false;
        case NotificationType::reaction:
            if (!n.channelId) return inOpenDm();
            [[fallthrough]];
        case NotificationType::channelMessage:
        case NotificationType::mention:
        case NotificationType::reply:
            if (!n.channelId) return false;
            return n.serverId && lookedAtChannel == n.channelId && openServer == n.serverId;
    }
    return false;
}

std::optional<QString> NotificationsController::ownUserId() const {
    const auto& auth = ref().read(accounts::authControllerProvider);
    if (!auth.user) return std::nullopt;
    return auth.user->id;
}

void NotificationsController::dismissToasts(const QStringList& ids) const {
    if (ids.isEmpty()) return;
    const auto notifier = ref().read(nativeNotifierServiceProvider);
    const auto group = ownUserId();
    for (const QString& id : ids) notifier->dismiss(id, group);
}

void NotificationsController::reconcileUnread(const QSet<QString>& unread) {
    QStringList ids;
    for (const auto& item : state().items) {
        if (item.readAt || !item.conversationId || !readByConversation(item.type)) continue;
        if (!unread.contains(*item.conversationId)) ids << item.id;
    }
    if (!ids.isEmpty())
        state::spawnFor(aliveToken())(markRead(ids), QStringLiteral("notifications markRead"));
}

std::optional<QString> NotificationsController::lookedAtChannel(
    const std::optional<QString>& channelId) const {
    if (!channelId) return std::nullopt;
    const auto& channels = ref().read(servers::serverChannelsProvider);
    const contracts::ChannelPayload* channel = channels.find(*channelId);
    if (!channel || channel->type != QLatin1String("voice")) return channelId;
    if (ref().read(view::voiceChatOnScreenProvider).contains(*channelId)) return channelId;
    return std::nullopt;
}

QString NotificationsController::alert(const NotificationPayload& n) {
    if (n.type == NotificationType::loginAlert) {
        const json::Value* sid = n.data.find(QStringLiteral("sessionId"));
        if (sid && sid->json().is_string()) {
            std::optional<QString> token;
            try {
                if (const auto rest = ref().read(net::restClientProvider)) token = rest->accessToken();
            } catch (...) {
                // A container without a REST client has no session of its own.
            }
            const auto own = sessionIdOfToken(token);
            if (own && *own == QString::fromStdString(sid->json().get<std::string>()))
                return QStringLiteral("off (own sign-in)");
        }
    }
    const bool banner = ref().read(inAppBannerSurfaceProvider);
    if (ref().read(conversations::mutesControllerProvider).isNotificationMuted(n))
        return QStringLiteral("off (muted)");
    if (!ref().read(notificationPrefsControllerProvider).prefs.allows(n.type, n.channelId.has_value()))
        return QStringLiteral("off (prefs)");
    const bool focused = ref().read(platform::windowFocusProvider);
    if (banner && !focused) return QStringLiteral("left to push (app in background)");
    const auto& view = ref().read(view::viewControllerProvider);
    const std::optional<QString> openDm = view.view == view::AppView::homeDm ? view.dmId : std::nullopt;
    const std::optional<QString> openChannel =
        view.view == view::AppView::server ? view.channelId : std::nullopt;
    const std::optional<QString> openServer =
        view.view == view::AppView::server ? view.serverId : std::nullopt;
    if (shouldSuppressPopup(lookedAtChannel(openChannel), openDm, openServer, focused,
                            view.view == view::AppView::homeFriends, n))
        return QStringLiteral("off (on screen)");
    const auto play = [this] {
        if (const auto player = ref().read(media::appSoundPlayerProvider))
            player->play(media::AppSoundEvent::notification);
    };
    if (banner) {
        ref().read(inAppBannerProvider.notifier()).show(n);
        play();
        return QStringLiteral("banner");
    }
    const i18n::Translator tr = ref().read(i18n::translatorProvider);
    const auto& stickers = ref().read(expressions::stickersControllerProvider);
    const EmojiForMedia emojiForMedia = [&stickers](const QString& id) { return stickers.emojiForMedia(id); };
    state::ProviderContainer* container = &ref().container();
    auto alive = aliveToken();
    ref()
        .read(nativeNotifierServiceProvider)
        ->show(notificationTitle(n, tr), notificationBody(n, tr, emojiForMedia), n.id, ownUserId(),
               [container, alive, n] {
                   // A toast clicked after its account's container has gone only brings the window forward.
                   if (!alive) return;
                   notificationOpener(*container, n);
               });
    play();
    return QStringLiteral("toast");
}

void NotificationsController::publish(std::vector<NotificationPayload> items) {
    if (!mounted()) return;
    setState({.items = json::List<NotificationPayload>(std::move(items))});
}

// ---- loading

QCoro::Task<bool> NotificationsController::loadList() {
    try {
        const auto ops = ref().read(net::notificationOpsProvider);
        auto pending = state::owned(aliveToken(), ops.listNotifications());
        auto list = co_await pending;
        adopt(personalOnly(json::List<NotificationPayload>(std::move(list))));
        co_return true;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("notifications list.error: ") +
                                           state::errorText(std::current_exception()));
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
    const QString outcome = alert(*read);
    logging::AppLogger::root().fine(QStringLiteral("notify.alert id=") + read->id + QStringLiteral(" type=") +
                                    notificationTypeName(read->type) + QStringLiteral(" → ") + outcome);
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
    // A mention, or one this list does not hold, may have read a conversation too.
    bool settle = false;
    for (const QString& id : ids) {
        const auto found = std::find_if(state().items.begin(), state().items.end(),
                                        [&](const auto& item) { return item.id == id; });
        if (found == state().items.end() || found->type == NotificationType::mention) settle = true;
    }
    if (settle) ref().read(conversations::readStateControllerProvider.notifier()).settleAfterInboxRead();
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
    try {
        const auto ops = ref().read(net::notificationOpsProvider);
        auto pending = state::owned(aliveToken(), ops.markNotificationsRead(ids));
        co_await pending;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("notifications markRead.error: ") +
                                           state::errorText(std::current_exception()));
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
    try {
        const auto ops = ref().read(net::notificationOpsProvider);
        auto pending = state::owned(aliveToken(), ops.markAllNotificationsRead());
        co_await pending;
    } catch (const state::OwnerGone&) {
        throw;
    } catch (...) {
        logging::AppLogger::root().warning(QStringLiteral("notifications markAllRead.error: ") +
                                           state::errorText(std::current_exception()));
    }
    // Reading the whole inbox may read conversations too: the read states are loaded again once the
    // server has settled.
    ref().read(conversations::readStateControllerProvider.notifier()).settleAfterInboxRead();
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
