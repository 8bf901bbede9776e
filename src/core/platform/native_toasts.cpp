#include "core/platform/native_toasts.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QWidget>

#include "core/logging/app_logger.h"

namespace talemo::platform {
namespace {

const logging::Logger& log() {
    return logging::AppLogger::root();
}

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
constexpr quint32 kExpired = 1;  // the toast left the screen by itself and stays in the service's list

QDBusMessage call(const QString& method) {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

}  // namespace

namespace {
NativeToasts* made = nullptr;
}  // namespace

NativeToasts& NativeToasts::instance() {
    static NativeToasts* toasts = made = new NativeToasts;
    return *toasts;
}

bool NativeToasts::listening() {
    return made && made->listening_;
}

NativeToasts::NativeToasts() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    const bool clicks = bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                                    SLOT(onActionInvoked(uint, QString)));
    const bool closes = bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                                    SLOT(onNotificationClosed(uint, uint)));
    listening_ = clicks && closes;
}

std::pair<QString, QString> NativeToasts::serviceTexts(const NativeToast& toast) {
    // The service has no subtitle: it leads the body on a line of its own. The body is plain text for
    // services that read markup.
    QString body = toast.body.toHtmlEscaped();
    if (toast.subtitle && !toast.subtitle->isEmpty())
        body = toast.subtitle->toHtmlEscaped() + (body.isEmpty() ? QString() : QStringLiteral("\n") + body);
    return {toast.title, body};
}

void NativeToasts::show(NativeToast toast) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        log().warning(QStringLiteral("notify.show.failed: no session bus"));
        return;
    }
    quint32 replaces = 0;
    if (auto found = active_.find(toast.id); found != active_.end()) {
        replaces = found->second.serviceId;
        active_.erase(found);
    }
    const auto [summary, body] = serviceTexts(toast);
    QDBusMessage message = call(QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("suppress-sound"), true},
                            {QStringLiteral("desktop-entry"), QStringLiteral("talemo")}};
    message << QStringLiteral("Talemo") << replaces << QString() << summary << body
            << QStringList{QStringLiteral("default"), QString()} << hints << qint32(-1);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
    const QString id = toast.id;
    Shown shown{0, toast.group, std::move(toast.onClick)};
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, id, shown = std::move(shown)](QDBusPendingCallWatcher* w) mutable {
                w->deleteLater();
                QDBusPendingReply<quint32> reply = *w;
                if (reply.isError()) {
                    log().warning(QStringLiteral("notify.show.failed: ") + reply.error().message());
                    return;
                }
                shown.serviceId = reply.value();
                active_[id] = std::move(shown);
            });
}

void NativeToasts::close(quint32 serviceId) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || serviceId == 0) return;
    QDBusMessage message = call(QStringLiteral("CloseNotification"));
    message << serviceId;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (w->isError()) log().warning(QStringLiteral("notify.close.failed: ") + w->error().message());
    });
}

void NativeToasts::dismiss(const QString& id) {
    const auto found = active_.find(id);
    if (found == active_.end()) return;
    const quint32 serviceId = found->second.serviceId;
    active_.erase(found);
    close(serviceId);
}

void NativeToasts::dismissGroup(const QString& group) {
    for (auto it = active_.begin(); it != active_.end();) {
        if (it->second.group == group) {
            close(it->second.serviceId);
            it = active_.erase(it);
        } else {
            ++it;
        }
    }
}

void NativeToasts::onAction(quint32 serviceId, const QString& action) {
    if (action != QLatin1String("default")) return;
    for (auto it = active_.begin(); it != active_.end(); ++it) {
        if (it->second.serviceId != serviceId) continue;
        std::function<void()> click = std::move(it->second.onClick);
        active_.erase(it);
        bringWindowForward();
        if (click) click();
        return;
    }
}

void NativeToasts::onClosed(quint32 serviceId, quint32 reason) {
    // A toast that timed out stays known, so that reading its notification can still take it away.
    if (reason == kExpired) return;
    for (auto it = active_.begin(); it != active_.end(); ++it) {
        if (it->second.serviceId == serviceId) {
            active_.erase(it);
            return;
        }
    }
}

void NativeToasts::bringWindowForward() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() != QLatin1String("RootWindow")) continue;
        window->showNormal();
        window->raise();
        window->activateWindow();
        return;
    }
    log().warning(QStringLiteral("notify.showWindow.failed: no main window"));
}

}  // namespace talemo::platform
