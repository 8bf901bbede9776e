#include "core/platform/native_toasts.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QTimer>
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

// The first `most` user-perceived characters of the text, never half of one.
QString toastTextCut(const QString& text, int most) {
    if (text.size() <= most) return text;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (graphemes.toNextBoundary() != -1) {
        if (++count == most) return text.left(graphemes.position());
    }
    return text;
}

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
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActivationToken"), this,
                SLOT(onActivationToken(uint, QString)));
    listening_ = clicks && closes;
    // Another service may take the name (a desktop that starts its own): ask what it reads again.
    auto* watcher = new QDBusServiceWatcher(kService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { askCapabilities(); });
    askCapabilities();
}

void NativeToasts::askCapabilities() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // Asked only of a service that runs (no service is started for it): the owner watch asks again when one
    // comes.
    QDBusMessage ask = call(QStringLiteral("GetCapabilities"));
    ask.setAutoStartService(false);
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(ask), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        QDBusPendingReply<QStringList> reply = *w;
        if (reply.isError()) return;  // no service yet: the owner watch asks again when one comes
        capabilities_ = reply.value();
        Q_EMIT capabilitiesChanged();
    });
}

std::pair<QString, QString> NativeToasts::serviceTexts(const NativeToast& toast, bool markup) {
    // The service has no subtitle: it leads the body on a line of its own. A service that reads markup gets
    // the texts escaped, so they stay plain text.
    // Both come from other people: the summary is cut at 200 user-perceived characters and the body at
    // 1,000, before escaping, so an escape is never cut in half.
    QString body = toast.body;
    if (toast.subtitle && !toast.subtitle->isEmpty())
        body = *toast.subtitle + (body.isEmpty() ? QString() : QStringLiteral("\n") + body);
    body = toastTextCut(body, kMaxBodyGraphemes);
    return {toastTextCut(toast.title, kMaxSummaryGraphemes), markup ? body.toHtmlEscaped() : body};
}

void NativeToasts::remember(const QString& id, Shown shown) {
    forget(id);
    active_[id] = std::move(shown);
    order_.push_back(id);
    while (active_.size() > kMaxRemembered && !order_.empty()) {
        const QString oldest = order_.front();
        order_.pop_front();
        active_.erase(oldest);
    }
}

void NativeToasts::forget(QString id) {
    if (active_.erase(id) == 0) return;
    order_.remove(id);
}

std::map<QString, NativeToasts::Shown>::iterator NativeToasts::findService(quint32 serviceId) {
    if (serviceId == 0) return active_.end();
    for (auto it = active_.begin(); it != active_.end(); ++it) {
        if (it->second.serviceId == serviceId) return it;
    }
    return active_.end();
}

void NativeToasts::show(NativeToast toast) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        log().warning(QStringLiteral("notify.show.failed: no session bus"));
        return;
    }
    // A toast shown again under its identifier takes the old one's place on screen; one whose Notify has
    // not answered yet is closed when its answer comes.
    quint32 replaces = 0;
    if (auto found = active_.find(toast.id); found != active_.end()) replaces = found->second.serviceId;
    // Unknown capabilities count as markup: escaping is the safe side.
    const bool markup = capabilities_.isEmpty() || capabilities_.contains(QStringLiteral("body-markup"));
    const auto [summary, body] = serviceTexts(toast, markup);
    QDBusMessage message = call(QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("suppress-sound"), true},
                            {QStringLiteral("desktop-entry"), QStringLiteral("talemo")},
                            {QStringLiteral("category"), QStringLiteral("im.received")}};
    message << QStringLiteral("Talemo") << replaces << QString() << summary << body
            << QStringList{QStringLiteral("default"), toast.actionLabel} << hints << qint32(-1);
    const QString id = toast.id;
    const quint64 serial = nextSerial_++;
    // Entered at once, so a dismiss before the answer finds it.
    remember(id, Shown{serial, replaces, toast.group, std::move(toast.onClick)});
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
    connect(
        watcher, &QDBusPendingCallWatcher::finished, this, [this, id, serial](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            QDBusPendingReply<quint32> reply = *w;
            if (reply.isError()) {
                log().warning(QStringLiteral("notify.show.failed: ") + reply.error().message());
                if (auto found = active_.find(id); found != active_.end() && found->second.serial == serial)
                    forget(id);
                return;
            }
            const quint32 serviceId = reply.value();
            auto found = active_.find(id);
            if (found == active_.end() || found->second.serial != serial) {
                // Dismissed or replaced while Notify was on its way (a replacement kept its own id).
                if (found == active_.end() || found->second.serviceId != serviceId) close(serviceId, "close");
                return;
            }
            found->second.serviceId = serviceId;
        });
}

