#include "fake_notifications.h"

namespace talemo::test {
namespace {

QDBusConnection serviceBus() {
    return QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notifications"));
}

}  // namespace

FakeNotifications& FakeNotifications::instance() {
    static FakeNotifications* fake = [] {
        auto* made = new FakeNotifications;
        QDBusConnection bus = serviceBus();
        bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), made,
                           QDBusConnection::ExportAllSlots);
        bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
        return made;
    }();
    return *fake;
}

void FakeNotifications::release() {
    for (auto& [message, id] : held) serviceBus().send(message.createReply(id));
    held.clear();
}

void FakeNotifications::emitSignal(const char* name, const QVariantList& args) {
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                     QStringLiteral("org.freedesktop.Notifications"),
                                                     QString::fromLatin1(name));
    signal.setArguments(args);
    serviceBus().send(signal);
}

quint32 FakeNotifications::Notify(const QString&, quint32 replaces, const QString&, const QString& summary,
                                  const QString& body, const QStringList& actions, const QVariantMap& hints,
                                  int, const QDBusMessage& message) {
    const quint32 id = replaces != 0 ? replaces : next_++;
    shown.push_back({id, replaces, summary, body, actions, hints});
    if (holdAnswers) {
        message.setDelayedReply(true);
        held.emplace_back(message, id);
        return 0;
    }
    return id;
}

}  // namespace talemo::test
