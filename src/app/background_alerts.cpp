#include "app/background_alerts.h"

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/json/codec.h"
#include "core/logging/app_logger.h"
#include "core/media/playback/app_sound_player.h"
#include "core/platform/native_toasts.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/messages/markdown/message_tokens.h"
#include "features/servers/servers_controller.h"
#include "features/settings/settings_controller.h"
#include "features/view/view_controller.h"

namespace talemo::app {

namespace {

using contracts::NotificationType;

// data[key] as text: a string as it is, another value as its JSON text, none when absent or null.
std::optional<QString> dataText(const contracts::NotificationPayload& n, const char* key) {
    const json::Value* value = n.data.find(QString::fromLatin1(key));
    if (!value || value->isNull()) return std::nullopt;
    const Json& j = value->json();
    if (j.is_string()) return QString::fromStdString(j.get<std::string>());
    return QString::fromStdString(j.dump());
}

bool dataTrue(const contracts::NotificationPayload& n, const char* key) {
    const json::Value* value = n.data.find(QString::fromLatin1(key));
    return value && !value->isNull() && value->json().is_boolean() && value->json().get<bool>();
}

// A mention or reply with a conversation but neither server nor channel: one in a direct chat.
bool directMention(const contracts::NotificationPayload& n) {
    return (n.type == NotificationType::mention || n.type == NotificationType::reply) && !n.serverId &&
           !n.channelId && n.conversationId;
}

QString channelName(const contracts::NotificationPayload& n) {
    return dataText(n, "channelName").value_or(QStringLiteral("channel"));
}

QString messagePreview(const contracts::NotificationPayload& n, const i18n::Translator& tr) {
    // The preview as one line of plain text: markdown flattened, tokens shown as names (the notification
    // carries no names for them).
    const QString text = markdown::resolvePreviewText(dataText(n, "contentPreview").value_or(QString()), {},
                                                      tr.t("channel.link.unknown"), {});
    if (!text.isEmpty()) return text;
    if (dataTrue(n, "hasSticker")) return tr.t("stickers.previewLabel");
    const QString count = dataText(n, "attachmentCount").value_or(QString());
    bool ok = false;
    const long long attachments = count.toLongLong(&ok);
    if (!ok || attachments < 1) return {};
    return tr.plural("notifications.body.attachments", attachments);
}

}  // namespace

QString notificationActorName(const contracts::NotificationPayload& n) {
    if (const auto nick = dataText(n, "actorNickname"); nick && !nick->trimmed().isEmpty())
        return nick->trimmed();
    if (n.actor && !n.actor->username.isEmpty()) return n.actor->username;
    if (const auto display = dataText(n, "displayName")) return *display;
    return dataText(n, "authorDisplayName").value_or(QString());
}

QString notificationTitle(const contracts::NotificationPayload& n, const i18n::Translator& tr) {
    const QString name = notificationActorName(n);
    if (directMention(n)) return name.isEmpty() ? tr.t("notifications.title.dm") : name;
    switch (n.type) {
        case NotificationType::friendRequest:
            return tr.t("notifications.title.friendRequest");
        case NotificationType::dmMessage:
            return name.isEmpty() ? tr.t("notifications.title.dm") : name;
        case NotificationType::channelMessage:
            return tr.t(
                "notifications.title.channel",
                {{QStringLiteral("server"), dataText(n, "serverName").value_or(QStringLiteral("Server"))},
                 {QStringLiteral("channel"), channelName(n)}});
        case NotificationType::mention:
            return tr.t("notifications.title.mention",
                        {{QStringLiteral("actor"), name}, {QStringLiteral("channel"), channelName(n)}});
        case NotificationType::reply:
            return tr.t("notifications.title.reply",
                        {{QStringLiteral("actor"), name}, {QStringLiteral("channel"), channelName(n)}});
        case NotificationType::missedCall:
            return name.isEmpty() ? tr.t("notifications.kind.missedCall") : name;
        case NotificationType::reaction:
            return name.isEmpty() ? tr.t("notifications.kind.reaction") : name;
        case NotificationType::loginAlert:
            return tr.t("notifications.title.loginAlert");
    }
    return {};
}

QString notificationBody(const contracts::NotificationPayload& n, const i18n::Translator& tr) {
    switch (n.type) {
        case NotificationType::friendRequest:
            return tr.t("notifications.body.friendRequest",
                        {{QStringLiteral("actor"), notificationActorName(n)}});
        case NotificationType::dmMessage:
        case NotificationType::channelMessage:
        case NotificationType::mention:
        case NotificationType::reply:
            return messagePreview(n, tr);
        case NotificationType::missedCall:
            return tr.t("notifications.body.missedCall");
        case NotificationType::reaction:
            return tr.t("notifications.body.reaction",
                        {{QStringLiteral("emoji"), dataText(n, "emoji").value_or(QString())}});
        case NotificationType::loginAlert: {
            const QString device =
                (dataText(n, "deviceShort") ? dataText(n, "deviceShort") : dataText(n, "device"))
                    .value_or(QString())
                    .trimmed();
            const QString place =
                dataText(n, "place").value_or(QString()).split(QStringLiteral(", ")).value(0).trimmed();
            QStringList where;
            if (!device.isEmpty()) where << device;
            if (!place.isEmpty()) where << place;
            return tr.t("notifications.body.loginAlert",
                        {{QStringLiteral("where"), where.join(QStringLiteral(" · "))}});
        }
    }
    return {};
}

ToastBackgroundAlerts::ToastBackgroundAlerts(state::ProviderContainer& graph, Show show)
    : graph_(graph), show_(std::move(show)) {
    if (!show_)
        show_ = [](platform::NativeToast toast) {
            platform::NativeToasts::instance().show(std::move(toast));
        };
}

void ToastBackgroundAlerts::raise(const accounts::StoredAccount& account,
                                  const contracts::NotificationPayload& notification,
                                  std::function<void()> open) {
    const i18n::Translator tr = graph_.read(i18n::translatorProvider);
    if (graph_.read(settings::settingsControllerProvider).systemNotifications) {
        platform::NativeToast toast;
        toast.id = notification.id;
        toast.group = account.userId;
        toast.title = notificationTitle(notification, tr);
        toast.subtitle = account.username;
        toast.body = notificationBody(notification, tr);
        toast.onClick = std::move(open);
        show_(std::move(toast));
    } else {
        logging::AppLogger::root().info(QStringLiteral("notify.native.off id=") + notification.id);
    }
    // The sound plays even when system notifications are off.
    if (const auto player = graph_.read(media::appSoundPlayerProvider))
        player->play(media::AppSoundEvent::notification);
}

void ToastBackgroundAlerts::open(state::ProviderContainer& graph, const contracts::NotificationPayload& n) {
    auto& view = graph.read(view::viewControllerProvider.notifier());
    if (n.type == NotificationType::friendRequest) {
        view.openFriends();
        return;
    }
    const bool dmKind = n.type == NotificationType::dmMessage || n.type == NotificationType::missedCall ||
                        n.type == NotificationType::loginAlert;
    const bool channelKind = n.type == NotificationType::channelMessage ||
                             n.type == NotificationType::mention || n.type == NotificationType::reply ||
                             n.type == NotificationType::reaction;
    if (dmKind && n.conversationId && n.actorId) {
        view.selectDm(*n.conversationId);
        return;
    }
    if (channelKind && n.serverId && n.channelId) {
        auto& servers = graph.read(servers::serversControllerProvider.notifier());
        state::spawn(servers.loadServerAndSelect(*n.serverId, *n.channelId), QStringLiteral("notify.open"));
        return;
    }
    if ((n.type == NotificationType::reaction || directMention(n)) && n.conversationId && n.actorId)
        view.selectDm(*n.conversationId);
}

std::shared_ptr<accounts::BackgroundAlerts> makeBackgroundAlerts(state::ProviderContainer& graph) {
    return std::make_shared<ToastBackgroundAlerts>(graph);
}

}  // namespace talemo::app
