#include "launcher_entry.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>
#include <algorithm>

namespace talemo::runner {

LauncherEntry::LauncherEntry(QString desktopEntry) : desktopEntry_(std::move(desktopEntry)) {}

QString LauncherEntry::objectPath() {
    return QStringLiteral("/com/talemo/LauncherEntry");
}

bool LauncherEntry::show(int count) {
    count = std::max(0, count);
    if (count == count_) return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage signal = QDBusMessage::createSignal(
        objectPath(), QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    const QVariantMap properties{{QStringLiteral("count"), QVariant::fromValue<qint64>(count)},
                                 {QStringLiteral("count-visible"), count > 0},
                                 {QStringLiteral("urgent"), false}};
    signal << appUri() << properties;
    if (!bus.send(signal)) return false;
    count_ = count;
    return true;
}

}  // namespace talemo::runner
