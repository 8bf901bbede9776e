#pragma once

// The in-app banner: the alert surface of the phone layout (a card at the top of the window for 4 s). The
// desktop shell never uses it (inAppBannerSurfaceProvider is false there), so every desktop alert is a
// system toast; the banner keeps its whole behaviour for the phone shell.

#include <QString>
#include <functional>
#include <optional>

#include "core/contracts/notification.gen.h"
#include "core/state/notifier.h"
#include "core/state/provider.h"

namespace talemo::notifications {

// Whether alerts go to the banner instead of system toasts: always false in this client.
extern const state::Provider<bool> inAppBannerSurfaceProvider;

// A background account's alert: its name and how to switch to it.
struct BannerAccount {
    QString name;
    std::function<void()> open;
};

struct BannerAccountFor {
    BannerAccount account;
    QString id;  // the notification the account belongs to
};

class InAppBannerAccount : public state::Notifier<std::optional<BannerAccountFor>> {
public:
    std::optional<BannerAccountFor> build() override { return std::nullopt; }
    void set(std::optional<BannerAccountFor> value) { setState(std::move(value)); }
};
extern const state::NotifierProvider<InAppBannerAccount> inAppBannerAccountProvider;

// The notification on the banner, or none; one at a time, a new one replaces the old.
class InAppBanner : public state::Notifier<std::optional<contracts::NotificationPayload>> {
public:
    std::optional<contracts::NotificationPayload> build() override { return std::nullopt; }
    void show(contracts::NotificationPayload notification,
              std::optional<BannerAccount> account = std::nullopt);
    // Clears the banner only when it shows that notification.
    void dismiss(const QString& id);
};
extern const state::NotifierProvider<InAppBanner> inAppBannerProvider;

// "Server · #channel" when the notification names both, else none.
std::optional<QString> bannerPlace(const contracts::NotificationPayload& n);

}  // namespace talemo::notifications
