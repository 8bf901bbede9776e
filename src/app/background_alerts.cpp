#include "app/background_alerts.h"

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/media/playback/app_sound_player.h"
#include "core/platform/native_toasts.h"
#include "core/state/provider_container.h"
#include "core/state/spawn.h"
#include "features/notifications/native_notifier.h"
#include "features/notifications/notification_texts.h"
#include "features/notifications/screens/notification_navigation.h"
#include "features/preferences/settings_controller.h"

namespace talemo::app {

ToastBackgroundAlerts::ToastBackgroundAlerts(state::ProviderContainer& graph, Show show)
    : graph_(graph), show_(std::move(show)) {}

void ToastBackgroundAlerts::raise(const accounts::StoredAccount& account,
                                  const contracts::NotificationPayload& notification,
                                  std::function<void()> open) {
    const i18n::Translator tr = graph_.read(i18n::translatorProvider);
    std::shared_ptr<const notifications::NativeNotifier> notifier =
        graph_.read(notifications::nativeNotifierServiceProvider);
    if (show_) {
        // A test's recorder in place of the desktop's service, behind the same setting.
        state::ProviderContainer* graph = &graph_;
        notifier = std::make_shared<const notifications::NativeNotifier>(
            [graph] { return graph->read(preferences::settingsControllerProvider).systemNotifications; },
            [] { return QString(); },
            notifications::NativeNotifier::Service{show_, [](auto&&...) {}, [](auto&&...) {}});
    }
    // Background accounts have no stickers loaded here: custom emoji are left out of the preview.
    notifier->show(notifications::notificationTitle(notification, tr),
                   notifications::notificationBody(notification, tr), notification.id, account.userId,
                   std::move(open), account.username);
    // The sound plays even when system notifications are off.
    if (const auto player = graph_.read(media::appSoundPlayerProvider))
        player->play(media::AppSoundEvent::notification);
}

void ToastBackgroundAlerts::open(state::ProviderContainer& graph, const contracts::NotificationPayload& n) {
    state::spawn(notifications::navigateToNotification(&graph, n), QStringLiteral("notify.open"));
}

std::shared_ptr<accounts::BackgroundAlerts> makeBackgroundAlerts(state::ProviderContainer& graph) {
    return std::make_shared<ToastBackgroundAlerts>(graph);
}

}  // namespace talemo::app
