#pragma once

// The one front for system toasts in an account's container: the user's "systemNotifications" setting in
// front of the process's toast table (platform::NativeToasts). The alert decision, background accounts,
// support replies and the incoming-call attention show and close their toasts through it.

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "core/state/provider.h"

namespace talemo::platform {
struct NativeToast;
}  // namespace talemo::platform

namespace talemo::notifications {

class NativeNotifier {
public:
    // What the notifier hands its toasts to (the process's table; tests put a recorder here).
    struct Service {
        std::function<void(platform::NativeToast)> show;
        std::function<void(const QString& id, const std::optional<QString>& group)> dismiss;
        std::function<void(const QString& group)> dismissGroup;
    };
    // `enabled` is asked anew at every show; `actionLabel` names the toasts' default action.
    NativeNotifier(std::function<bool()> enabled, std::function<QString()> actionLabel, Service service = {});

    // Shows a silent toast (nothing when system notifications are off: "notify.native.off id=<id>").
    void show(const QString& title, const QString& body, const QString& id,
              const std::optional<QString>& group, std::function<void()> onClick,
              const std::optional<QString>& subtitle = std::nullopt) const;
    void dismiss(const QString& id, const std::optional<QString>& group = std::nullopt) const;
    void dismissGroup(const QString& group) const;

private:
    std::function<bool()> enabled_;
    std::function<QString()> actionLabel_;
    Service service_;
};

extern const state::Provider<std::shared_ptr<const NativeNotifier>> nativeNotifierServiceProvider;

}  // namespace talemo::notifications
