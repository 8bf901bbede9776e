#include "features/notifications/native_notifier.h"

#include "core/i18n/i18n_providers.h"
#include "core/i18n/translator.h"
#include "core/logging/app_logger.h"
#include "core/platform/native_toasts.h"
#include "core/state/ref.h"
#include "features/preferences/settings_controller.h"

namespace talemo::notifications {

NativeNotifier::NativeNotifier(std::function<bool()> enabled, std::function<QString()> actionLabel,
                               Service service)
    : enabled_(std::move(enabled)), actionLabel_(std::move(actionLabel)), service_(std::move(service)) {
    if (!service_.show)
        service_.show = [](platform::NativeToast toast) {
            platform::NativeToasts::instance().show(std::move(toast));
        };
    if (!service_.dismiss)
        service_.dismiss = [](const QString& id, const std::optional<QString>& group) {
            platform::NativeToasts::instance().dismiss(id, group);
        };
    if (!service_.dismissGroup)
        service_.dismissGroup = [](const QString& group) {
            platform::NativeToasts::instance().dismissGroup(group);
        };
}

void NativeNotifier::show(const QString& title, const QString& body, const QString& id,
                          const std::optional<QString>& group, std::function<void()> onClick,
                          const std::optional<QString>& subtitle) const {
    if (enabled_ && !enabled_()) {
        logging::AppLogger::root().info(QStringLiteral("notify.native.off id=") + id);
        return;
    }
    platform::NativeToast toast;
    toast.id = id;
    toast.group = group;
    toast.title = title;
    toast.subtitle = subtitle;
    toast.body = body;
    toast.actionLabel = actionLabel_ ? actionLabel_() : QString();
    toast.onClick = std::move(onClick);
    service_.show(std::move(toast));
}

void NativeNotifier::dismiss(const QString& id, const std::optional<QString>& group) const {
    service_.dismiss(id, group);
}

void NativeNotifier::dismissGroup(const QString& group) const {
    service_.dismissGroup(group);
}

const state::Provider<std::shared_ptr<const NativeNotifier>> nativeNotifierServiceProvider(
    "nativeNotifierServiceProvider", [](state::Ref& ref) -> std::shared_ptr<const NativeNotifier> {
        state::Ref reader = ref;
        return std::make_shared<const NativeNotifier>(
            [reader] {
                if (!reader.mounted()) return false;
                return reader.read(preferences::settingsControllerProvider).systemNotifications;
            },
            [reader] {
                if (!reader.mounted()) return QString();
                return reader.read(i18n::translatorProvider).t("notifications.action.open");
            });
    });

}  // namespace talemo::notifications
