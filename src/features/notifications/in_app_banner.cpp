#include "features/notifications/in_app_banner.h"

#include <nlohmann/json.hpp>

#include "core/json/value.h"
#include "core/state/ref.h"

namespace talemo::notifications {

void InAppBanner::show(contracts::NotificationPayload notification, std::optional<BannerAccount> account) {
    auto& accounts = ref().read(inAppBannerAccountProvider.notifier());
    if (account)
        accounts.set(BannerAccountFor{std::move(*account), notification.id});
    else
        accounts.set(std::nullopt);
    setState(std::move(notification));
}

void InAppBanner::dismiss(const QString& id) {
    if (state() && state()->id == id) setState(std::nullopt);
}

std::optional<QString> bannerPlace(const contracts::NotificationPayload& n) {
    if (!n.serverId) return std::nullopt;
    const auto text = [&](const char* key) -> QString {
        const json::Value* value = n.data.find(QString::fromLatin1(key));
        if (!value || value->isNull() || !value->json().is_string()) return {};
        return QString::fromStdString(value->json().get<std::string>());
    };
    const QString server = text("serverName");
    const QString channel = text("channelName");
    if (server.isEmpty() || channel.isEmpty()) return std::nullopt;
    return server + QStringLiteral(" · #") + channel;
}

const state::Provider<bool> inAppBannerSurfaceProvider("inAppBannerSurfaceProvider",
                                                       [](state::Ref&) { return false; });
const state::NotifierProvider<InAppBannerAccount> inAppBannerAccountProvider("inAppBannerAccountProvider");
const state::NotifierProvider<InAppBanner> inAppBannerProvider("inAppBannerProvider");

}  // namespace talemo::notifications
