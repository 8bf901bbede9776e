#pragma once

// How alerts of the accounts signed in in the background reach the user: a native toast with the account's
// name under the title, the notification sound, and on a click the switch to that account and the way to
// what the notification is about.

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/contracts/notification.gen.h"
#include "features/accounts/accounts_providers.h"

namespace talemo::i18n {
class Translator;
}
namespace talemo::platform {
struct NativeToast;
}

namespace talemo::app {

class ToastBackgroundAlerts : public accounts::BackgroundAlerts {
public:
    using Show = std::function<void(platform::NativeToast)>;
    // `graph`: the container the alerts are raised in (the active account's); `show` hands a toast to the
    // desktop (by default the native toasts of the process).
    explicit ToastBackgroundAlerts(state::ProviderContainer& graph, Show show = {});

    void raise(const accounts::StoredAccount& account, const contracts::NotificationPayload& notification,
               std::function<void()> open) override;
    // Opens what the notification is about in `graph` (marking it read): the friends view, the direct chat or
    // the channel.
    void open(state::ProviderContainer& graph, const contracts::NotificationPayload& notification) override;

private:
    state::ProviderContainer& graph_;
    Show show_;
};

// The root graph builder's override of accounts::backgroundAlertsProvider.
std::shared_ptr<accounts::BackgroundAlerts> makeBackgroundAlerts(state::ProviderContainer& graph);

}  // namespace talemo::app