void NativeToasts::close(quint32 serviceId, const char* word) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || serviceId == 0) return;
    tokens_.erase(serviceId);
    QDBusMessage message = call(QStringLiteral("CloseNotification"));
    message << serviceId;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), this);
    const QString failed = QStringLiteral("notify.") + QLatin1String(word) + QStringLiteral(".failed: ");
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [failed](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (w->isError()) log().warning(failed + w->error().message());
    });
}

void NativeToasts::dismiss(const QString& id, const std::optional<QString>& group) {
    const auto found = active_.find(id);
    if (found == active_.end()) {
        // Not shown by this run: the service's ids belong to the run that showed it.
        log().fine(QStringLiteral("notify.dismiss unknown id=") + id +
                   (group ? QStringLiteral(" group=") + *group : QString()));
        return;
    }
    const quint32 serviceId = found->second.serviceId;
    forget(id);
    close(serviceId, "dismiss");
}

void NativeToasts::dismissGroup(const QString& group) {
    QStringList ids;
    for (const auto& [id, shown] : active_) {
        if (shown.group == group) ids << id;
    }
    for (const QString& id : ids) {
        const quint32 serviceId = active_[id].serviceId;
        forget(id);
        close(serviceId, "dismissGroup");
    }
    log().fine(QStringLiteral("notify.dismissGroup closed=") + QString::number(ids.size()));
}

void NativeToasts::onAction(quint32 serviceId, const QString& action) {
    if (action != QLatin1String("default")) return;
    auto it = findService(serviceId);
    if (it == active_.end()) return;
    std::function<void()> click = std::move(it->second.onClick);
    forget(it->first);
    QString token;
    if (auto t = tokens_.find(serviceId); t != tokens_.end()) {
        token = t->second;
        tokens_.erase(t);
    }
    // A service that keeps a clicked toast on screen (one may) is asked to close it.
    close(serviceId, "close");
    bringWindowForward(token);
    if (click) click();
}

void NativeToasts::onActivationToken(uint serviceId, const QString& token) {
    // A service may broadcast its signals: only a token for a toast of this process is kept.
    if (findService(serviceId) == active_.end()) return;
    tokens_[serviceId] = token;
}

void NativeToasts::onClosed(quint32 serviceId, quint32 reason) {
    // A toast that timed out stays known, so that reading its notification can still take it away.
    if (reason == kExpired) return;
    tokens_.erase(serviceId);
    if (auto it = findService(serviceId); it != active_.end()) forget(it->first);
}

void NativeToasts::bringWindowForward(const QString& activationToken) {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName() != QLatin1String("RootWindow")) continue;
        // The service's token lets the desktop hand the focus over.
        if (!activationToken.isEmpty()) qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
        if (window->isHidden()) window->show();
        if (window->windowState() & Qt::WindowMinimized)
            window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
        window->raise();
        window->activateWindow();
        // A desktop that refuses the focus at least marks the window.
        QPointer<QWidget> shown(window);
        QTimer::singleShot(300, window, [shown] {
            if (shown && !shown->isActiveWindow()) QApplication::alert(shown);
        });
        return;
    }
    log().warning(QStringLiteral("notify.showWindow.failed: no main window"));
}

}  // namespace talemo::platform
