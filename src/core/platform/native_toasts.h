#pragma once

// Toasts that leave the application window: shown by the desktop's notification service
// (org.freedesktop.Notifications on the session bus). One toast per identifier: showing one again replaces
// it; a click brings the main window forward and runs the toast's action. Toasts are silent (the callers
// play their own sound). Failures are logged and never reach the caller.

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <optional>

namespace talemo::platform {

struct NativeToast {
    QString id;                    // the caller's identifier (a notification id)
    std::optional<QString> group;  // the user id the toast belongs to
    QString title;
    std::optional<QString> subtitle;  // a background account's name
    QString body;
    std::function<void()> onClick;
};

class NativeToasts : public QObject {
    Q_OBJECT
public:
    // The one instance of the process (its table of shown toasts outlives account switches).
    static NativeToasts& instance();
    // Whether the instance has been made and hears the service's clicks and closes (it needs the session
    // bus); the window's binding makes it at start so a click on an early toast is heard.
    static bool listening();

    void show(NativeToast toast);
    // Closes the toast with that identifier (in that group when this process does not know it).
    void dismiss(const QString& id);
    // Closes every toast of the group.
    void dismissGroup(const QString& group);
    // Shows the main window and gives it focus (the click of a toast).
    static void bringWindowForward();

    // The texts the service gets for a toast: the summary and the body (a subtitle leads the body).
    static std::pair<QString, QString> serviceTexts(const NativeToast& toast);

private Q_SLOTS:
    void onActionInvoked(uint serviceId, const QString& action) { onAction(serviceId, action); }
    void onNotificationClosed(uint serviceId, uint reason) { onClosed(serviceId, reason); }

private:
    NativeToasts();
    struct Shown {
        quint32 serviceId = 0;
        std::optional<QString> group;
        std::function<void()> onClick;
    };
    void onAction(quint32 serviceId, const QString& action);
    void onClosed(quint32 serviceId, quint32 reason);
    void close(quint32 serviceId);
    std::map<QString, Shown> active_;
    bool listening_ = false;
};

}  // namespace talemo::platform
